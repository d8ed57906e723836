#pragma once

#include "engine/ConnectionProfile.h"
#include "engine/DatabaseKind.h"

#include <QString>

// The connection settings, section "db Info" of the settings file beside the
// program. Read once at start-up.
struct ConnectionSettings {
    // Which ODBC driver the data source uses (key "Driver").
    using DriverKind = DatabaseKind;

    QString databaseName;
    QString serverName; // "host" or "host,port"
    QString userName;
    QString password;
    QString aliasName = QStringLiteral("QOVA");
    QString driver = QStringLiteral("SQL Server");
    // Key "ReadOnly": only "0" turns the read-only session off, so that a
    // mistyped value keeps the guard.
    bool readOnly = true;
    // Key "Access": "ODBC" reaches SQLite and PostgreSQL through the
    // registered data source instead of their own client libraries.
    QString access;
    // Key "QueryTimeout": seconds a statement may run; 0 (the default, and
    // any value that is no positive number): no limit. A number past what
    // an int holds reads as INT_MAX (SettingsCheck refuses it).
    int queryTimeout = 0;

    // The program's path with its extension replaced by ".ini", or ".ini"
    // added when the file name has none (a dot in a folder name is no
    // extension).
    static QString iniPathFor(const QString& programPath);
    // Missing file, section or key: the defaults above. A file that exists
    // but cannot be read throws a FileError naming it.
    static ConnectionSettings read(const QString& iniPath);

    DriverKind driverKind() const;
    bool odbcAccess() const;
    // serverName split at its first ",": "db1,1433" → "db1" and "1433".
    QString host() const;
    QString port() const;
    // What the connection is made from: the settings once more, typed. A
    // relative SQLite database file is taken from programDir.
    ConnectionProfile profile(const QString& programDir) const;
};

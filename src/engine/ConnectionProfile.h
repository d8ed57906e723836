#pragma once

#include "engine/DatabaseKind.h"

#include <QString>
#include <QStringList>

// Everything a connection is made from, derived once from the settings at
// start-up. The backends read it and nothing else: no shared file (odbc.ini,
// the alias file) is consulted again to find out what to open, so two
// programs with different settings never meet in the middle.
struct ConnectionProfile {
    // Past this, the statement limit in milliseconds no longer fits an int.
    static constexpr int MaxQueryTimeout = 2147483;

    DatabaseKind kind = DatabaseKind::SqlServer;
    // Reach SQLite or PostgreSQL through the ODBC data source instead of
    // their own client libraries.
    bool odbcAccess = false;
    // The settings' AliasName: the ODBC data source the ODBC path opens.
    QString alias;
    QString host;
    QString port;     // empty: the driver's default
    QString database; // the database name as the settings give it
    // SQLite: the database file's full path (a relative DBName taken from
    // the program's folder).
    QString databaseFile;
    QString user;
    QString password;
    int queryTimeout = 0; // seconds; 0: no limit
    bool readOnly = true;

    // Which backend reaches this database: the ODBC driver manager, unless
    // the engine has a client of its own and Access does not ask for ODBC.
    bool usesOdbc() const;

    // The name=value lines the windows and messages show: SERVER NAME
    // ("host" or "host,port"), DATABASE NAME, USER NAME, PASSWORD, QUERY
    // TIMEOUT, each left out when empty.
    QStringList paramLines() const;
};

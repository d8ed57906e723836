#pragma once

#include "startup/ConnectionSettings.h"
#include "startup/OdbcIniFile.h"

#include <QString>
#include <QStringList>

#include <optional>

// Registers the user ODBC data source named after AliasName in the file
// unixODBC reads it from ($ODBCINI, else ~/.odbc.ini; drivers are looked up
// through libodbcinst, so ODBCSYSINI is honoured). The password is never
// written: a data source is readable by anyone who can read the file.
class OdbcSourceRegistrar {
public:
    explicit OdbcSourceRegistrar(QStringList librarySearchDirs = defaultLibraryDirs());

    // Folders a bare driver file name from odbcinst.ini is looked up in.
    static QStringList defaultLibraryDirs();

    // The odbcinst.ini driver name for the settings' driver ("FreeTDS" for
    // SQL Server), the description listed under "ODBC Data Sources", and the
    // library file name used when odbcinst.ini knows no such driver.
    static QString driverName(const ConnectionSettings& settings);
    static QString driverDescription(const ConnectionSettings& settings);
    static QString fallbackLibraryName(const ConnectionSettings& settings);

    // The SQLite driver's "Database" for a file opened read-only: a
    // "file:" URI with "mode=ro", the file's absolute path escaped.
    static QString readOnlySqliteDatabase(const QString& file);

    // The driver library's full path from odbcinst.ini, or "" when the
    // driver is unknown or its file does not exist.
    QString driverLibraryPath(const QString& driverName) const;

    // Nothing when the data source is registered; otherwise what the operator
    // is told: "Not Found <LIBRARY>" for a missing driver (nothing is
    // written), "Auto Create ODBC Failure" when the file cannot be written.
    // Neither stops the set-up. A value the ini readers cannot hold (see
    // SettingsCheck) throws an AppError naming its setting before anything
    // is written. Nothing is written when the entry already holds these
    // values. Registered, the file's lock is handed to keepLock when given,
    // so that no other start changes the entry before it is read.
    [[nodiscard]] std::optional<QString> registerDataSource(const ConnectionSettings& settings,
                                                            const QString& programDir,
                                                            OdbcIniFile::Lock* keepLock = nullptr);

private:
    QStringList m_libraryDirs;
};

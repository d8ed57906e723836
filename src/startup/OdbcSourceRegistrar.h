#pragma once

#include "startup/ConnectionSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// Registers the user ODBC data source named after AliasName through
// libodbcinst (so ODBCINI / ODBCSYSINI are honoured). The password is never
// handed to it: a data source is readable by anyone who can read the file.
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

    // The driver library's full path from odbcinst.ini, or "" when the
    // driver is unknown or its file does not exist.
    QString driverLibraryPath(const QString& driverName) const;

    // Nothing when the data source is registered; otherwise what the operator
    // is told: "Not Found <LIBRARY>" for a missing driver (nothing is
    // written), "Auto Create ODBC Failure" for a value that cannot be
    // written. Neither stops the set-up. A value libodbcinst cannot hold
    // (see SettingsCheck) throws an AppError naming its setting before
    // anything is written.
    [[nodiscard]] std::optional<QString> registerDataSource(const ConnectionSettings& settings,
                                                            const QString& programDir);

private:
    QStringList m_libraryDirs;
};

#pragma once

#include "startup/ConnectionSettings.h"

#include <QString>
#include <QStringList>

class UiServices;

// Registers the user ODBC data source named after AliasName through
// libodbcinst (so ODBCINI / ODBCSYSINI are honoured). The password is never
// handed to it: a data source is readable by anyone who can read the file.
class OdbcSourceRegistrar {
public:
    explicit OdbcSourceRegistrar(UiServices& ui, QStringList librarySearchDirs = defaultLibraryDirs());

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

    // Missing driver: "Not Found <LIBRARY>" and nothing written. A value
    // that cannot be written: "Auto Create ODBC Failure". Both only inform;
    // the set-up goes on.
    void registerDataSource(const ConnectionSettings& settings, const QString& programDir);

private:
    UiServices& m_ui;
    QStringList m_libraryDirs;
};

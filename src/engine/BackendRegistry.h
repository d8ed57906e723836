#pragma once

#include "engine/ConnectionProfile.h"
#include "engine/DatabaseKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class Backend;
class OdbcDialect;

// One odbc.ini value of a data source, with the setting it is made from
// ("" for a fixed value), so that a value the file cannot hold is refused
// by that name.
struct OdbcSourceValue {
    QString key;
    QString value;
    QString setting;
};

// Everything that differs from one kind of database to the next: what the
// settings call it, its own client if it has one, and what the ODBC path
// needs to register a data source for it and to guard a session on it.
// Each backend folder gives one; BackendRegistry lists them.
struct BackendDescriptor {
    DatabaseKind kind = DatabaseKind::Other;
    // The settings' Driver values that mean it, ignoring letter case and
    // surrounding blanks.
    QStringList driverNames;
    // The backend on the database's own client library; null where only
    // ODBC reaches it.
    std::unique_ptr<Backend> (*createNative)(const ConnectionProfile& profile) = nullptr;
    // DBName names a file, taken from the settings' folder when relative.
    bool databaseIsFile = false;

    // The odbcinst.ini driver, the description listed under "ODBC Data
    // Sources" and the library named when odbcinst.ini lacks the driver;
    // empty: the settings' Driver as it is (the description: the driver).
    QString odbcDriver;
    QString odbcDescription;
    QString odbcLibrary;
    // The data source's values past the five every one has; each replaces
    // one of those of the same key (ignoring case) or is added after them.
    QList<OdbcSourceValue> (*odbcValues)(const ConnectionProfile& profile) = nullptr;

    // The DBMS name its ODBC drivers report (SQL_DBMS_NAME), and what the
    // ODBC backend does differently on a connection to it.
    QString dbmsName;
    std::unique_ptr<OdbcDialect> (*odbcDialect)() = nullptr;
};

namespace BackendRegistry {

// Every backend, the generic ODBC one last.
const QList<const BackendDescriptor*>& all();
// By the settings' Driver; a driver no backend names is the generic ODBC
// one's (odbcinst.ini's driver of that name).
const BackendDescriptor& forDriver(const QString& driver);
const BackendDescriptor& forKind(DatabaseKind kind);
// By the DBMS name an ODBC driver reports, ignoring letter case; the
// generic one for a DBMS no backend names.
const BackendDescriptor& forDbms(const QString& dbmsName);

} // namespace BackendRegistry

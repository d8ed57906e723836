#pragma once

#include <QString>

// Which database a connection reaches (the settings' "Driver") and whether
// it goes through the ODBC data source even where the engine has a client
// of its own (the settings' "Access"). One value per backend descriptor
// (BackendRegistry); Other is any driver odbcinst.ini knows by name.
enum class DatabaseKind { SqlServer, PostgreSql, Sqlite, Other };

// The kind whose backend names driver ("SQL Server" or empty,
// "PostgreSQL", "SQLite"), ignoring letter case and surrounding blanks;
// anything else is Other.
DatabaseKind databaseKindOf(const QString& driver);
// Only "ODBC", ignoring letter case and surrounding blanks.
bool odbcAccessOf(const QString& access);

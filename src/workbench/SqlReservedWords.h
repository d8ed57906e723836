#pragma once

#include <QString>

// Words a table name cannot be out of quotes: SQL-92's reserved words and
// the common ones of SQLite, PostgreSQL and SQL Server.
namespace SqlReservedWords {

// Ignores letter case.
bool contains(const QString& word);

} // namespace SqlReservedWords

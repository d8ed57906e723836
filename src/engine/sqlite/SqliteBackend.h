#pragma once

#include <QString>

struct BackendDescriptor;

// SQLite: natively on libsqlite3, or through the SQLite ODBC driver, whose
// connection a read-only session guards as the native one's.
const BackendDescriptor& sqliteBackend();

namespace SqliteBackend {

// The SQLite driver's "Database" for a file opened read-only: a "file:"
// URI with "mode=ro", the file's absolute path escaped.
QString readOnlyUri(const QString& file);

} // namespace SqliteBackend

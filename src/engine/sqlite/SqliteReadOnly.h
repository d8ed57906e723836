#pragma once

#include <sqlite3.h>

// What a read-only session's SQLite connection refuses, whichever engine
// opened it: the library's own connection or the ODBC driver's. The file
// itself is opened read-only; this covers what a read-only file still
// lets a statement do to the connection, which outlives the statement's
// rolled-back transaction.
namespace SqliteReadOnly {

// Makes an open connection refuse, from its next statement on: "PRAGMA
// query_only" is set; an authorizer (authorize()) refuses ATTACH, DETACH,
// every PRAGMA that sets a value and a few functions; no database may be
// attached and no extension loaded; defensive mode is on. Throws
// EngineError when the library refuses any of it.
void guard(sqlite3* db);

// The authorizer guard() installs. A PRAGMA runs only when it reads: a
// known reporting pragma without an argument ("pragma journal_mode"), or
// one whose argument names what it reports on ("pragma table_info(t)").
// Refused with SQLITE_DENY, which SQLite reports as "not authorized".
int authorize(void* unused, int action, const char* first, const char* second, const char* database,
              const char* trigger);

// While it lives, notes the first SQLite connection that this thread
// opens: the one an ODBC driver linked to the same library makes inside
// SQLConnect. One at a time per thread.
class OpenWatch {
public:
    OpenWatch();
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // nullptr when none was opened: the driver has a SQLite of its own.
    sqlite3* opened() const { return m_opened; }

private:
    // The type SQLite calls it through (sqlite3_loadext_entry).
    static int entryPoint(sqlite3* db, char** message, const sqlite3_api_routines* api);

    OpenWatch* m_outer = nullptr;
    sqlite3* m_opened = nullptr;
};

} // namespace SqliteReadOnly

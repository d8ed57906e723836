#pragma once

#include <sqlite3.h>

#include <memory>

// Owners of the SQLite library's handles. A connection closed while
// statements remain becomes a zombie that goes with the last of them
// (sqlite3_close_v2), so a statement may outlive its database object.
struct SqliteConnectionClose {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqliteConnectionHandle = std::unique_ptr<sqlite3, SqliteConnectionClose>;

struct SqliteStatementFinalize {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using SqliteStatementHandle = std::unique_ptr<sqlite3_stmt, SqliteStatementFinalize>;

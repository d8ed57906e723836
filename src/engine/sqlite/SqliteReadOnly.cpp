#include "engine/sqlite/SqliteReadOnly.h"

#include "common/AppError.h"

#include <QString>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace SqliteReadOnly {

namespace {

// Pragmas that, without an argument, only report a setting or a fact (the
// describing ones below are allowed with or without one). Any
// other pragma without an argument is refused: some act (wal_checkpoint
// writes the file, optimize runs ANALYZE, incremental_vacuum,
// shrink_memory), and a later SQLite may add more.
constexpr const char* kReportingPragmas[] = {
    "analysis_limit",
    "application_id",
    "auto_vacuum",
    "automatic_index",
    "busy_timeout",
    "cache_size",
    "cache_spill",
    "cell_size_check",
    "checkpoint_fullfsync",
    "collation_list",
    "compile_options",
    "data_version",
    "database_list",
    "defer_foreign_keys",
    "encoding",
    "foreign_keys",
    "freelist_count",
    "fullfsync",
    "function_list",
    "hard_heap_limit",
    "ignore_check_constraints",
    "journal_mode",
    "journal_size_limit",
    "legacy_alter_table",
    "locking_mode",
    "max_page_count",
    "mmap_size",
    "module_list",
    "page_count",
    "page_size",
    "pragma_list",
    "query_only",
    "read_uncommitted",
    "recursive_triggers",
    "reverse_unordered_selects",
    "schema_version",
    "secure_delete",
    "soft_heap_limit",
    "synchronous",
    "temp_store",
    "threads",
    "trusted_schema",
    "user_version",
    "wal_autocheckpoint",
    "writable_schema",
};

// Pragmas whose argument names the table or index they describe (or, for
// the checks, limits how much they report): with or without it they only
// read. The SQLite ODBC driver's catalog functions use some of them.
constexpr const char* kDescribingPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list", "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_list", "table_xinfo",
};

// Functions that reach outside the database: load_extension loads a shared
// library (the library refuses it already unless a driver turned it on),
// blob_export (the SQLite ODBC driver's) writes a file.
constexpr const char* kRefusedFunctions[] = {"load_extension", "blob_export"};

template <std::size_t N>
bool listed(const char* const (&names)[N], const char* name)
{
    return name && std::any_of(std::begin(names), std::end(names), [name](const char* known) {
               return sqlite3_stricmp(known, name) == 0;
           });
}

EngineError refusal(sqlite3* db, int rc)
{
    return EngineError(QStringLiteral("Cannot make the session read-only: ") + QString::fromUtf8(sqlite3_errmsg(db)),
                       QStringLiteral("HY000"), rc);
}

// The watch of this thread's next open, innermost first.
thread_local OpenWatch* t_watch = nullptr;

} // namespace

int authorize(void*, int action, const char* first, const char* second, const char*, const char*)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        // first: the pragma's name; second: its argument, if any.
        if (listed(kDescribingPragmas, first))
            return SQLITE_OK;
        return !second && listed(kReportingPragmas, first) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
        // second: the function's name.
        return listed(kRefusedFunctions, second) ? SQLITE_DENY : SQLITE_OK;
    default:
        // What writes is refused by the read-only file and query_only.
        return SQLITE_OK;
    }
}

void guard(sqlite3* db)
{
    int rc = sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc != SQLITE_OK)
        throw refusal(db, rc);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    // Last: the pragma above would be refused.
    rc = sqlite3_set_authorizer(db, &authorize, nullptr);
    if (rc != SQLITE_OK)
        throw refusal(db, rc);
}

OpenWatch::OpenWatch() : m_outer(t_watch)
{
    // Once per process; the entry point does nothing on a thread that
    // watches nothing.
    static std::once_flag registered;
    std::call_once(registered, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&OpenWatch::entryPoint)); });
    t_watch = this;
}

OpenWatch::~OpenWatch()
{
    t_watch = m_outer;
}

int OpenWatch::entryPoint(sqlite3* db, char**, const sqlite3_api_routines*)
{
    if (t_watch && !t_watch->m_opened)
        t_watch->m_opened = db;
    return SQLITE_OK;
}

} // namespace SqliteReadOnly

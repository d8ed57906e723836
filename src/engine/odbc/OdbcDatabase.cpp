#include "engine/odbc/OdbcDatabase.h"

#include "common/AppError.h"
#include "engine/odbc/OdbcCursor.h"
#include "engine/odbc/OdbcRollbackCursor.h"
#include "engine/postgres/PgQueryText.h"
#include "engine/postgres/PgSessionRisks.h"
#include "engine/sqlite/SqliteReadOnly.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// SQLWCHAR is 16 bits under unixODBC, like QChar.
const SQLWCHAR* wide(const QString& s)
{
    return reinterpret_cast<const SQLWCHAR*>(s.utf16());
}

// A string column of the current row, read whole.
QString getText(SQLHSTMT stmt, SQLUSMALLINT column)
{
    QString out;
    std::vector<SQLWCHAR> buf(512);
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc
            = SQLGetData(stmt, column, SQL_C_WCHAR, buf.data(), SQLLEN(buf.size() * sizeof(SQLWCHAR)), &ind);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA)
            break;
        const SQLLEN room = SQLLEN((buf.size() - 1) * sizeof(SQLWCHAR));
        const bool more = ind == SQL_NO_TOTAL || ind > room;
        const SQLLEN bytes = more ? room : ind;
        out += QStringView(reinterpret_cast<const char16_t*>(buf.data()), qsizetype(bytes / 2));
        if (!more)
            break;
    }
    return out;
}

// Runs a statement that yields nothing to read.
void runDirect(SQLHDBC dbc, const QString& sql, const char* failure = "Cannot make the session read-only")
{
    OdbcHandle stmt(SQL_HANDLE_STMT, dbc);
    stmt.check(SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQLINTEGER(sql.size())), failure);
}

// Seconds a connection attempt may take: a host that does not answer ends
// in an error, not in a wait without end.
constexpr SQLULEN kLoginTimeout = 15;

QString dbmsName(SQLHDBC dbc)
{
    SQLWCHAR name[128] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &bytes)))
        return {};
    const qsizetype n = std::min<qsizetype>(bytes / qsizetype(sizeof(SQLWCHAR)), qsizetype(std::size(name)) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name), n);
}

} // namespace

OdbcDatabase::OdbcDatabase(ConnectionProfile profile) : Backend(std::move(profile)) {}

OdbcDatabase::~OdbcDatabase()
{
    close();
}

void OdbcDatabase::open()
{
    if (connected())
        return;
    const QString& dsn = profile().alias;
    const QString& user = profile().user;
    const QString& password = profile().password;

    OdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    env.check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              "Cannot set the ODBC version");
    OdbcHandle dbc(SQL_HANDLE_DBC, env.get());
    // Drivers that know no login timeout say so; the connection goes on.
    (void)SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeout), 0);
    // The SQLite driver opens its connection through the library this
    // program links: a read-only session guards that connection itself.
    std::optional<SqliteReadOnly::OpenWatch> watch;
    if (readOnly())
        watch.emplace();
    // The values go to the driver as separate arguments, never spliced into
    // a connection string: ";" or "}" in a password must not change its
    // meaning.
    const SQLRETURN rc = SQLConnectW(dbc.get(), const_cast<SQLWCHAR*>(wide(dsn)), SQLSMALLINT(dsn.size()),
                                     const_cast<SQLWCHAR*>(wide(user)), SQLSMALLINT(user.size()),
                                     const_cast<SQLWCHAR*>(wide(password)), SQLSMALLINT(password.size()));
    dbc.check(rc, "Unable to connect to the database");
    dbc.setConnected(true);
    sqlite3* const sqliteConnection = watch ? watch->opened() : nullptr;
    watch.reset();
    m_sqlite = dbmsName(dbc.get()).compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    m_postgres = dbmsName(dbc.get()).compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0;
    m_busyTimeout = 0;
    guardSession(dbc, sqliteConnection);

    SQLUINTEGER extensions = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc.get(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)))
        extensions = 0;
    m_getDataExtensions = extensions;
    auto connection = std::make_shared<OdbcConnection>();
    connection->env = std::move(env);
    connection->dbc = std::move(dbc);
    connection->resetsPostgresSession = m_pgQueriesOnly;
    m_connection = std::move(connection);
    m_sessionWarnings.reset();
}

void OdbcDatabase::guardSession(OdbcHandle& dbc, sqlite3* sqliteConnection)
{
    m_rollbackEach = false;
    m_pgQueriesOnly = false;
    m_guardedSqlite = nullptr;
    if (!readOnly())
        return;
    const QString dbms = dbmsName(dbc.get());
    if (dbms.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        // Every transaction refuses to write; the one around each statement
        // is rolled back, so that a changed setting does not outlive it.
        runDirect(dbc.get(), QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        m_pgQueriesOnly = true;
    }
    if (dbms.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        // The data source names the file as "file:…?mode=ro" (see
        // OdbcSourceRegistrar); the driver has no read-only key of its own.
        // Without its connection in hand, or with the file writable, the
        // session is not read-only: no connection then.
        if (!sqliteConnection)
            throw EngineError(QStringLiteral("Cannot make the session read-only: the SQLite ODBC driver does not "
                                             "use this program's SQLite library"));
        if (sqlite3_db_readonly(sqliteConnection, "main") != 1)
            throw EngineError(QStringLiteral("Cannot make the session read-only: the ODBC data source %1 does not "
                                             "open its file read-only")
                                  .arg(profile().alias));
        // query_only and the authorizer: no text changes the connection
        // for later statements; inside a transaction VACUUM is refused at
        // once.
        SqliteReadOnly::guard(sqliteConnection);
        m_guardedSqlite = sqliteConnection;
    }
    // SQL Server (and any other DBMS) has no read-only session: each
    // statement's transaction is undone instead.
    dbc.check(SQLSetConnectAttrW(dbc.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              "Cannot make the session read-only");
    m_rollbackEach = true;
}

void OdbcDatabase::close() noexcept
{
    m_guardedSqlite = nullptr;
    // A cursor still open keeps the connection until it goes.
    m_connection.reset();
}

std::unique_ptr<Cursor> OdbcDatabase::execute(const QString& sql)
{
    if (!connected())
        open();
    if (m_pgQueriesOnly)
        PgQueryText::checkReadOnly(sql);
    // The SQLite driver lets SQL load shared libraries, which the library
    // itself refuses; SQL cannot spell the function's name any other way.
    if (m_sqlite && sql.contains(QLatin1String("load_extension"), Qt::CaseInsensitive))
        throw EngineError(QStringLiteral("not authorized"), QStringLiteral("HY000"));
    if (!m_rollbackEach)
        return run(sql);
    std::unique_ptr<Cursor> cursor;
    try {
        if (m_pgQueriesOnly)
            checkOnServer(sql);
        cursor = run(sql);
    } catch (...) {
        // The statement handle is gone by now; nothing holds the
        // connection busy.
        OdbcRollbackCursor::rollback(*m_connection);
        throw;
    }
    return std::make_unique<OdbcRollbackCursor>(std::move(cursor), m_connection);
}

void OdbcDatabase::checkOnServer(const QString& sql)
{
    // What our own reading of the text counted is not the last word: the
    // driver sends a text its own reading finds several statements in as
    // one simple query, which the server splits by its rules. So the
    // server parses the text first, as one statement that can be opened as
    // a cursor, and runs none of it. The text goes as a bound value, never
    // spliced into SQL. With autocommit off the driver opens the transaction
    // here; its first statement takes the snapshot, after which it cannot
    // be made read-write.
    SQLHDBC dbc = m_connection->dbc.get();
    const auto check = [this](OdbcHandle& stmt, SQLRETURN rc) {
        if (!SQL_SUCCEEDED(rc)) {
            m_running.checkCancelled(stmt);
            stmt.check(rc, "Cannot run the statement");
        }
    };
    {
        OdbcHandle stmt(SQL_HANDLE_STMT, dbc);
        applyTimeout(stmt);
        SQLLEN bytes = SQLLEN(sql.size()) * SQLLEN(sizeof(SQLWCHAR));
        check(stmt,
              SQLBindParameter(stmt.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR,
                               SQLULEN(std::max<qsizetype>(sql.size(), 1)), 0, const_cast<SQLWCHAR*>(wide(sql)), bytes,
                               &bytes));
        const QString keep = QStringLiteral("SELECT pg_catalog.set_config('qtool.statement', ?, true)");
        const OdbcRunningStatement::Scope running(&m_running, stmt.get());
        check(stmt, SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(keep)), SQLINTEGER(keep.size())));
    }
    OdbcHandle stmt(SQL_HANDLE_STMT, dbc);
    applyTimeout(stmt);
    // OPEN refuses more than one statement ("cannot open multi-query plan
    // as cursor") and any that returns no rows; it plans the query and
    // runs nothing (CLOSE drops it unread).
    const QString parse = QStringLiteral(
        "DO $qtool$DECLARE c refcursor; BEGIN OPEN c FOR EXECUTE pg_catalog.current_setting('qtool.statement'); "
        "CLOSE c; END$qtool$");
    const OdbcRunningStatement::Scope running(&m_running, stmt.get());
    check(stmt, SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(parse)), SQLINTEGER(parse.size())));
    m_running.checkCancelled(stmt);
}

QStringList OdbcDatabase::sessionWarnings()
{
    if (!connected())
        open();
    if (!m_postgres)
        return {};
    if (m_sessionWarnings)
        return *m_sessionWarnings;
    QStringList warnings;
    try {
        // The read transaction ends after the statement is freed.
        const auto end = qScopeGuard([this] {
            if (m_rollbackEach)
                OdbcRollbackCursor::rollback(m_connection->dbc.get());
        });
        OdbcHandle stmt(SQL_HANDLE_STMT, m_connection->dbc.get());
        const QString sql = PgSessionRisks::query();
        stmt.check(SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQLINTEGER(sql.size())),
                   "Cannot read the login's rights");
        const SQLRETURN rc = SQLFetch(stmt.get());
        if (rc != SQL_NO_DATA) {
            stmt.check(rc, "Cannot read the login's rights");
            PgSessionRisks::Rights rights;
            rights.superuser = getText(stmt.get(), 1) == QLatin1String("1");
            rights.replication = getText(stmt.get(), 2) == QLatin1String("1");
            rights.writeServerFiles = getText(stmt.get(), 3) == QLatin1String("1");
            rights.executeServerPrograms = getText(stmt.get(), 4) == QLatin1String("1");
            warnings = PgSessionRisks::warnings(rights);
        }
    } catch (const EngineError&) {
        // Only a warning: a server that cannot say lets the work go on.
        return {};
    }
    m_sessionWarnings = warnings;
    return warnings;
}

void OdbcDatabase::applyTimeout(OdbcHandle& stmt)
{
    const int seconds = queryTimeout();
    if (seconds == 0)
        return;
    // Drivers that cannot keep to it say so (01S02, HYC00); the statement
    // runs all the same.
    (void)SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0);
    // The SQLite driver ignores it; its own wait for a lock held by another
    // connection (over a minute and a half) is the library's to shorten.
    if (m_sqlite && m_busyTimeout != seconds && m_guardedSqlite) {
        // The guard refuses the pragma; the library call is the same.
        sqlite3_busy_timeout(m_guardedSqlite, seconds * 1000);
        m_busyTimeout = seconds;
    } else if (m_sqlite && m_busyTimeout != seconds) {
        runDirect(m_connection->dbc.get(), QStringLiteral("PRAGMA busy_timeout = %1").arg(qint64(seconds) * 1000),
                  "Cannot set the statement timeout");
        m_busyTimeout = seconds;
    }
}

std::unique_ptr<Cursor> OdbcDatabase::run(const QString& sql)
{
    OdbcHandle stmt(SQL_HANDLE_STMT, m_connection->dbc.get());
    applyTimeout(stmt);
    // Left before stmt is freed, whichever way this ends.
    const OdbcRunningStatement::Scope running(&m_running, stmt.get());
    const auto check = [&](SQLRETURN rc, const char* what) {
        if (!SQL_SUCCEEDED(rc)) {
            m_running.checkCancelled(stmt);
            stmt.check(rc, what);
        }
    };
    SQLRETURN rc = SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQLINTEGER(sql.size()));
    SQLSMALLINT columns = 0;
    if (rc != SQL_NO_DATA) {
        check(rc, "Cannot run the statement");
        check(SQLNumResultCols(stmt.get(), &columns), "Cannot describe the result");
        // A batch may open with row counts before a result set.
        while (columns == 0) {
            rc = SQLMoreResults(stmt.get());
            if (rc == SQL_NO_DATA)
                break;
            check(rc, "Cannot run the statement");
            check(SQLNumResultCols(stmt.get(), &columns), "Cannot describe the result");
        }
    }
    // A cancel that came too late to interrupt the driver still counts.
    m_running.checkCancelled(stmt);
    if (columns == 0)
        throw EngineError(QStringLiteral("Error creating cursor handle"));
    return std::make_unique<OdbcCursor>(m_connection, std::move(stmt), m_getDataExtensions, kRowsetSize, &m_running);
}

void OdbcDatabase::markHidden(QList<TableName>& names)
{
    OdbcHandle stmt(SQL_HANDLE_STMT, m_connection->dbc.get());
    const QString sql = QStringLiteral("select n.nspname, c.relname from pg_catalog.pg_class c "
                                       "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                                       "where c.relkind in ('r', 'p') and not pg_catalog.pg_table_is_visible(c.oid)");
    stmt.check(SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQLINTEGER(sql.size())),
               "Cannot list the tables");
    QSet<std::pair<QString, QString>> hidden;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.get());
        if (rc == SQL_NO_DATA)
            break;
        stmt.check(rc, "Cannot list the tables");
        hidden.insert({getText(stmt.get(), 1), getText(stmt.get(), 2)});
    }
    for (TableName& name : names)
        name.qualified = hidden.contains({name.schema, name.table});
}

QList<TableName> OdbcDatabase::tableNames()
{
    if (!connected())
        open();
    // The listing's read transaction would keep other writers out (SQLite).
    const auto end = qScopeGuard([this] {
        if (m_rollbackEach)
            OdbcRollbackCursor::rollback(m_connection->dbc.get());
    });
    // Some drivers fill the schema column of a database without schemas.
    SQLUINTEGER schemaUsage = 0;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(m_connection->dbc.get(), SQL_SCHEMA_USAGE, &schemaUsage, sizeof schemaUsage, nullptr)))
        schemaUsage = SQL_SU_DML_STATEMENTS;
    OdbcHandle stmt(SQL_HANDLE_STMT, m_connection->dbc.get());
    const QString type = QStringLiteral("TABLE");
    stmt.check(SQLTablesW(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, const_cast<SQLWCHAR*>(wide(type)),
                          SQLSMALLINT(type.size())),
               "Cannot list the tables");
    QList<TableName> names;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt.get());
        if (rc == SQL_NO_DATA)
            break;
        stmt.check(rc, "Cannot list the tables");
        const QString schema = getText(stmt.get(), 2);
        const QString table = getText(stmt.get(), 3);
        const QString kind = getText(stmt.get(), 4);
        // Some drivers ignore the type filter.
        if (kind.compare(type, Qt::CaseInsensitive) != 0)
            continue;
        names.append({schemaUsage == 0 ? QString() : schema, table});
    }
    if (m_postgres)
        markHidden(names);
    return names;
}

IdentifierRules OdbcDatabase::identifierRules()
{
    if (!connected())
        open();
    IdentifierRules rules;
    std::vector<SQLWCHAR> quote(16, 0);
    if (SQL_SUCCEEDED(SQLGetInfoW(m_connection->dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR, quote.data(),
                                  SQLSMALLINT(quote.size() * sizeof(SQLWCHAR)), nullptr))) {
        const auto end = std::find(quote.begin(), quote.end() - 1, SQLWCHAR(0));
        // A blank: the database quotes no names.
        rules.quote
            = QString::fromUtf16(reinterpret_cast<const char16_t*>(quote.data()), end - quote.begin()).trimmed();
    }
    SQLUSMALLINT identifierCase = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(m_connection->dbc.get(), SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase,
                                  nullptr))) {
        if (identifierCase == SQL_IC_LOWER)
            rules.fold = IdentifierRules::Fold::Lower;
        else if (identifierCase == SQL_IC_UPPER)
            rules.fold = IdentifierRules::Fold::Upper;
    }
    return rules;
}

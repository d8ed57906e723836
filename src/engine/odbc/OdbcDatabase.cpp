#include "engine/odbc/OdbcDatabase.h"

#include "common/AppError.h"
#include "engine/BackendRegistry.h"
#include "engine/odbc/OdbcCursor.h"
#include "engine/odbc/OdbcRollbackCursor.h"

#include <QScopeGuard>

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

// Characters past which a parameter's value goes as long text.
constexpr qsizetype kLongTextAfter = 4000;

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

// The drivers' ways of saying the link to the server is gone: the
// communication and connection classes, and the general error with the
// driver's own texts or with the connection known dead (FreeTDS says only
// "Unknown error").
bool connectionGone(const EngineError& e, SQLHDBC dbc)
{
    const QString& state = e.sqlState();
    if (state == QLatin1String("08S01") || state == QLatin1String("08003") || state == QLatin1String("08001"))
        return true;
    if (state != QLatin1String("HY000") && !state.isEmpty())
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (dbc && SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr))
        && dead == SQL_CD_TRUE)
        return true;
    static const char* const texts[]
        = {"no connection",        "connection has been lost",   "closed the connection",      "could not send query",
           "connection is closed", "write to the server failed", "read from the server failed"};
    return std::any_of(std::begin(texts), std::end(texts), [&e](const char* text) {
        return e.message().contains(QLatin1String(text), Qt::CaseInsensitive);
    });
}

// Runs call; an error that says the connection was gone becomes
// ConnectionLostError.
template <class Call>
auto lostWhenGone(SQLHDBC dbc, Call call)
{
    try {
        return call();
    } catch (const CancelledError&) {
        throw;
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const EngineError& e) {
        if (connectionGone(e, dbc))
            throw ConnectionLostError(e);
        throw;
    }
}

} // namespace

// The dialects' way onto the connection: dbc until it is handed to the
// cursors, the database's timeout and cancel for a statement's parts.
class OdbcDatabase::Channel final : public OdbcChannel {
public:
    Channel(OdbcDatabase& database, SQLHDBC dbc) : m_database(database), m_dbc(dbc) {}

    void run(const QString& sql, const char* failure) override
    {
        m_used = true;
        runDirect(m_dbc, sql, failure);
    }

    QList<QStringList> rows(const QString& sql, const char* failure) override
    {
        m_used = true;
        OdbcHandle stmt(SQL_HANDLE_STMT, m_dbc);
        stmt.check(SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQLINTEGER(sql.size())), failure);
        SQLSMALLINT columns = 0;
        stmt.check(SQLNumResultCols(stmt.get(), &columns), failure);
        QList<QStringList> rows;
        for (;;) {
            const SQLRETURN rc = SQLFetch(stmt.get());
            if (rc == SQL_NO_DATA)
                break;
            stmt.check(rc, failure);
            QStringList row;
            for (SQLSMALLINT c = 1; c <= columns; ++c)
                row << getText(stmt.get(), SQLUSMALLINT(c));
            rows << row;
        }
        return rows;
    }

    void runPart(const QString& sql, const std::optional<QString>& parameter) override
    {
        m_used = true;
        OdbcRunningStatement& running = m_database.m_running;
        OdbcHandle stmt(SQL_HANDLE_STMT, m_dbc);
        m_database.applyTimeout(stmt);
        const auto check = [&](SQLRETURN rc) {
            if (!SQL_SUCCEEDED(rc)) {
                running.checkCancelled(stmt);
                stmt.check(rc, "Cannot run the statement");
            }
        };
        SQLLEN bytes = 0;
        if (parameter) {
            bytes = SQLLEN(parameter->size()) * SQLLEN(sizeof(SQLWCHAR));
            check(SQLBindParameter(stmt.get(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR,
                                   SQLULEN(std::max<qsizetype>(parameter->size(), 1)), 0,
                                   const_cast<SQLWCHAR*>(wide(*parameter)), bytes, &bytes));
        }
        const OdbcRunningStatement::Scope scope(&running, stmt.get());
        check(SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQLINTEGER(sql.size())));
        running.checkCancelled(stmt);
    }

    // Whether anything ran on it.
    bool used() const { return m_used; }

private:
    OdbcDatabase& m_database;
    SQLHDBC m_dbc;
    bool m_used = false;
};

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
    // Which DBMS answers is known only once connected: every dialect may
    // watch the connecting.
    std::vector<std::pair<const BackendDescriptor*, std::unique_ptr<OdbcDialect>>> dialects;
    for (const BackendDescriptor* backend : BackendRegistry::all()) {
        if (backend->odbcDialect) {
            dialects.emplace_back(backend, backend->odbcDialect());
            dialects.back().second->beforeConnect(readOnly());
        }
    }
    // The values go to the driver as separate arguments, never spliced into
    // a connection string: ";" or "}" in a password must not change its
    // meaning.
    const SQLRETURN rc = SQLConnectW(dbc.get(), const_cast<SQLWCHAR*>(wide(dsn)), SQLSMALLINT(dsn.size()),
                                     const_cast<SQLWCHAR*>(wide(user)), SQLSMALLINT(user.size()),
                                     const_cast<SQLWCHAR*>(wide(password)), SQLSMALLINT(password.size()));
    for (auto& [backend, dialect] : dialects)
        dialect->afterConnect();
    dbc.check(rc, "Unable to connect to the database");
    dbc.setConnected(true);
    const BackendDescriptor* const dbms = &BackendRegistry::forDbms(dbmsName(dbc.get()));
    m_dialect = std::make_unique<OdbcDialect>();
    for (auto& [backend, dialect] : dialects) {
        if (backend == dbms)
            m_dialect = std::move(dialect);
    }
    dialects.clear();
    m_lockTimeout = 0;
    guardSession(dbc);

    SQLUINTEGER extensions = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc.get(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr)))
        extensions = 0;
    m_getDataExtensions = extensions;
    auto connection = std::make_shared<OdbcConnection>();
    connection->env = std::move(env);
    connection->dbc = std::move(dbc);
    if (m_rollbackEach)
        connection->sessionReset = m_dialect->sessionReset();
    m_connection = std::move(connection);
    m_sessionWarnings.reset();
}

void OdbcDatabase::guardSession(OdbcHandle& dbc)
{
    m_rollbackEach = false;
    if (!readOnly())
        return;
    Channel channel(*this, dbc.get());
    m_dialect->guard(channel, profile());
    // Whatever the DBMS offers besides, each statement's transaction is
    // undone; SQL Server has nothing else.
    dbc.check(SQLSetConnectAttrW(dbc.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              "Cannot make the session read-only");
    m_rollbackEach = true;
}

void OdbcDatabase::close() noexcept
{
    // A cursor still open keeps the connection until it goes.
    m_connection.reset();
    m_dialect.reset();
}

std::unique_ptr<Cursor> OdbcDatabase::execute(const BoundStatement& statement)
{
    if (!connected())
        open();
    // Each parameter a "?", bound to its value: a name used twice is bound
    // twice.
    const QString sql = statement.rendered(BoundStatement::questionMark);
    m_dialect->checkText(sql, m_rollbackEach);
    // Up to the result's first rows nothing was read: a failure that says
    // the link is gone came before the statement could do anything.
    return lostWhenGone(m_connection->dbc.get(), [&] { return runGuarded(statement, sql); });
}

std::unique_ptr<Cursor> OdbcDatabase::runGuarded(const BoundStatement& statement, const QString& sql)
{
    if (!m_rollbackEach)
        return run(sql, statement.valuesInTextOrder());
    std::unique_ptr<Cursor> cursor;
    try {
        Channel channel(*this, m_connection->dbc.get());
        m_dialect->beforeRun(channel, statement);
        cursor = run(sql, statement.valuesInTextOrder());
    } catch (...) {
        // The statement handle is gone by now; nothing holds the
        // connection busy.
        OdbcRollbackCursor::rollback(*m_connection);
        throw;
    }
    return std::make_unique<OdbcRollbackCursor>(std::move(cursor), m_connection);
}

QStringList OdbcDatabase::sessionWarnings()
{
    if (!connected())
        open();
    if (m_sessionWarnings)
        return *m_sessionWarnings;
    QStringList warnings;
    try {
        Channel channel(*this, m_connection->dbc.get());
        // The read transaction ends after the statement is freed.
        const auto end = qScopeGuard([this, &channel] {
            if (m_rollbackEach && channel.used())
                OdbcRollbackCursor::rollback(m_connection->dbc.get());
        });
        warnings = m_dialect->sessionWarnings(channel);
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
    if (m_lockTimeout != seconds) {
        Channel channel(*this, m_connection->dbc.get());
        m_dialect->setLockTimeout(channel, seconds);
        m_lockTimeout = seconds;
    }
}

std::unique_ptr<Cursor> OdbcDatabase::run(const QString& sql, const QStringList& values)
{
    OdbcHandle stmt(SQL_HANDLE_STMT, m_connection->dbc.get());
    applyTimeout(stmt);
    // The values as text, which the database casts as it needs. The driver
    // reads them (and their lengths) while the statement is executed.
    std::vector<SQLLEN> lengths(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString& value = values.at(i);
        SQLLEN& bytes = lengths[size_t(i)];
        bytes = SQLLEN(value.size()) * SQLLEN(sizeof(SQLWCHAR));
        // Up to 4,000 characters a varying text, as SQL Server's nvarchar
        // holds; longer ones as long text.
        const SQLSMALLINT type = value.size() <= kLongTextAfter ? SQL_WVARCHAR : SQL_WLONGVARCHAR;
        stmt.check(SQLBindParameter(stmt.get(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, type,
                                    SQLULEN(std::max<qsizetype>(value.size(), 1)), 0,
                                    const_cast<SQLWCHAR*>(wide(value)), bytes, &bytes),
                   "Cannot bind the parameter");
    }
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
    // The values were read by the execution; the driver keeps no pointer
    // to them past this call.
    if (!values.isEmpty())
        (void)SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS);
    return std::make_unique<OdbcCursor>(m_connection, std::move(stmt), m_getDataExtensions, kRowsetSize, &m_running);
}

QList<TableName> OdbcDatabase::tableNames()
{
    if (!connected())
        open();
    // The catalogue only: asking again is harmless.
    return lostWhenGone(m_connection->dbc.get(), [this] { return listTables(); });
}

QList<TableName> OdbcDatabase::listTables()
{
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
    Channel channel(*this, m_connection->dbc.get());
    m_dialect->markHidden(channel, names);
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

#include "engine/postgres/PostgresDatabase.h"

#include "common/AppError.h"
#include "engine/postgres/PgQueryText.h"
#include "engine/postgres/PgSessionRisks.h"
#include "engine/postgres/PostgresCursor.h"

#include <cstdlib>

namespace {

// Runs work; an error that finds the connection lost (not one the program
// gave up on, such as a timeout) becomes ConnectionLostError, so that the
// database connects again.
template <typename Work>
auto lostAsConnectionLost(PostgresConnection& connection, Work&& work)
{
    try {
        return work();
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError& e) {
        if (connection.alive() && connection.lost())
            throw ConnectionLostError(e);
        throw;
    }
}

// The query that COPY can run for sql (without the semicolon that ends
// it), empty when it cannot: COPY takes SELECT, WITH, VALUES and TABLE,
// so SHOW, EXPLAIN and batches go row by row. QTOOL_PG_SINGLE_ROW=1 sends
// every statement row by row, to compare the two.
QByteArray copyQuery(const QString& sql)
{
    static const bool singleRow = [] {
        const char* value = std::getenv("QTOOL_PG_SINGLE_ROW");
        return value && *value && *value != '0';
    }();
    if (singleRow)
        return QByteArray();
    const PgQueryText::Shape shape = PgQueryText::shape(sql);
    const QString& word = shape.firstWord;
    if (shape.statements != 1
        || (word != QLatin1String("select") && word != QLatin1String("with") && word != QLatin1String("values")
            && word != QLatin1String("table")))
        return QByteArray();
    return (shape.firstEnd < 0 ? sql : sql.left(shape.firstEnd)).toUtf8();
}

} // namespace

PostgresDatabase::PostgresDatabase(ConnectionProfile profile) : Backend(std::move(profile)) {}

PostgresDatabase::~PostgresDatabase()
{
    close();
}

PostgresConnection::Settings PostgresDatabase::settings() const
{
    const ConnectionProfile& p = profile();
    PostgresConnection::Settings s;
    s.host = p.host;
    s.port = p.port;
    s.database = p.database;
    s.user = p.user;
    s.password = p.password;
    s.queryTimeoutSeconds = queryTimeout();
    s.readOnly = readOnly();
    return s;
}

void PostgresDatabase::open()
{
    if (connected())
        return;
    // Connecting can take many seconds, so it is done before the lock is taken; a cancel()
    // meanwhile does not have to wait.
    auto connection = std::make_shared<PostgresConnection>(settings());
    const std::lock_guard lock(m_mutex);
    m_connections.push_back(std::move(connection));
}

void PostgresDatabase::close() noexcept
{
    // Declared outside the locked block, so the connections are destroyed after the mutex is
    // released; ending one may mean waiting for the server.
    std::vector<std::shared_ptr<PostgresConnection>> closing;
    {
        const std::lock_guard lock(m_mutex);
        closing.swap(m_connections);
    }
    // A cursor still reading keeps its own connection until it goes.
}

std::shared_ptr<PostgresConnection> PostgresDatabase::idleConnection()
{
    if (!connected())
        open();
    {
        const std::lock_guard lock(m_mutex);
        // A connection given up on is of no further use.
        std::erase_if(m_connections,
                      [](const auto& connection) { return !connection->busy() && !connection->alive(); });
        for (const auto& connection : m_connections) {
            if (connection->busy())
                continue;
            if (connection->lost())
                throw ConnectionLostError(EngineError(connection->errorText(), QStringLiteral("08006")));
            return connection;
        }
    }
    auto connection = std::make_shared<PostgresConnection>(settings());
    const std::lock_guard lock(m_mutex);
    m_connections.push_back(connection);
    return connection;
}

std::unique_ptr<Cursor> PostgresDatabase::execute(const BoundStatement& statement)
{
    // Each parameter as "$N", N its value's number: a name used twice is
    // one parameter. The values go apart from the text, as text the server
    // casts to the type it infers for each parameter.
    const QString sql = statement.rendered(BoundStatement::dollarNumber);
    QList<QByteArray> values;
    for (const QString& value : statement.values())
        values << value.toUtf8();
    try {
        return run(sql, values);
    } catch (const CancelledError&) {
        throw;
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const EngineError& e) {
        // Where the server found the error, in the statement as given.
        if (e.position() <= 0 || !statement.hasParameters())
            throw;
        throw EngineError(e.message(), e.sqlState(), e.nativeCode(),
                          statement.textPosition(e.position(), BoundStatement::dollarNumber), e.detail());
    }
}

std::unique_ptr<Cursor> PostgresDatabase::run(const QString& sql, const QList<QByteArray>& values)
{
    if (readOnly())
        PgQueryText::checkReadOnly(sql);
    const std::shared_ptr<PostgresConnection> connection = idleConnection();
    // COPY takes no parameters: with values the rows come one by one.
    const QByteArray query = values.isEmpty() ? copyQuery(sql) : QByteArray();
    // Gone before the statement could be sent: nothing of it ran.
    PgResult described = lostAsConnectionLost(*connection, [&] {
        connection->setQueryTimeout(queryTimeout());
        return readOnly() ? connection->sendReadOnly(sql, query, values) : connection->sendAny(sql, query, values);
    });
    if (described) {
        PgResult start = connection->next(true);
        if (start && PQresultStatus(start.get()) == PGRES_COPY_OUT)
            return std::make_unique<PostgresCursor>(connection, std::move(described), true);
        connection->drain();
        if (start)
            connection->fail(start.get());
        throw EngineError(QStringLiteral("Error creating cursor handle"));
    }
    // A batch may open with statements that give no rows.
    while (PgResult r = connection->next()) {
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            connection->drain();
            connection->fail(r.get());
        }
        if ((status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) && PQnfields(r.get()) > 0)
            return std::make_unique<PostgresCursor>(connection, std::move(r));
    }
    throw EngineError(QStringLiteral("Error creating cursor handle"));
}

void PostgresDatabase::cancel() noexcept
{
    const std::lock_guard lock(m_mutex);
    // Stops the statements of all windows on this database; a connection with nothing running
    // ignores the call.
    for (const auto& connection : m_connections)
        connection->cancel();
}

QStringList PostgresDatabase::sessionWarnings()
{
    try {
        const PgResult r = idleConnection()->exec(PgSessionRisks::query());
        if (PQntuples(r.get()) != 1 || PQnfields(r.get()) != 4)
            return {};
        const auto yes = [&r](int column) { return PQgetvalue(r.get(), 0, column)[0] == '1'; };
        PgSessionRisks::Rights rights;
        rights.superuser = yes(0);
        rights.replication = yes(1);
        rights.writeServerFiles = yes(2);
        rights.executeServerPrograms = yes(3);
        return PgSessionRisks::warnings(rights);
    } catch (const EngineError&) {
        // Only a warning: a server that cannot say lets the work go on.
        return {};
    }
}

QList<TableName> PostgresDatabase::tableNames()
{
    // Ordinary and partitioned tables outside the system schemas, as the
    // ODBC driver lists the type TABLE.
    const std::shared_ptr<PostgresConnection> connection = idleConnection();
    // The listing reads the catalogue only: asking again is harmless.
    const PgResult r = lostAsConnectionLost(*connection, [&] {
        return connection->exec(QStringLiteral(
            "select n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid) from pg_catalog.pg_class c "
            "join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
            "where c.relkind in ('r', 'p') and n.nspname not in ('pg_catalog', 'information_schema') "
            "and n.nspname not like 'pg\\_toast%' and n.nspname not like 'pg\\_temp\\_%' "
            "order by n.nspname, c.relname"));
    });
    QList<TableName> names;
    const int rows = PQntuples(r.get());
    names.reserve(rows);
    for (int i = 0; i < rows; ++i)
        names.append({QString::fromUtf8(PQgetvalue(r.get(), i, 0)), QString::fromUtf8(PQgetvalue(r.get(), i, 1)),
                      PQgetvalue(r.get(), i, 2)[0] != 't'});
    return names;
}

IdentifierRules PostgresDatabase::identifierRules()
{
    // The rules below are constants, but a failed connect still makes this call throw.
    if (!connected())
        open();
    IdentifierRules rules;
    rules.quote = QStringLiteral("\"");
    // PostgreSQL folds unquoted names to lower case, so a name with capitals needs the quotes.
    rules.fold = IdentifierRules::Fold::Lower;
    return rules;
}

#include "engine/postgres/PostgresConnection.h"

#include "common/AppError.h"

#include <vector>

namespace {

QString fromServer(const char* text)
{
    return QString::fromUtf8(text).trimmed();
}

} // namespace

PostgresConnection::PostgresConnection(const Settings& settings)
{
    m_queryTimeout = settings.queryTimeoutSeconds;
    // A fixed date and number form, so that values parse; the rest is the
    // server's default, as over ODBC.
    QByteArray options = "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c extra_float_digits=3";
    if (settings.readOnly)
        options += " -c default_transaction_read_only=on"; // every later transaction refuses to write
    if (settings.queryTimeoutSeconds > 0)
        options += " -c statement_timeout=" + QByteArray::number(qint64(settings.queryTimeoutSeconds) * 1000);

    const QByteArray host = settings.host.toUtf8();
    const QByteArray port = settings.port.toUtf8();
    const QByteArray database = settings.database.toUtf8();
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    // Each value is its own argument, never spliced into a connection
    // string; expand_dbname off keeps a database name from being read as one.
    const char* const keys[] = {"host",
                                "port",
                                "dbname",
                                "user",
                                "password",
                                "connect_timeout",
                                "options",
                                "client_encoding",
                                "fallback_application_name",
                                nullptr};
    const char* const values[] = {host.constData(),
                                  port.constData(),
                                  database.constData(),
                                  user.constData(),
                                  password.constData(),
                                  "15",
                                  options.constData(),
                                  "UTF8",
                                  "qtool",
                                  nullptr};
    m_conn.reset(PQconnectdbParams(keys, values, 0));
    if (!m_conn)
        throw EngineError(QStringLiteral("Unable to connect to the database"), QStringLiteral("08001"));
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        throw EngineError(fromServer(PQerrorMessage(m_conn.get())), QStringLiteral("08001"));
    m_cancel.reset(PQgetCancel(m_conn.get()));
}

PostgresConnection::~PostgresConnection()
{
    if (m_busy)
        abandon();
    const std::lock_guard lock(m_cancelMutex);
    m_cancel.reset();
}

PgResult PostgresConnection::exec(const QString& sql)
{
    send(sql, false);
    PgResult last;
    PgResult failure;
    while (PgResult r = next()) {
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            if (!failure)
                failure = std::move(r);
            continue;
        }
        last = std::move(r);
    }
    if (failure)
        fail(failure.get());
    return last;
}

void PostgresConnection::setQueryTimeout(int seconds)
{
    if (seconds == m_queryTimeout)
        return;
    exec(QStringLiteral("SET statement_timeout = %1").arg(qint64(seconds) * 1000));
    m_queryTimeout = seconds;
}

void PostgresConnection::send(const QString& sql, bool rowByRow)
{
    m_cancelled = false;
    if (!PQsendQuery(m_conn.get(), sql.toUtf8().constData()))
        fail(nullptr);
    m_running = true;
    if (rowByRow)
        PQsetSingleRowMode(m_conn.get());
}

PgResult PostgresConnection::next()
{
    for (;;) {
        PgResult r(PQgetResult(m_conn.get()));
        if (!r) {
            m_running = false;
            return r;
        }
        switch (PQresultStatus(r.get())) {
        case PGRES_COPY_OUT: {
            // Not a result set: read the data past.
            char* buffer = nullptr;
            while (PQgetCopyData(m_conn.get(), &buffer, 0) > 0)
                PQfreemem(buffer);
            continue;
        }
        case PGRES_COPY_IN:
            PQputCopyEnd(m_conn.get(), "COPY FROM STDIN is not supported");
            continue;
        case PGRES_COPY_BOTH:
            return PgResult(); // replication: nothing to read here
        default:
            return r;
        }
    }
}

void PostgresConnection::drain() noexcept
{
    while (next()) {
    }
}

void PostgresConnection::abandon() noexcept
{
    cancel();
    drain();
    m_busy = false;
}

void PostgresConnection::fail(const PGresult* result) const
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* severity = result ? PQresultErrorField(result, PG_DIAG_SEVERITY) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const char* position = result ? PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION) : nullptr;
    QString sqlState = state ? QString::fromLatin1(state) : QString();
    if (sqlState == QLatin1String("57014") && m_cancelled)
        throw CancelledError(sqlState);
    QString text;
    if (primary)
        text = (severity ? fromServer(severity) + QStringLiteral(": ") : QString()) + fromServer(primary);
    else
        text = fromServer(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn.get()));
    if (sqlState.isEmpty() && PQstatus(m_conn.get()) == CONNECTION_BAD)
        sqlState = QStringLiteral("08006");
    if (text.isEmpty())
        text = QStringLiteral("Cannot run the statement");
    throw EngineError(text, sqlState, 0, position ? QByteArray(position).toInt() : 0);
}

void PostgresConnection::cancel() noexcept
{
    const std::lock_guard lock(m_cancelMutex);
    if (!m_running || !m_cancel)
        return;
    m_cancelled = true;
    char error[256];
    PQcancel(m_cancel.get(), error, int(sizeof error));
}

#include "engine/postgres/PostgresConnection.h"

#include "common/AppError.h"
#include "common/SecureWipe.h"

#include <QStringList>

#include <cerrno>
#include <limits>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Silence past the statement timeout before the server counts as gone: its
// own timeout error would have come by then.
constexpr long long kTimeoutGraceMs = 3000;
// Silence after a cancel before the server counts as gone.
constexpr long long kCancelGraceMs = 5000;
// A cancel request that may have come before the statement started is
// sent again after this long.
constexpr long long kCancelRepeatMs = 1000;
// Longest sleep between two looks at the clock and the cancel flag.
constexpr int kPollSliceMs = 100;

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
    QByteArray password = settings.password.toUtf8();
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
    // libpq keeps a copy of its own in the connection, which it gives no
    // way to clear; this one, at least, goes.
    secureWipe(password);
    if (!m_conn)
        throw EngineError(QStringLiteral("Unable to connect to the database"), QStringLiteral("08001"));
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        throw EngineError(fromServer(PQerrorMessage(m_conn.get())), QStringLiteral("08001"));
    m_cancel = std::shared_ptr<PGcancel>(PQgetCancel(m_conn.get()), PQfreeCancel);
}

PostgresConnection::~PostgresConnection()
{
    if (m_busy)
        abandon();
    const std::lock_guard lock(m_cancelMutex);
    m_cancel.reset(); // a cancel still on its way keeps its own reference
}

bool PostgresConnection::lost() noexcept
{
    if (!m_conn || PQstatus(m_conn.get()) == CONNECTION_BAD)
        return true;
    // A terminated backend has sent its FATAL and closed the socket by now;
    // libpq only notices on reading.
    return !PQconsumeInput(m_conn.get()) || PQstatus(m_conn.get()) == CONNECTION_BAD;
}

QString PostgresConnection::errorText() const
{
    const QString text = m_conn ? fromServer(PQerrorMessage(m_conn.get())).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("The connection was closed") : text;
}

// Reads on after a failure, since results left unread would block the next statement. The first
// failure is the one thrown; otherwise the last result is returned, so for "A; B" that of B.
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
    // Recorded only after the SET succeeded, so that a failed one is tried again on the next call.
    m_queryTimeout = seconds;
}

bool PostgresConnection::sendWithValues(const QByteArray& text, const QList<QByteArray>& values)
{
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    pointers.reserve(size_t(values.size()));
    lengths.reserve(size_t(values.size()));
    for (const QByteArray& value : values) {
        if (value.size() > std::numeric_limits<int>::max())
            throw EngineError(QStringLiteral("A parameter's value is too long"), QStringLiteral("22001"));
        pointers.push_back(value.constData());
        lengths.push_back(int(value.size()));
    }
    // No types: the server infers each from where it stands ("$1" compared
    // with an integer column is an integer), and reads the text as that.
    return PQsendQueryParams(m_conn.get(), text.constData(), int(values.size()), nullptr, pointers.data(),
                             lengths.data(), nullptr, 0)
        != 0;
}

void PostgresConnection::send(const QString& sql, bool rowByRow, const QList<QByteArray>& values)
{
    if (!m_conn)
        throw EngineError(QStringLiteral("The connection was closed"), QStringLiteral("08003"));
    m_cancelled = false;
    const QByteArray text = sql.toUtf8();
    if (!(values.isEmpty() ? PQsendQuery(m_conn.get(), text.constData()) : sendWithValues(text, values)))
        fail(nullptr);
    m_running = true;
    if (rowByRow)
        PQsetSingleRowMode(m_conn.get());
}

PgResult PostgresConnection::describeForCopy(const QByteArray& text)
{
    PgResult described;
    // Parsing it alone proves it one statement, as the extended protocol
    // does, with the same errors.
    for (const bool describe : {false, true}) {
        const int sent = describe ? PQsendDescribePrepared(m_conn.get(), "")
                                  : PQsendPrepare(m_conn.get(), "", text.constData(), 0, nullptr);
        if (!sent)
            fail(nullptr);
        m_running = true;
        PgResult failure;
        while (PgResult r = next()) {
            if (!failure && PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                failure = std::move(r);
            else if (describe)
                described = std::move(r);
        }
        if (failure)
            fail(failure.get());
        if (!m_conn)
            fail(nullptr);
    }
    // COPY takes no parameters; a statement without columns (SELECT INTO)
    // keeps the error it gives row by row.
    if (!described || PQnparams(described.get()) > 0 || PQnfields(described.get()) == 0)
        described.reset();
    return described;
}

void PostgresConnection::sendCopy(const QByteArray& query)
{
    // The line breaks end the text's last line whatever it is.
    const QByteArray text = "COPY (\n" + query + "\n) TO STDOUT";
    if (!PQsendQuery(m_conn.get(), text.constData()))
        fail(nullptr);
    m_running = true;
}

PgResult PostgresConnection::sendAny(const QString& sql, const QByteArray& copyQuery, const QList<QByteArray>& values)
{
    if (!m_conn)
        throw EngineError(QStringLiteral("The connection was closed"), QStringLiteral("08003"));
    m_cancelled = false;
    PgResult described;
    if (!copyQuery.isEmpty()) {
        try {
            described = describeForCopy(sql.toUtf8());
        } catch (const CancelledError&) {
            throw;
        } catch (const EngineError&) {
            // Outside a transaction nothing is lost: the text runs as it
            // is and gives its own error.
            if (!alive())
                throw;
        }
    }
    if (!described) {
        send(sql, true, values);
        return described;
    }
    sendCopy(copyQuery);
    return described;
}

PgResult PostgresConnection::sendReadOnly(const QString& sql, const QByteArray& copyQuery,
                                          const QList<QByteArray>& values)
{
    try {
        // The SELECT takes the transaction's snapshot.
        exec(QStringLiteral("BEGIN TRANSACTION READ ONLY; SELECT 1"));
    } catch (...) {
        rollback();
        throw;
    }
    m_cancelled = false;
    const QByteArray text = sql.toUtf8();
    PgResult described;
    try {
        if (!copyQuery.isEmpty())
            described = describeForCopy(text);
        if (described)
            sendCopy(copyQuery);
        else if (!sendWithValues(text, values))
            fail(nullptr);
    } catch (...) {
        rollback();
        throw;
    }
    m_rollbackPending = true;
    m_running = true;
    if (!described)
        PQsetSingleRowMode(m_conn.get());
    return described;
}

void PostgresConnection::rollback() noexcept
{
    m_rollbackPending = false;
    // Besides the transaction, what outlives a rollback: session advisory
    // locks (pg_advisory_lock), cursors kept open, LISTENs, prepared
    // statements, cached plans and sequence values, temporary objects. In
    // the same round trip; the pieces after ROLLBACK run in a (read-only)
    // transaction of their own. Not DISCARD ALL, which takes a round trip
    // of its own and resets the statement timeout set after connecting;
    // the settings a run changed are undone by the rollback.
    static const char* const reset
        = "ROLLBACK; CLOSE ALL; UNLISTEN *; SELECT pg_catalog.pg_advisory_unlock_all(); DISCARD PLANS; "
          "DISCARD SEQUENCES; DISCARD TEMP; DEALLOCATE ALL";
    if (!m_conn || !PQsendQuery(m_conn.get(), reset))
        return;
    m_running = true;
    bool failed = false;
    try {
        while (PgResult r = next())
            failed = failed || PQresultStatus(r.get()) == PGRES_FATAL_ERROR;
    } catch (...) {
        // Given up on: the server ends the transaction with the connection.
        return;
    }
    if (failed) {
        // A session not put back is of no further use: the next statement
        // connects anew.
        {
            const std::lock_guard lock(m_cancelMutex);
            m_cancel.reset();
        }
        m_conn.reset();
    }
}

void PostgresConnection::giveUp(bool cancelled)
{
    m_running = false;
    m_rollbackPending = false;
    m_busy = false;
    {
        const std::lock_guard lock(m_cancelMutex);
        m_cancel.reset();
    }
    m_conn.reset();
    if (cancelled)
        throw CancelledError(QStringLiteral("HY008"));
    throw EngineError(QStringLiteral("timed out"), QStringLiteral("HYT00"));
}

bool PostgresConnection::awaitInput(long long& heard)
{
    pollfd fd{PQsocket(m_conn.get()), POLLIN, 0};
    if (fd.fd < 0)
        return false;
    const int n = ::poll(&fd, 1, kPollSliceMs);
    if (n < 0 && errno != EINTR)
        return false;
    const long long now = nowMs();
    if (n > 0) {
        if (!PQconsumeInput(m_conn.get()))
            return false;
        heard = now;
        return true;
    }
    if (m_cancelled) {
        if (now - std::max<long long>(m_cancelFirstMs, heard) > kCancelGraceMs)
            giveUp(true);
        if (now - m_cancelSentMs > kCancelRepeatMs)
            cancel();
    }
    if (m_queryTimeout > 0 && now - heard > qint64(m_queryTimeout) * 1000 + kTimeoutGraceMs)
        giveUp(false);
    return true;
}

void PostgresConnection::waitForResult()
{
    // Most rows are in the buffer already: no clock read for them.
    if (!PQisBusy(m_conn.get()))
        return;
    long long heard = nowMs();
    while (PQisBusy(m_conn.get())) {
        if (!awaitInput(heard))
            return; // PQgetResult reports the broken connection
    }
}

int PostgresConnection::copyRow(PgCopyRow& row)
{
    row.reset();
    if (!m_conn)
        return -2;
    long long heard = 0;
    for (;;) {
        char* buffer = nullptr;
        const int n = PQgetCopyData(m_conn.get(), &buffer, 1);
        if (n != 0) {
            row.reset(buffer);
            return n;
        }
        if (heard == 0)
            heard = nowMs(); // only when the buffer has run dry
        if (!awaitInput(heard))
            return -2;
    }
}

void PostgresConnection::drainOrThrow()
{
    while (next()) {
    }
}

PgResult PostgresConnection::next(bool copyOut)
{
    if (!m_conn)
        return PgResult();
    for (;;) {
        waitForResult();
        PgResult r(PQgetResult(m_conn.get()));
        if (!r) {
            m_running = false;
            settleCancels();
            if (m_rollbackPending)
                rollback();
            return r;
        }
        switch (PQresultStatus(r.get())) {
        case PGRES_COPY_OUT: {
            if (copyOut)
                return r;
            // Not a result set: read the data past.
            PgCopyRow row;
            while (copyRow(row) > 0) {
            }
            if (!m_conn)
                return PgResult();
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
    try {
        drainOrThrow();
    } catch (...) {
        // Given up on: nothing is left to read.
    }
}

void PostgresConnection::abandon() noexcept
{
    // Cancelling first spares drain() from reading the whole rest of a large result.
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
    // The server's further words, in psql's lines.
    QStringList detail;
    const std::pair<int, const char*> fields[]
        = {{PG_DIAG_MESSAGE_DETAIL, "DETAIL:  "}, {PG_DIAG_MESSAGE_HINT, "HINT:  "}, {PG_DIAG_CONTEXT, "CONTEXT:  "}};
    for (const auto& [field, label] : fields) {
        if (const char* value = result ? PQresultErrorField(result, field) : nullptr; value && *value)
            detail << QLatin1String(label) + fromServer(value);
    }
    throw EngineError(text, sqlState, 0, position ? QByteArray(position).toInt() : 0, detail.join(QLatin1Char('\n')));
}

void PostgresConnection::cancel() noexcept
{
    std::shared_ptr<PGcancel> request;
    {
        const std::lock_guard lock(m_cancelMutex);
        if (!m_running || !m_cancel)
            return;
        const long long now = nowMs();
        // One request at a time; another only if the first may have come
        // too early.
        if (m_cancelled && now - m_cancelSentMs < kCancelRepeatMs)
            return;
        if (!m_cancelled)
            m_cancelFirstMs = now;
        m_cancelled = true;
        m_cancelSentMs = now;
        request = m_cancel;
    }
    std::shared_ptr<std::atomic<int>> inFlight = m_cancelsInFlight;
    ++*inFlight;
    try {
        std::thread([request, inFlight] {
            char error[256];
            PQcancel(request.get(), error, int(sizeof error));
            --*inFlight;
        }).detach();
    } catch (...) {
        --*inFlight; // no thread to be had: the statement runs on, or times out
    }
}

void PostgresConnection::settleCancels() noexcept
{
    const long long start = nowMs();
    while (*m_cancelsInFlight > 0) {
        if (nowMs() - start > kCancelGraceMs) {
            m_rollbackPending = false;
            {
                const std::lock_guard lock(m_cancelMutex);
                m_cancel.reset();
            }
            m_conn.reset();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

#pragma once

#include "engine/postgres/PgHandle.h"

#include <libpq-fe.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

using PgConn = PgHandle<PGconn, PQfinish>;
using PgResult = PgHandle<PGresult, PQclear>;
inline void pgFreeMem(char* p)
{
    PQfreemem(p);
}
// One row of COPY data as PQgetCopyData gives it.
using PgCopyRow = PgHandle<char, pgFreeMem>;

// One libpq connection. A statement's rows stream (by COPY or in single-row
// mode), so a connection carries one statement at a time: the cursor reading it keeps
// the connection busy until its rows are read or it is abandoned.
//
// Results are waited for on the socket, never in a blocking libpq call, so
// that a server that stops answering is given up on: with a statement
// timeout, after that many seconds of silence and a few more ("timed out");
// after a cancel, when no answer comes a few seconds later. Either way the
// connection is closed and is of no further use (alive() is false).
class PostgresConnection {
public:
    struct Settings {
        QString host;
        QString port;
        QString database;
        QString user;
        QString password;
        int queryTimeoutSeconds = 0; // 0: none
        bool readOnly = true;
    };

    // Connects; throws EngineError (SQLSTATE 08001) with libpq's text.
    explicit PostgresConnection(const Settings& settings);
    ~PostgresConnection();

    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // A cursor is reading a statement on it.
    bool busy() const { return m_busy; }
    // Not given up on.
    bool alive() const { return bool(m_conn); }
    void setBusy(bool on) { m_busy = on; }
    // The server ended the session or the link is gone (what arrived while
    // idle is read, without waiting). Only for a connection not busy.
    bool lost() noexcept;
    // libpq's last word on the connection.
    QString errorText() const;

    // Runs a statement to its end and gives its last result. Throws.
    PgResult exec(const QString& sql);

    // Starts a statement; with rowByRow its rows come one result per row.
    // With values, the statement's "$1", "$2", … take them (as text the
    // server casts): one statement only then, by the extended protocol.
    // Throws.
    void send(const QString& sql, bool rowByRow = true, const QList<QByteArray>& values = {});
    // Starts one statement, row by row, in a read-only transaction of its
    // own that has taken its snapshot already (so that SET TRANSACTION READ
    // WRITE fails) and is rolled back once its results are read: whatever it
    // changed, settings included, is gone. The extended protocol refuses a
    // text of more than one statement. Throws.
    //
    // With copyQuery (the text without the semicolon that ends it), a query
    // that the server prepares as one statement without parameters runs as
    // COPY (query) TO STDOUT instead: one allocation a row against a result
    // a row. Gives the prepared statement's description (its columns) then,
    // empty when the statement runs row by row.
    // The statement's "$1", "$2", … take values, as with send().
    PgResult sendReadOnly(const QString& sql, const QByteArray& copyQuery = QByteArray(),
                          const QList<QByteArray>& values = {});
    // send() with the same choice of COPY; a text the server does not
    // prepare (a batch, an error) is sent as it is.
    PgResult sendAny(const QString& sql, const QByteArray& copyQuery, const QList<QByteArray>& values = {});
    // The statement's next result; empty once all have been read. COPY
    // data is read past (it is no result set) unless copyOut.
    PgResult next(bool copyOut = false);
    // The next line of COPY data, waited for as results are: its length,
    // -1 at the end of the data, -2 when the connection failed (next()
    // then gives the outcome). Throws when given up on.
    int copyRow(PgCopyRow& row);
    // Reads the remaining results of the statement, throwing none.
    void drain() noexcept;
    // Stops the running statement and reads past what is left.
    void abandon() noexcept;

    // The error of a failed result: CancelledError when cancel() stopped
    // it, EngineError with the server's SQLSTATE otherwise.
    [[noreturn]] void fail(const PGresult* result) const;

    // Sets the statement timeout (0: none) when it differs from the one in
    // force: the parameter may change after connecting. Throws.
    void setQueryTimeout(int seconds);

    // Asks the server to stop the running statement, from a thread of its
    // own: a server that does not answer holds that thread only. Any
    // thread; returns at once; does nothing when nothing runs.
    void cancel() noexcept;

private:
    // Waits until a result can be read without blocking; gives up and
    // closes the connection past the deadlines (see above). Throws.
    void waitForResult();
    // Waits one slice for input and reads it; false when the socket is
    // broken (libpq reports it). heard: when the server last spoke.
    bool awaitInput(long long& heard);
    // Prepares text as the unnamed statement and describes it: the
    // description when COPY can give its rows, else empty. Throws.
    PgResult describeForCopy(const QByteArray& text);
    void sendCopy(const QByteArray& query);
    // PQsendQueryParams of text with values, each as text of a type the
    // server infers; false when libpq could not send it.
    bool sendWithValues(const QByteArray& text, const QList<QByteArray>& values);
    [[noreturn]] void giveUp(bool cancelled);
    // Reads the statement's remaining results. Throws when given up on.
    void drainOrThrow();
    void rollback() noexcept;
    // Waits (a few seconds at most) for the cancel requests still on their
    // way, so that a late one cannot stop the next statement; closes the
    // connection when they do not arrive.
    void settleCancels() noexcept;

    PgConn m_conn;
    std::mutex m_cancelMutex;
    std::shared_ptr<PGcancel> m_cancel;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancelled{false};
    // When the first and the last cancel request of the statement were
    // sent (steady clock, ms).
    std::atomic<long long> m_cancelFirstMs{0};
    std::atomic<long long> m_cancelSentMs{0};
    // Cancel requests not yet delivered; shared with their threads.
    std::shared_ptr<std::atomic<int>> m_cancelsInFlight = std::make_shared<std::atomic<int>>(0);
    bool m_busy = false;
    // A read-only statement's transaction is open until its results end.
    bool m_rollbackPending = false;
    int m_queryTimeout = 0;
};

#pragma once

#include "engine/BoundStatement.h"
#include "engine/ColumnInfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

class Cursor;
class Database;
class QSocketNotifier;
class RowBlock;

// How much a fetch may hand over: rows stop coming once what they cost
// reaches bytes (the block that reaches it comes whole; blocks near the
// end are fetched smaller). A row costs its block's bytes and perRow
// more (what its holder spends on it besides). Past the budget the
// fetch ends (finished, not at the end), or with countPast reads on,
// holding nothing, and tells how many rows it read (rowsCounted).
struct FetchBudget {
    qsizetype bytes = std::numeric_limits<qsizetype>::max();
    qsizetype perRow = 0;
    bool countPast = false;
};

// Runs one connection's driver calls on a thread of its own. Every driver
// call of a window's connection goes through its runner, statements and
// table lists alike: a connection is never used from two threads.
// Runs them and answers
// with signals on the thread that owns the runner (the GUI thread). Every
// request gets a token, and every answer carries the token of the request
// it belongs to, so that an answer nobody waits for any more is recognised
// and dropped by its receiver. Requests run one after the other, in the
// order they were made; nothing here ever waits for the worker except the
// destructor.
//
// The runner keeps the statement of the last execute() running between
// requests: fetch() and run() go on from where it stands.
//
// Requests and answers pass through queues under a mutex of our own; the
// owner is woken through an eventfd that carries nothing, so every
// hand-over is one a race detector can see.
class FetchRunner : public QObject {
    Q_OBJECT
public:
    using Token = quint64;

    // What a job run() hands over sees on the worker.
    class Job {
    public:
        // The running statement; a job may take it, fetch from it, and put
        // it back (or leave it null once all rows came).
        std::shared_ptr<Cursor>& cursor() { return m_runner.m_cursor; }
        // Set once cancel() was called after this job was asked for; the
        // job stops at its next check by throwing CancelledError.
        bool cancelled() const { return m_stop.load(std::memory_order_relaxed) || m_runner.isCancelled(m_token); }
        // The same, as a flag that loops can watch.
        const std::atomic<bool>& stopFlag() const { return m_stop; }
        // Answers on the owner's thread: a new result began, rows arrived,
        // progress. Progress is the job's own to throttle.
        void announceOpened(const QList<ColumnInfo>& columns);
        void announceRows(std::shared_ptr<const RowBlock> block);
        void announceCounted(qint64 rows);
        void announceProgress(qint64 value, qint64 maximum);
        // Runs call on the owner's thread, in order with the answers.
        void deliver(std::function<void()> call);

    private:
        friend class FetchRunner;
        Job(FetchRunner& runner, Token token) : m_runner(runner), m_token(token) {}
        FetchRunner& m_runner;
        Token m_token;
        std::atomic<bool> m_stop = false;
    };

    using Budget = FetchBudget;

    explicit FetchRunner(QObject* parent = nullptr);
    // Cancels what runs, drops the statement and ends the thread.
    ~FetchRunner() override;

    // Connects when needed and runs statement; answers opened(), then up to
    // firstRows rows (rowsArrived()), then finished(), or failed().
    Token execute(Database* database, const BoundStatement& statement, int firstRows, Budget budget = {});
    // Up to rows more rows (< 0: all of them) of the running statement.
    Token fetch(int rows, Budget budget = {});
    // Runs job on the worker; answers finished() with what the job
    // returned (whether the statement is at its end), or failed().
    Token run(std::function<bool(Job&)> job);
    // Drops the running statement, on the worker.
    void release();

    // Stops every request made so far: a running driver call is asked to
    // stop, queued ones fail with CancelledError as they start.
    void cancel();
    // Requests made and not yet answered.
    bool busy() const { return m_pending > 0; }
    // Rows per block (default 1024).
    void setBlockRows(int rows) { m_blockRows = rows > 0 ? rows : 1; }

signals:
    void opened(FetchRunner::Token token, const QList<ColumnInfo>& columns);
    void rowsArrived(FetchRunner::Token token, const std::shared_ptr<const RowBlock>& block);
    // Rows read past a budget and not handed over (Budget::countPast),
    // told now and then, and before the request ends however it ends.
    void rowsCounted(FetchRunner::Token token, qint64 rows);
    void progressed(FetchRunner::Token token, qint64 value, qint64 maximum);
    // The request ended; atEnd: the statement has no more rows.
    void finished(FetchRunner::Token token, bool atEnd);
    // The request failed (CancelledError when cancelled).
    void failed(FetchRunner::Token token, const std::exception_ptr& error);
    // The request found the connection lost and connected again before it
    // ran; told before its finished() or failed().
    void reconnected(FetchRunner::Token token);
    // busy() changed.
    void busyChanged(bool busy);
    // The answers that had arrived have all been told.
    void answersDelivered();

private:
    // Runs work on the worker; it returns whether the statement is at its end.
    Token post(std::function<bool(Job&)> work);
    bool isCancelled(Token token) const { return token <= m_cancelledThrough.load(); }
    // On the worker: fetches up to rows rows within budget; true at the
    // end of the data.
    bool fetchRows(Job& job, int rows, const Budget& budget);
    // On the worker: reads up to rows rows (< 0: all), counting them.
    bool countRows(Job& job, qint64 rows);
    void workLoop();
    // From the worker: queues an answer and wakes the owner's thread.
    void answer(std::function<void()> emitter);
    // On the owner's thread: emits the queued answers, in order.
    void deliverAnswers();
    void answered();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_requests; // under m_mutex
    std::deque<std::function<void()>> m_answers;  // under m_mutex
    bool m_answersPosted = false;                 // under m_mutex
    bool m_stopping = false;                      // under m_mutex
    Job* m_running = nullptr;                     // under m_mutex
    int m_wakeFd = -1;                            // eventfd: the worker writes, the owner's notifier reads
    QSocketNotifier* m_wakeNotifier = nullptr;
    std::thread m_thread;
    Token m_lastToken = 0;
    int m_pending = 0;
    std::atomic<Token> m_cancelledThrough = 0;
    std::atomic<Database*> m_database = nullptr;
    std::atomic<int> m_blockRows = 1024;
    // Worker side only.
    std::shared_ptr<Cursor> m_cursor;
    int m_columnCount = 0;
};

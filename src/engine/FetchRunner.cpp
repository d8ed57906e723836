/*
 * Carries database work from the owner's thread to one worker thread and its results back. post()
 * wraps a job in a closure on m_requests, workLoop() runs these closures one at a time, and what
 * they announce goes through answer() to m_answers, which deliverAnswers() empties on the owner's
 * thread. m_mutex guards both queues and is released while a request or an emitter runs. The
 * cursor that execute() leaves in m_cursor is touched on the worker alone, so a later fetch()
 * continues where the last one stopped.
 */
#include "engine/FetchRunner.h"

#include "common/AppError.h"
#include "engine/BackendDatabase.h"
#include "engine/Cursor.h"
#include "engine/Database.h"
#include "engine/RowBlock.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

void FetchRunner::Job::announceOpened(const QList<ColumnInfo>& columns)
{
    // The closure holds the runner and the token, not the Job, which lives on the worker's stack
    // and may be gone when the owner emits this.
    FetchRunner* runner = &m_runner;
    runner->answer([runner, token = m_token, columns] { emit runner->opened(token, columns); });
}

void FetchRunner::Job::announceRows(std::shared_ptr<const RowBlock> block)
{
    FetchRunner* runner = &m_runner;
    runner->answer([runner, token = m_token, block = std::move(block)] { emit runner->rowsArrived(token, block); });
}

void FetchRunner::Job::announceCounted(qint64 rows)
{
    FetchRunner* runner = &m_runner;
    runner->answer([runner, token = m_token, rows] { emit runner->rowsCounted(token, rows); });
}

void FetchRunner::Job::announceProgress(qint64 value, qint64 maximum)
{
    FetchRunner* runner = &m_runner;
    runner->answer([runner, token = m_token, value, maximum] { emit runner->progressed(token, value, maximum); });
}

void FetchRunner::Job::deliver(std::function<void()> call)
{
    m_runner.answer(std::move(call));
}

FetchRunner::FetchRunner(QObject* parent) : QObject(parent), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] {
        quint64 count = 0;
        // Reading sets the eventfd's counter back to zero; otherwise the notifier would keep
        // firing. A signal can interrupt the read, hence the retry.
        while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        deliverAnswers();
    });
    // Started last, so that the descriptor and the notifier exist before the worker can answer.
    m_thread = std::thread([this] { workLoop(); });
}

FetchRunner::~FetchRunner()
{
    cancel();
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The descriptor may be closed only after the join, since the worker can still write to it
    // until then.
    m_thread.join();
    delete m_wakeNotifier;
    ::close(m_wakeFd);
}

void FetchRunner::workLoop()
{
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
            if (m_stopping)
                break;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        // Runs with the mutex released: the request locks it again itself, and the owner can go on
        // posting meanwhile.
        request();
    }
    // The statement goes on the thread it ran on.
    m_cursor.reset();
}

FetchRunner::Token FetchRunner::post(std::function<bool(Job&)> work)
{
    const Token token = ++m_lastToken;
    if (m_pending++ == 0)
        emit busyChanged(true);
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back([this, token, work = std::move(work)] {
            Job job(*this, token);
            {
                // cancel() reaches the job through this pointer under the same mutex; it is
                // cleared below before the job goes out of scope, so cancel() never sees a dead
                // one.
                const std::lock_guard running(m_mutex);
                m_running = &job;
            }
            bool atEnd = false;
            std::exception_ptr error;
            const quint64 reconnections = BackendDatabase::reconnectionsOnThisThread();
            try {
                if (job.cancelled())
                    throw CancelledError();
                atEnd = work(job);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard running(m_mutex);
                m_running = nullptr;
            }
            // The count is per thread and only compared, so a change means that this request's own
            // work reconnected.
            const bool reconnected = BackendDatabase::reconnectionsOnThisThread() != reconnections;
            answer([this, token, atEnd, error, reconnected] {
                if (reconnected)
                    emit this->reconnected(token);
                // Counted down before the closing signal, so a receiver of finished() or failed()
                // already finds busy() false if this was the last request.
                answered();
                if (error)
                    emit failed(token, error);
                else
                    emit finished(token, atEnd);
            });
        });
    }
    m_wake.notify_one();
    return token;
}

void FetchRunner::answer(std::function<void()> emitter)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(emitter));
        // Only the first answer since the queue was found empty writes to the eventfd: of three
        // queued before the owner wakes, the second and third find the flag set and skip it.
        wake = !std::exchange(m_answersPosted, true);
    }
    if (wake) {
        const quint64 one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void FetchRunner::deliverAnswers()
{
    // One at a time: a receiver that runs a modal box lets a later wake-up
    // in, which then goes on in order.
    for (;;) {
        std::function<void()> emitter;
        {
            const std::lock_guard lock(m_mutex);
            if (m_answers.empty()) {
                // Cleared under the lock that found the queue empty, so the next answer is sure to
                // write a new wake-up.
                m_answersPosted = false;
                break;
            }
            emitter = std::move(m_answers.front());
            m_answers.pop_front();
        }
        emitter();
    }
    emit answersDelivered();
}

void FetchRunner::answered()
{
    if (--m_pending == 0)
        emit busyChanged(false);
}

FetchRunner::Token FetchRunner::execute(Database* database, const BoundStatement& statement, int firstRows,
                                        Budget budget)
{
    m_database = database;
    return post([this, database, statement, firstRows, budget](Job& job) {
        m_cursor.reset();
        if (!database->connected())
            database->open();
        m_cursor = database->execute(statement);
        m_columnCount = int(m_cursor->columns().size());
        job.announceOpened(m_cursor->columns());
        return fetchRows(job, firstRows, budget);
    });
}

FetchRunner::Token FetchRunner::fetch(int rows, Budget budget)
{
    return post([this, rows, budget](Job& job) { return fetchRows(job, rows, budget); });
}

FetchRunner::Token FetchRunner::run(std::function<bool(Job&)> job)
{
    return post(std::move(job));
}

void FetchRunner::release()
{
    {
        // Bypasses post(): there is no token, no answer and no change to busy(), but the drop
        // still waits its turn behind earlier requests.
        const std::lock_guard lock(m_mutex);
        m_requests.push_back([this] { m_cursor.reset(); });
    }
    m_wake.notify_one();
}

void FetchRunner::cancel()
{
    // Tokens only grow, so one number covers all requests so far: if the last was 7, a queued 6 is
    // cancelled and a later 8 runs.
    m_cancelledThrough = m_lastToken;
    {
        const std::lock_guard lock(m_mutex);
        if (m_running)
            m_running->m_stop = true;
    }
    if (m_pending > 0)
        if (Database* db = m_database.load())
            db->cancel();
}

bool FetchRunner::fetchRows(Job& job, int rows, const Budget& budget)
{
    const int blockRows = m_blockRows;
    int want = blockRows;
    qsizetype spent = 0;
    int got = 0;
    while (rows < 0 || got < rows) {
        // Also reached when an earlier request used up the statement; the fetch then ends at once,
        // at the end of the data.
        if (!m_cursor)
            return true;
        if (job.cancelled())
            throw CancelledError();
        if (spent >= budget.bytes) {
            if (!budget.countPast)
                return false;
            return countRows(job, rows < 0 ? -1 : qint64(rows) - got);
        }
        auto block = std::make_shared<RowBlock>(m_columnCount);
        const int n = m_cursor->fetch(*block, want);
        if (n <= 0) {
            // The statement is done: its handle goes here, on its thread.
            m_cursor.reset();
            return true;
        }
        block->squeeze();
        got += n;
        const qsizetype cost = block->memoryBytes() + qsizetype(n) * budget.perRow;
        // Compared by subtraction so that the sum cannot overflow, and capped at the budget: with
        // 1000 bytes, 900 spent and a block of 200, spent becomes 1000 and the next turn stops.
        spent = cost > budget.bytes - spent ? budget.bytes : spent + cost;
        // Near the end of the budget, blocks of about the rows it has room
        // for: a block of large values must not overshoot it by much.
        const qsizetype perRowCost = std::max<qsizetype>(1, cost / n);
        // With 180800 bytes left and 800 a row this asks for 227 rows. The lower bound keeps a
        // spent budget from asking for none.
        want = int(std::clamp<qsizetype>((budget.bytes - spent) / perRowCost + 1, 1, blockRows));
        job.announceRows(std::move(block));
    }
    return false;
}

bool FetchRunner::countRows(Job& job, qint64 rows)
{
    // One block, refilled: nothing is held.
    RowBlock block(m_columnCount);
    qint64 counted = 0;
    qint64 untold = 0;
    // With the default 1024 rows a block, that is one announcement per 65536 rows.
    const qint64 tellEvery = qint64(m_blockRows) * 64;
    try {
        while (rows < 0 || counted < rows) {
            if (!m_cursor)
                break;
            if (job.cancelled())
                throw CancelledError();
            block.reset(m_columnCount);
            const int n = m_cursor->fetch(block, m_blockRows);
            if (n <= 0) {
                m_cursor.reset();
                break;
            }
            counted += n;
            untold += n;
            // The exchange empties untold as it is announced, so no row is told twice.
            if (untold >= tellEvery)
                job.announceCounted(std::exchange(untold, 0));
        }
    } catch (...) {
        // The rows read so far are gone from the statement: they count.
        if (untold > 0)
            job.announceCounted(untold);
        throw;
    }
    if (untold > 0)
        job.announceCounted(untold);
    // True only if the statement ran out; stopping at the row limit leaves the cursor open for the
    // next request.
    return !m_cursor;
}

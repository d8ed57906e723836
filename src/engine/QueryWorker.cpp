/*
 * Hands one job at a time to a private thread and brings its outcome back to the thread that
 * started it. start() queues the job; its end sets m_done and m_error under m_mutex. wait() or
 * waitBlocking() then collects that result and clears m_busy, so a started job has to be collected
 * before the next start().
 */
#include "engine/QueryWorker.h"

#include <QThread>

QueryWorker::QueryWorker(QObject* parent) : QObject(parent)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("QueryWorker"));
    m_context = new QObject;
    // A functor invoked on m_context runs on the thread that object lives in, so this move is what
    // puts the jobs on the worker thread.
    m_context->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

QueryWorker::~QueryWorker()
{
    requestCancel();
    waitBlocking();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void QueryWorker::start(std::function<void()> job)
{
    Q_ASSERT(!m_busy);
    {
        const std::lock_guard lock(m_mutex);
        m_done = false;
        m_error = nullptr;
    }
    m_cancel = false;
    m_busy = true;
    QMetaObject::invokeMethod(
        m_context,
        [this, job = std::move(job)] {
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                m_done = true;
                m_error = error;
            }
            m_ended.notify_all();
            QMetaObject::invokeMethod(this, &QueryWorker::jobEnded, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool QueryWorker::jobDone() const
{
    const std::lock_guard lock(m_mutex);
    return m_done;
}

void QueryWorker::wait(QEventLoop::ProcessEventsFlags flags)
{
    if (!m_busy)
        return;
    // A jobEnded left queued by an earlier job can quit the loop too soon, so m_done decides and
    // the signal merely wakes.
    while (!jobDone()) {
        // jobEnded is queued to this thread: it cannot slip in between the
        // check and exec().
        QEventLoop loop;
        connect(this, &QueryWorker::jobEnded, &loop, &QEventLoop::quit);
        loop.exec(flags);
    }
    std::exception_ptr error;
    {
        const std::lock_guard lock(m_mutex);
        error = std::exchange(m_error, nullptr);
    }
    m_busy = false;
    if (error)
        std::rethrow_exception(error);
}

void QueryWorker::waitBlocking() noexcept
{
    if (!m_busy)
        return;
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_done; });
    m_error = nullptr;
    m_busy = false;
}

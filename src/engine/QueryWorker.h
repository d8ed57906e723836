#pragma once

#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

class QThread;

// A thread for one connection's database work, one job at a time. The
// thread that starts a job (the GUI thread) keeps running its events while
// it waits, so windows repaint; the job's exception is rethrown there.
class QueryWorker : public QObject {
    Q_OBJECT
public:
    explicit QueryWorker(QObject* parent = nullptr);
    // Waits for a running job, then ends the thread.
    ~QueryWorker() override;

    // Starts job on the worker thread and returns; one job at a time.
    void start(std::function<void()> job);
    // A job has been started and not yet collected by wait().
    bool busy() const { return m_busy; }
    bool jobDone() const;
    // Runs the calling thread's events (as flags allow) until the job has
    // ended, then rethrows what it threw. Returns at once when idle.
    void wait(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    // Waits without running events and drops the job's error.
    void waitBlocking() noexcept;

    // Asks the running job to stop at its next check.
    void requestCancel() { m_cancel = true; }
    bool cancelRequested() const { return m_cancel; }

signals:
    // A job has ended (emitted on the thread that started it).
    void jobEnded();

private:
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr; // lives on m_thread
    bool m_busy = false;
    std::atomic<bool> m_cancel = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::exception_ptr m_error;
};

#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Watches a running export from a thread of its own.
//
// SIGINT and SIGTERM ask the export to stop: the running statement is
// cancelled and the export ends between rows, or in the file's end, with
// CancelledError, so that the output file is dropped as after any failure;
// a stop once the file is in place changes nothing (ExportRowLoop::run). A
// second signal ends the process at once.
//
// A database that gives nothing for a second (a lock held by another
// connection, a slow statement) is announced on stderr when that is a
// terminal. With a timeout, a database still silent well past it (a server
// that stopped answering, which no statement timeout reaches) is given up
// on: the process ends with giveUpExitCode.
class ExportWatch {
public:
    // Blocks SIGINT and SIGTERM in this thread and so in every thread
    // started later: construct it before any other thread.
    explicit ExportWatch(int giveUpExitCode);
    ~ExportWatch();
    ExportWatch(const ExportWatch&) = delete;
    ExportWatch& operator=(const ExportWatch&) = delete;

    // Runs on the watching thread: it must be safe from any thread.
    void setCancel(std::function<void()> cancel);
    // Seconds of silence before giving up; 0: never.
    void setTimeout(int seconds);
    // The database answered; the silence is measured from the first call.
    void alive();
    // The signal that asked to stop, or 0.
    int stopSignal() const { return m_signal.load(); }
    // Throws CancelledError once a signal asked to stop.
    void throwIfStopped() const;

private:
    void run();
    void watch();
    void watchSilence();
    void cancel();

    int m_giveUpExitCode;
    int m_signalFd = -1;
    int m_wakeFds[2] = {-1, -1};
    std::atomic<int> m_signal{0};
    std::atomic<int> m_timeout{0};
    // Milliseconds on the monotonic clock; 0 while nothing is watched.
    std::atomic<long long> m_lastAnswer{0};
    bool m_announced = false;
    bool m_cancelledForTimeout = false;
    std::mutex m_cancelMutex;
    std::function<void()> m_cancel;
    std::thread m_thread;
};

/*
 * Runs a thread that waits on a signal descriptor and a wake pipe, and between events measures how
 * long the database has been silent. The exporting thread reports answers through alive() and asks
 * throwIfStopped() between rows; the two sides share atomics, and a mutex guards the cancel
 * callback. A stop request is recorded first and then cancels the statement, so the exporting
 * thread can tell a cancelled statement from a failed one.
 */
#include "export/cli/ExportWatch.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "export/cli/ConsoleUi.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Announced after this much silence.
constexpr long long kAnnounceMs = 1000;
// Past the timeout: first a cancel, then the end.
constexpr long long kCancelGraceMs = 5000;
// Both graces count from the timeout: with 30 seconds the cancel comes at 35 and the end at 40.
constexpr long long kGiveUpGraceMs = 10000;

} // namespace

ExportWatch::ExportWatch(int giveUpExitCode) : m_giveUpExitCode(giveUpExitCode)
{
    // Blocked before the descriptor is made: an unblocked signal would take its default action
    // instead of waiting to be read. The thread started below inherits the mask.
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (::pipe2(m_wakeFds, O_CLOEXEC) != 0)
        m_wakeFds[0] = m_wakeFds[1] = -1;
    // Started last, since run() uses both descriptors at once.
    m_thread = std::thread([this] { run(); });
}

ExportWatch::~ExportWatch()
{
    if (m_wakeFds[1] >= 0) {
        // The value does not matter; a readable pipe is what ends watch().
        const char byte = 0;
        while (::write(m_wakeFds[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // The descriptors may be closed only after this, as the thread still polls them.
    m_thread.join();
    for (const int fd : {m_signalFd, m_wakeFds[0], m_wakeFds[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ExportWatch::setCancel(std::function<void()> cancel)
{
    const std::lock_guard lock(m_cancelMutex);
    m_cancel = std::move(cancel);
}

void ExportWatch::setTimeout(int seconds)
{
    m_timeout.store(seconds);
}

void ExportWatch::alive()
{
    m_lastAnswer.store(nowMs(), std::memory_order_relaxed);
}

void ExportWatch::throwIfStopped() const
{
    if (stopSignal() != 0)
        throw CancelledError();
}

void ExportWatch::cancel()
{
    // Held during the call, so setCancel() cannot replace a callback that is running. The callback
    // itself must not call setCancel(), which would deadlock.
    const std::lock_guard lock(m_cancelMutex);
    if (m_cancel)
        m_cancel();
}

void ExportWatch::run()
{
    // Nothing may escape a thread; out of memory, it watches no more.
    try {
        watch();
    } catch (...) {
    }
}

void ExportWatch::watch()
{
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    for (;;) {
        // The 250 ms limit makes the silence check run even when no signal arrives.
        const int n = ::poll(fds, 2, 250);
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0)
            return;
        if (n > 0 && (fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(m_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                const int sig = int(info.ssi_signo);
                // exchange() returns the previous signal: 0 the first time, nonzero when a stop
                // was already asked for.
                if (m_signal.exchange(sig) != 0) {
                    // Asked twice: the default action (or the handler that
                    // removes named temporary files) ends the process.
                    sigset_t one;
                    sigemptyset(&one);
                    sigaddset(&one, sig);
                    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
                    ::raise(sig);
                }
                cancel();
            }
        }
        watchSilence();
    }
}

void ExportWatch::watchSilence()
{
    const long long last = m_lastAnswer.load(std::memory_order_relaxed);
    // Before the first alive() there is nothing to measure, and after a signal the cancel has
    // already been sent.
    if (last == 0 || m_signal.load() != 0)
        return;
    const long long silent = nowMs() - last;
    if (silent < kAnnounceMs) {
        // An answer rearms both steps for the next silence.
        m_announced = false;
        m_cancelledForTimeout = false;
        return;
    }
    if (!m_announced && ::isatty(STDERR_FILENO) == 1) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: waiting for the database (a lock held by another "
                                            "connection, or a slow statement); Ctrl+C stops"));
    }
    // Set without a terminal too, so that one silence is handled once.
    m_announced = true;
    const long long timeoutMs = 1000LL * m_timeout.load();
    if (timeoutMs <= 0)
        return;
    if (!m_cancelledForTimeout && silent >= timeoutMs + kCancelGraceMs) {
        m_cancelledForTimeout = true;
        cancel();
    }
    if (silent >= timeoutMs + kGiveUpGraceMs) {
        ConsoleUi::printLine(
            QStringLiteral("qtool-export: no answer from the database for %1 seconds").arg(silent / 1000));
        // _Exit() runs no destructors, so the temporary files have to be removed by hand. The
        // exporting thread may be stuck in a call and could not unwind.
        AtomicFile::removeTemporaryFiles();
        std::_Exit(m_giveUpExitCode);
    }
}

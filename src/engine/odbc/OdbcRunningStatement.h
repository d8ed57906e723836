#pragma once

#include <sql.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class OdbcHandle;

// The statement a connection is running or fetching, so that another thread
// can cancel it. The working thread enters before its driver calls and
// leaves after them, before the handle can be freed: SQLCancel under the
// lock never meets a freed handle.
//
// SQLCancel goes from a thread of its own: a driver that waits for a server
// that does not answer holds that thread (and the working thread at its
// next enter or leave), never the one that asked to cancel.
class OdbcRunningStatement {
public:
    // Marks stmt as running; a request left from an earlier call is dropped.
    void enter(SQLHSTMT stmt);
    void leave() noexcept;
    // SQLCancel on the running statement (again only a second later); the
    // request stays until leave(), so a call that the driver did not
    // interrupt fails at the next check. Returns at once.
    void cancel() noexcept;
    bool cancelled() const;
    // Throws CancelledError, with stmt's diagnostics, when cancelled.
    void checkCancelled(const OdbcHandle& stmt) const;

    // enter() and leave() for a scope.
    class Scope {
    public:
        Scope(OdbcRunningStatement* running, SQLHSTMT stmt) : m_running(running)
        {
            if (m_running)
                m_running->enter(stmt);
        }
        ~Scope()
        {
            if (m_running)
                m_running->leave();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OdbcRunningStatement* m_running;
    };

private:
    struct State {
        std::mutex mutex;
        SQLHSTMT stmt = nullptr; // under mutex
        std::atomic<bool> cancelled{false};
        std::chrono::steady_clock::time_point lastCancel; // under mutex
        // A cancel thread has not yet taken the statement.
        std::atomic<bool> pending{false};
        // Counts enter(): a late cancel thread leaves the next statement be.
        std::atomic<unsigned> generation{0};
    };
    // Shared with the cancel threads, which may outlive this object.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

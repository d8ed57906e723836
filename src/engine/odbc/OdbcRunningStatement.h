#pragma once

#include <sql.h>

#include <mutex>

class OdbcHandle;

// The statement a connection is running or fetching, so that another thread
// can cancel it. The working thread enters before its driver calls and
// leaves after them, before the handle can be freed: SQLCancel under the
// lock never meets a freed handle.
class OdbcRunningStatement {
public:
    // Marks stmt as running; a request left from an earlier call is dropped.
    void enter(SQLHSTMT stmt);
    void leave() noexcept;
    // SQLCancel on the running statement; the request stays until leave(),
    // so a call that the driver did not interrupt fails at the next check.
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
    mutable std::mutex m_mutex;
    SQLHSTMT m_stmt = nullptr;
    bool m_cancelled = false;
};

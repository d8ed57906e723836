#pragma once

#include <sql.h>

#include <mutex>

// The statement a connection is executing or fetching right now, for
// cancel() from another thread: SQLCancel reaches it only while it runs,
// never after its handle is gone.
class OdbcRunningStatement {
public:
    // Marks statement as running for the scope's life.
    class Scope {
    public:
        Scope(OdbcRunningStatement* running, SQLHSTMT statement);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        OdbcRunningStatement* m_running;
    };

    void cancel() noexcept;
    // Whether cancel() reached the statement that ran last; clears it.
    bool takeCancelled() noexcept;

private:
    std::mutex m_lock;
    SQLHSTMT m_statement = SQL_NULL_HANDLE;
    bool m_cancelled = false;
};

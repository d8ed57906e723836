/*
 * Lets one thread cancel a statement that another is running; a mutex guards the handle and the
 * flag.
 */
#include "engine/odbc/OdbcRunningStatement.h"

OdbcRunningStatement::Scope::Scope(OdbcRunningStatement* running, SQLHSTMT statement) : m_running(running)
{
    if (!m_running)
        return;
    const std::lock_guard lock(m_running->m_lock);
    m_running->m_statement = statement;
    m_running->m_cancelled = false;
}

OdbcRunningStatement::Scope::~Scope()
{
    if (!m_running)
        return;
    const std::lock_guard lock(m_running->m_lock);
    // m_cancelled stays set, so takeCancelled() still works after the scope ends.
    m_running->m_statement = SQL_NULL_HANDLE;
}

void OdbcRunningStatement::cancel() noexcept
{
    const std::lock_guard lock(m_lock);
    if (m_statement == SQL_NULL_HANDLE)
        return;
    m_cancelled = true;
    // Holding the lock makes ~Scope() wait, so the handle stays published during this call.
    SQLCancel(m_statement);
}

bool OdbcRunningStatement::takeCancelled() noexcept
{
    const std::lock_guard lock(m_lock);
    const bool cancelled = m_cancelled;
    m_cancelled = false;
    return cancelled;
}

#include "engine/odbc/OdbcRunningStatement.h"

#include "common/AppError.h"
#include "engine/odbc/OdbcHandle.h"

void OdbcRunningStatement::enter(SQLHSTMT stmt)
{
    const std::lock_guard lock(m_mutex);
    m_stmt = stmt;
    m_cancelled = false;
}

void OdbcRunningStatement::leave() noexcept
{
    const std::lock_guard lock(m_mutex);
    m_stmt = nullptr;
    m_cancelled = false;
}

void OdbcRunningStatement::cancel() noexcept
{
    const std::lock_guard lock(m_mutex);
    if (!m_stmt)
        return;
    m_cancelled = true;
    SQLCancel(m_stmt);
}

bool OdbcRunningStatement::cancelled() const
{
    const std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void OdbcRunningStatement::checkCancelled(const OdbcHandle& stmt) const
{
    if (!cancelled())
        return;
    const EngineError diagnostics = stmt.error(QString());
    throw CancelledError(diagnostics.sqlState(), diagnostics.nativeCode());
}

#include "engine/odbc/OdbcRunningStatement.h"

#include "common/AppError.h"
#include "engine/odbc/OdbcHandle.h"

#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kCancelAgainAfter{1000};

} // namespace

void OdbcRunningStatement::enter(SQLHSTMT stmt)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stmt = stmt;
    m_state->cancelled = false;
    ++m_state->generation;
}

void OdbcRunningStatement::leave() noexcept
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stmt = nullptr;
    m_state->cancelled = false;
}

void OdbcRunningStatement::cancel() noexcept
{
    // One request on its way is enough.
    if (m_state->pending.exchange(true))
        return;
    try {
        std::thread([state = m_state, generation = m_state->generation.load()] {
            {
                const std::lock_guard lock(state->mutex);
                state->pending = false;
                // Not again at once: a second SQLCancel can meet the driver
                // while it gathers the first one's diagnostics, which
                // FreeTDS does not survive. One asked for later (the driver
                // may have taken the first before the statement was sent)
                // goes.
                const auto now = std::chrono::steady_clock::now();
                if (state->stmt && state->generation == generation
                    && (!state->cancelled || now - state->lastCancel >= kCancelAgainAfter)) {
                    state->cancelled = true;
                    state->lastCancel = now;
                    SQLCancel(state->stmt);
                }
            }
        }).detach();
    } catch (...) {
        m_state->pending = false; // no thread to be had: the statement runs on
    }
}

bool OdbcRunningStatement::cancelled() const
{
    return m_state->cancelled;
}

void OdbcRunningStatement::checkCancelled(const OdbcHandle& stmt) const
{
    if (!cancelled())
        return;
    const EngineError diagnostics = stmt.error(QString());
    throw CancelledError(diagnostics.sqlState(), diagnostics.nativeCode());
}

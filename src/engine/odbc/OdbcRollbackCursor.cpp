/*
 * Wraps another cursor so that its transaction ends in a rollback, whether the cursor is destroyed
 * or a fetch throws. Both paths meet in finish(), which runs its work once, since the emptied
 * m_inner marks it as done. The rollback then replays the connection's sessionReset batch, if it
 * has one.
 */
#include "engine/odbc/OdbcRollbackCursor.h"

#include <sqlext.h>

// The columns are copied from m_inner, as inner is already moved from, and stay readable after
// finish() drops the cursor.
OdbcRollbackCursor::OdbcRollbackCursor(std::unique_ptr<Cursor> inner, std::shared_ptr<OdbcConnection> connection)
    : m_connection(std::move(connection))
    , m_inner(std::move(inner))
    , m_columns(m_inner->columns())
{
}

OdbcRollbackCursor::~OdbcRollbackCursor()
{
    finish();
}

int OdbcRollbackCursor::fetch(RowBlock& block, int maxRows)
{
    if (!m_inner)
        return 0;
    try {
        return m_inner->fetch(block, maxRows);
    } catch (...) {
        finish();
        throw;
    }
}

void OdbcRollbackCursor::finish() noexcept
{
    if (!m_inner)
        return;
    // The statement first: a driver cannot end a transaction while a
    // result is still pending on the connection.
    m_inner.reset();
    rollback(*m_connection);
}

void OdbcRollbackCursor::rollback(SQLHDBC connection) noexcept
{
    SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
}

void OdbcRollbackCursor::rollback(OdbcConnection& connection) noexcept
{
    SQLHDBC dbc = connection.dbc.get();
    rollback(dbc);
    const QString& reset = connection.sessionReset;
    if (reset.isEmpty())
        return;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return;
    SQLRETURN rc = SQLExecDirectW(stmt, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(reset.utf16())),
                                  SQLINTEGER(reset.size()));
    // SQL_NO_DATA is no failure: a statement may touch no rows, and SQLMoreResults ends with it.
    bool failed = !SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA;
    while (SQL_SUCCEEDED(rc)) {
        rc = SQLMoreResults(stmt);
        failed = failed || (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // Whatever the driver left open goes too.
    if (failed)
        rollback(dbc);
}

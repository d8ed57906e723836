#include "engine/odbc/OdbcRollbackCursor.h"

#include <sqlext.h>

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
    rollback(m_connection->dbc.get());
}

void OdbcRollbackCursor::rollback(SQLHDBC connection) noexcept
{
    SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK);
}

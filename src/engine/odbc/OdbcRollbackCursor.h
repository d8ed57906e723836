#pragma once

#include "engine/Cursor.h"
#include "engine/odbc/OdbcHandle.h"

#include <sql.h>

#include <memory>

// A cursor whose statement ran in a transaction that nobody may commit:
// closing it (destroying it, at the end of the data or on a fetch error)
// frees the statement and then rolls the connection's transaction back.
class OdbcRollbackCursor : public Cursor {
public:
    // Keeps connection open while it lives.
    OdbcRollbackCursor(std::unique_ptr<Cursor> inner, std::shared_ptr<OdbcConnection> connection);
    ~OdbcRollbackCursor() override;

    OdbcRollbackCursor(const OdbcRollbackCursor&) = delete;
    OdbcRollbackCursor& operator=(const OdbcRollbackCursor&) = delete;

    const QList<ColumnInfo>& columns() const override { return m_columns; }
    int fetch(RowBlock& block, int maxRows) override;

    // Rolls back the connection's transaction; never throws (a failure
    // leaves it to the server, which rolls back at disconnect).
    static void rollback(SQLHDBC connection) noexcept;
    // The same, and on a connection with a sessionReset, also what outlives
    // a rollback there (PostgreSQL: session advisory locks, cursors kept
    // open, LISTENs, cached plans and sequence values, temporary objects).
    static void rollback(OdbcConnection& connection) noexcept;

private:
    void finish() noexcept;

    // Declared first: the inner statement goes before its connection.
    std::shared_ptr<OdbcConnection> m_connection;
    std::unique_ptr<Cursor> m_inner;
    QList<ColumnInfo> m_columns;
};

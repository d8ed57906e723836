#pragma once

#include "engine/Cursor.h"

#include <sql.h>

#include <memory>

// A cursor whose statement ran in a transaction that nobody may commit:
// closing it (destroying it, at the end of the data or on a fetch error)
// frees the statement and then rolls the connection's transaction back.
class OdbcRollbackCursor : public Cursor {
public:
    // connection must outlive this cursor.
    OdbcRollbackCursor(std::unique_ptr<Cursor> inner, SQLHDBC connection);
    ~OdbcRollbackCursor() override;

    OdbcRollbackCursor(const OdbcRollbackCursor&) = delete;
    OdbcRollbackCursor& operator=(const OdbcRollbackCursor&) = delete;

    const QList<ColumnInfo>& columns() const override { return m_columns; }
    int fetch(RowBlock& block, int maxRows) override;

    // Rolls back the connection's transaction; never throws (a failure
    // leaves it to the server, which rolls back at disconnect).
    static void rollback(SQLHDBC connection) noexcept;

private:
    void finish() noexcept;

    std::unique_ptr<Cursor> m_inner;
    SQLHDBC m_connection;
    QList<ColumnInfo> m_columns;
};

#pragma once

#include "engine/Cursor.h"
#include "engine/sqlite/SqliteColumnType.h"
#include "engine/sqlite/SqliteHandles.h"

#include <memory>
#include <vector>

class SqliteDatabase;

// A result read from a native SQLite statement that has taken its first
// step. Ends the statement (and its read-only transaction) at the end of
// the data, on an error or when destroyed. It owns its statement; a
// cursor whose database was closed or destroyed meanwhile knows it, fails
// to fetch and only finalizes.
class SqliteCursor : public Cursor {
public:
    // Takes the statement; hasRow: the first step gave a row.
    SqliteCursor(SqliteDatabase& database, SqliteStatementHandle statement, bool hasRow);
    ~SqliteCursor() override;

    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    const QList<ColumnInfo>& columns() const override { return m_columns; }
    int fetch(RowBlock& block, int maxRows) override;

private:
    void appendCell(RowBlock& block, int column);
    // The value as its storage class holds it: integer, text (a double in
    // its shortest exact form) or bytes.
    void appendStored(RowBlock& block, sqlite3_value* value, int storage);
    void appendText(RowBlock& block, sqlite3_value* value, int storage);
    void finish() noexcept;

    // Open while the database's connection is (see SqliteDatabase::openToken).
    bool databaseOpen() const { return !m_databaseOpen.expired(); }

    SqliteDatabase& m_database;
    std::weak_ptr<void> m_databaseOpen;
    SqliteStatementHandle m_statement;
    sqlite3_stmt* m_stmt; // m_statement's, for the reads
    bool m_hasRow;
    QList<ColumnInfo> m_columns;
    std::vector<SqliteColumnType> m_types;
    SqliteColumnType::DateMemo m_lastDate;
};

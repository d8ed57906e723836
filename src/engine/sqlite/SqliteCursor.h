#pragma once

#include "engine/Cursor.h"
#include "engine/sqlite/SqliteColumnType.h"

#include <vector>

struct sqlite3_stmt;
class SqliteDatabase;

// A result read from a native SQLite statement that has taken its first
// step. Ends the statement (and its read-only transaction) at the end of
// the data, on an error or when destroyed.
class SqliteCursor : public Cursor {
public:
    // Takes the statement; hasRow: the first step gave a row. database must
    // outlive this cursor.
    SqliteCursor(SqliteDatabase& database, sqlite3_stmt* statement, bool hasRow);
    ~SqliteCursor() override;

    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    const QList<ColumnInfo>& columns() const override { return m_columns; }
    int fetch(RowBlock& block, int maxRows) override;

private:
    void appendCell(RowBlock& block, int column);
    // The value as its storage class holds it: integer, text (a double in
    // its shortest exact form) or bytes.
    void appendStored(RowBlock& block, int column, int storage);
    void appendText(RowBlock& block, int column);
    void finish() noexcept;

    SqliteDatabase& m_database;
    sqlite3_stmt* m_stmt;
    bool m_hasRow;
    QList<ColumnInfo> m_columns;
    std::vector<SqliteColumnType> m_types;
    std::vector<char16_t> m_scratch;
};

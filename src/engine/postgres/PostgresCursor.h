#pragma once

#include "engine/Cursor.h"
#include "engine/postgres/PostgresColumnType.h"
#include "engine/postgres/PostgresConnection.h"

#include <QByteArray>

#include <memory>
#include <vector>

// The rows of a statement running on a PostgreSQL connection, read one
// result per row (single-row mode) as the caller asks for them: memory
// stays flat and the first rows are there at once. Holds the connection
// busy until the rows are read; destroying it earlier stops the statement.
//
// With copy, the rows come as the lines of COPY (query) TO STDOUT instead:
// the same texts of the types' output functions, tab-separated, with
// backslash escapes and NULL as \N, which are undone here.
//
// Values come in the server's text form. A date or time the field cannot
// hold ('infinity', '-infinity', BC years, years past 9999, 24:00:00) is
// kept as the server's own text in that row, never as another date.
class PostgresCursor : public Cursor {
public:
    // first: the statement's first result with columns (a row, or the
    // end of an empty result set); with copy, the statement's description.
    PostgresCursor(std::shared_ptr<PostgresConnection> connection, PgResult first, bool copy = false);
    ~PostgresCursor() override;

    PostgresCursor(const PostgresCursor&) = delete;
    PostgresCursor& operator=(const PostgresCursor&) = delete;

    const QList<ColumnInfo>& columns() const override { return m_columns; }
    int fetch(RowBlock& block, int maxRows) override;

private:
    // Reads the results after this result set; throws the first error.
    void finish();
    int fetchCopy(RowBlock& block, int maxRows);
    // Appends the cells of one COPY line (its newline cut off).
    void appendLine(RowBlock& block, const char* p, const char* end);

    std::shared_ptr<PostgresConnection> m_connection;
    QList<ColumnInfo> m_columns;
    std::vector<PostgresColumnType> m_types;
    PgResult m_result; // rows not yet handed out
    int m_row = 0;
    bool m_done = false;
    bool m_copy = false;
    QByteArray m_unescaped; // reused for the values that hold escapes
};

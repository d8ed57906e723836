#pragma once

#include "engine/Cursor.h"
#include "engine/odbc/OdbcColumnType.h"
#include "engine/odbc/OdbcHandle.h"

class OdbcRunningStatement;

#include <vector>

// A result read from an executed ODBC statement. Columns are bound
// column-wise and fetched a rowset at a time. A value longer than its bound
// buffer is read again in full with SQLGetData when the driver allows that
// within a rowset; otherwise, when the result has long columns, rows are
// fetched one at a time and the long columns (and those after them) are read
// with SQLGetData.
class OdbcCursor : public Cursor {
public:
    // getDataExtensions: the driver's SQL_GETDATA_EXTENSIONS bits. Fetches
    // register with running, when given, so that the connection can cancel
    // them.
    OdbcCursor(OdbcHandle statement, SQLUINTEGER getDataExtensions, int rowsetSize = 512,
               OdbcRunningStatement* running = nullptr);

    const QList<ColumnInfo>& columns() const override { return m_columns; }
    int fetch(RowBlock& block, int maxRows) override;

    // The rowset size in use (1 in row-at-a-time mode).

private:
    struct Column {
        OdbcColumnType type;
        bool bound = false;
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
    };

    bool fetchRowset();
    void appendRow(RowBlock& block, int row);
    void appendBound(RowBlock& block, int column, int row);
    // Reads a whole cell with SQLGetData and appends it.
    void appendFetched(RowBlock& block, int column);
    [[noreturn]] void fail(const char* what) const;

    OdbcHandle m_stmt;
    OdbcRunningStatement* m_running = nullptr;
    QList<ColumnInfo> m_columns;
    std::vector<Column> m_cols;
    int m_rowsetSize = 1;
    SQLULEN m_fetched = 0;
    std::vector<SQLUSMALLINT> m_status;
    int m_next = 0;
    bool m_done = false;
    std::vector<char> m_scratch;
};

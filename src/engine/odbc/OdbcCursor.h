#pragma once

#include "engine/Cursor.h"
#include "engine/odbc/OdbcColumnType.h"
#include "engine/odbc/OdbcHandle.h"

#include "engine/odbc/OdbcRunningStatement.h"

#include <memory>
#include <optional>
#include <vector>

// A result read from an executed ODBC statement. Columns are bound
// column-wise and fetched a rowset at a time. A value longer than its bound
// buffer is read again in full with SQLGetData when the driver allows that
// within a rowset; otherwise, when the result has long columns, rows are
// fetched one at a time and the long columns (and those after them) are read
// with SQLGetData.
class OdbcCursor : public Cursor {
public:
    // getDataExtensions: the driver's SQL_GETDATA_EXTENSIONS bits. The
    // cursor keeps connection open while it lives. Fetches register with
    // running (which shares its state with the connection's), when given,
    // so that the connection can cancel them.
    OdbcCursor(std::shared_ptr<OdbcConnection> connection, OdbcHandle statement, SQLUINTEGER getDataExtensions,
               int rowsetSize = 512, const OdbcRunningStatement* running = nullptr);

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

    // Declared first: the statement goes before its connection.
    std::shared_ptr<OdbcConnection> m_connection;
    OdbcHandle m_stmt;
    std::optional<OdbcRunningStatement> m_registry;
    OdbcRunningStatement* m_running = nullptr; // m_registry's, when there is one
    QList<ColumnInfo> m_columns;
    std::vector<Column> m_cols;
    int m_rowsetSize = 1;
    SQLULEN m_fetched = 0;
    std::vector<SQLUSMALLINT> m_status;
    int m_next = 0;
    bool m_done = false;
    std::vector<char> m_scratch;
};

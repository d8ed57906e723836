#pragma once

#include "engine/BoundStatement.h"
#include "engine/ColumnInfo.h"
#include "engine/DatabaseKind.h"
#include "engine/FieldType.h"
#include "engine/ParameterValues.h"
#include "engine/ResultSet.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class Cursor;
class Database;
class EngineError;
class RowBlock;
class Session;

// A result query (MainData) on the calling thread. Holds no connection of
// its own: it finds its database by name in the session when it opens.
//
// Rows are fetched lazily in blocks into its result set. The cursor moves
// over the fetched rows; moving past them fetches more. recordCount()
// fetches the whole result.
//
// Every call runs the driver in the caller's thread: the window's exports
// use it on the connection's worker over a result the window has already
// begun (adopt()). qtool-export reads its statement's cursor itself.
class Query : public QObject {
    Q_OBJECT
public:
    Query(Session& session, QString databaseName, QObject* parent = nullptr);
    ~Query() override;

    // Used as the prefix of engine errors: "MainData: ...".
    QString name() const { return objectName(); }

    // What open() sends for sql to a database of kind, checked before
    // anything runs: a value in values for every parameter (see
    // ParameterScan), and some text; each parameter is bound to its value.
    // Throws EngineError named after the query, naming the first
    // parameter without a value.
    static BoundStatement statementFor(const QString& queryName, const QString& sql, DatabaseKind kind,
                                       const ParameterValues& values);
    // The same check with no values given.
    static void checkStatement(const QString& queryName, const QString& sql)
    {
        (void)statementFor(queryName, sql, DatabaseKind::Other, {});
    }
    // An engine error as the query reports it: named after the query, but
    // for the one message that stands alone; a cancel stays a cancel.
    [[noreturn]] static void throwNamed(const QString& queryName, const EngineError& error);

    QString sql() const { return m_sql; }
    void setSql(const QString& sql); // closes nothing; call close() first
    // The values of the statement's parameters; a new text keeps them.
    void setParameterValues(const ParameterValues& values) { m_values = values; }
    const ParameterValues& parameterValues() const { return m_values; }

    // Fails for a parameter in the text (see ParameterScan) that has no
    // value. Then runs the statement, its parameters bound to their values;
    // the cursor stands on the first row. On error the query stays closed.
    void open();
    void close() noexcept;
    bool isActive() const;

    // Takes over a result begun elsewhere: its columns, the blocks fetched
    // so far and the statement still running (null when all rows came).
    // The cursor stands on the first row.
    void adopt(const QList<ColumnInfo>& columns, const std::vector<std::shared_ptr<const RowBlock>>& blocks,
               std::shared_ptr<Cursor> cursor);
    // Gives the running statement back (null when it has ended).
    std::shared_ptr<Cursor> releaseCursor();

    // Told of every result opened and every block fetched, on this thread.
    struct Listener {
        std::function<void(const QList<ColumnInfo>&)> opened;
        std::function<void(const std::shared_ptr<const RowBlock>&)> fetched;
    };
    void setListener(Listener listener) { m_listener = std::move(listener); }

    // Throw "Cannot perform this operation on a closed dataset" when closed.
    bool isEmpty();
    int recordCount(); // fetches every row
    int fieldCount() const;
    const QList<ColumnInfo>& columns() const;

    // Moves the cursor to row (from 0), fetching up to it; past the last
    // row eof() turns true. For a reader that took the rows block by block
    // (the exports) and leaves the cursor where it stopped.
    void seek(int row);
    bool eof() const;
    int recNo() const; // 0-based row of the cursor, -1 when closed/empty

    // Random access to the rows fetched so far.
    int fetchedRowCount() const;
    bool allFetched() const;
    // Fetches the next block of the statement into the rows and returns it;
    // null at the end.
    std::shared_ptr<const RowBlock> fetchNextBlock();
    bool cellIsNull(int row, int column) const;
    QString cellText(int row, int column) const;
    const ResultSet& rows() const { return m_rows; }

    // Rows per block fetched from the database (default 1024).
    void setBlockRows(int rows) { m_blockRows = rows > 0 ? rows : 1; }
    // Bytes held by the row cache.
    qsizetype cacheBytes() const;

signals:
    void opened();
    void closed();
    // Rows [first, last] were fetched.
    void rowsFetched(int first, int last);

private:
    void requireActive() const;
    bool ensureRow(int row);
    int fetchBlock();
    std::shared_ptr<const RowBlock> m_lastFetched;
    const RowBlock& cell(int row, int column, int& rowInBlock) const;

    Session& m_session;
    QString m_databaseName;
    QString m_sql;
    ParameterValues m_values;
    std::shared_ptr<Cursor> m_cursor;
    ResultSet m_rows;
    int m_row = -1;
    bool m_eof = true;
    int m_blockRows = 1024;
    Listener m_listener;
};

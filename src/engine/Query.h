#pragma once

#include "engine/ColumnInfo.h"
#include "engine/Field.h"
#include "engine/FieldType.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Cursor;
class Database;
class EngineError;
class QueryWorker;
class RowBlock;
class RowCache;
class Session;

// A result query (MainData). Holds no connection of its own: it finds its
// database by name in the session when it opens.
//
// Rows are fetched lazily in blocks into a compact row cache. The cursor
// moves over the cache; moving past the fetched rows fetches more.
// recordCount() fetches the whole result. In unidirectional mode only the
// current block is kept (streaming exports).
//
// With a worker, every driver call runs on the worker's thread: the calls
// here wait for it while the caller's events run, and the rows arrive as
// blocks on the query's own thread. Without one, they run in the caller.
class Query : public QObject {
    Q_OBJECT
public:
    Query(Session& session, QString databaseName, QObject* parent = nullptr);
    ~Query() override;

    // Used as the prefix of engine errors: "MainData: ...".
    QString name() const { return objectName(); }

    QString sql() const { return m_sql; }
    void setSql(const QString& sql); // closes nothing; call close() first

    void setUniDirectional(bool on) { m_uniDirectional = on; }
    bool uniDirectional() const { return m_uniDirectional; }

    // Fails for any parameter in the text (see ParameterScan), since none
    // gets a value. Then runs the statement; the cursor stands on the first
    // row. On error the query stays closed.
    void open();
    void close() noexcept;
    bool isActive() const;

    // Throw "Cannot perform this operation on a closed dataset" when closed.
    bool isEmpty();
    int recordCount(); // fetches every row
    int fieldCount() const;
    const QList<ColumnInfo>& columns() const;
    Field field(int index) const { return Field(*this, index); }

    void first();
    void next();
    bool eof() const;
    int recNo() const; // 0-based row of the cursor, -1 when closed/empty

    // Current-row values (see Field).
    bool isNull(int column) const;
    QString asString(int column) const;
    qint64 asInteger(int column) const;
    double asFloat(int column) const;
    std::optional<double> asExactFloat(int column) const;

    // Random access to the rows fetched so far, for the grid.
    int fetchedRowCount() const;
    bool allFetched() const;
    // Fetches up to maxRows more rows; returns how many arrived.
    int fetchMore(int maxRows);
    bool cellIsNull(int row, int column) const;
    QString cellText(int row, int column) const;

    // Detach / reattach the grid from cursor movement (the worksheet export
    // moves the cursor row by row without repainting).
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Raw bytes of a byte-typed cell (Bytes, VarBytes, Blob); empty
    // otherwise. asString() gives such cells decoded as CP950.
    QByteArray asBytes(int column) const;
    QByteArray cellBytes(int row, int column) const;
    // Appends the current row's value text in CP950 to out: the text
    // export's hot path (see CellText::appendCp950).
    void appendValueCp950(int column, QByteArray& out) const;

    // The thread for the database work; null (the default) runs it here.
    // The worker must outlive the query or be set back to null.
    void setWorker(QueryWorker* worker);
    // Which events run while a call waits for the worker (default all;
    // an export that takes no input excludes user input).
    void setWaitEvents(QEventLoop::ProcessEventsFlags flags) { m_waitFlags = flags; }
    QEventLoop::ProcessEventsFlags waitEvents() const { return m_waitFlags; }
    // Database work of this query is running on the worker.
    bool busy() const;
    // Fetches more rows (rows < 0: all) on the worker without waiting; the
    // rows come through rowsFetched, a failure through fetchFailed. Does
    // nothing, returning false, while busy or without a worker.
    bool fetchInBackground(int rows);
    // Waits for a background fetch to end.
    void settle();
    // Stops the running work (from this thread, while a call waits or a
    // background fetch runs): the waiting call throws CancelledError; a
    // cancelled background fetch ends quietly.
    void cancel();

    // Rows per block fetched from the database (default 1024).
    void setBlockRows(int rows) { m_blockRows = rows > 0 ? rows : 1; }
    // Bytes held by the row cache.
    qsizetype cacheBytes() const;

signals:
    void opened();
    void closed();
    // Rows [first, last] were added to the cache.
    void rowsFetched(int first, int last);
    // The cursor moved (not emitted while controls are disabled; one
    // emission follows enableControls()).
    void cursorMoved(int row);
    // Database work started or ended on the worker.
    void busyChanged(bool busy);
    // A background fetch failed; the rows so far stay.
    void fetchFailed(const QString& message);

private:
    void requireActive() const;
    bool ensureRow(int row);
    int fetchBlock();
    void moved();
    [[noreturn]] void rethrow(const EngineError& error) const;
    QString errorMessage(const EngineError& error) const;
    // Runs job on the worker and waits (or runs it here without one).
    void runJob(std::function<void()> job);
    // Fetches rows (< 0: all) through the worker; returns how many came.
    int runFetch(int rows);
    // On the worker: fetches, handing the blocks over as they fill.
    void fetchJob(int rows, int columns);
    void deliver(std::unique_ptr<RowBlock> block);
    // Adds the blocks handed over so far to the cache.
    void takeArrived();
    void startBackground(int rows);
    // Collects an ended background fetch; its error is kept for the next
    // fetch and, for the grid's fetches, signalled.
    void collectBackground();
    void onJobEnded();
    void waitForArrival();
    const RowBlock& cell(int row, int column, int& rowInBlock) const;

    Session& m_session;
    QString m_databaseName;
    QString m_sql;
    bool m_uniDirectional = false;
    std::unique_ptr<Cursor> m_cursor;
    std::unique_ptr<RowCache> m_cache;
    QList<ColumnInfo> m_columns;
    int m_row = -1;
    bool m_eof = true;
    bool m_active = false;
    int m_disableCount = 0;
    int m_blockRows = 1024;
    bool m_allFetched = false;

    QueryWorker* m_worker = nullptr;
    QEventLoop::ProcessEventsFlags m_waitFlags = QEventLoop::AllEvents;
    Database* m_db = nullptr; // the one running the statement
    bool m_background = false;
    bool m_reportFailure = false;
    bool m_walking = false; // waiting for rows in ensureRow()
    std::exception_ptr m_fetchError;
    // Set on the worker, read once its job has ended.
    std::atomic<bool> m_endReached = false;
    std::mutex m_arrivedMutex;
    std::vector<std::unique_ptr<RowBlock>> m_arrived;
    bool m_arrivalPosted = false;
};

#include "engine/Query.h"

#include "common/AppError.h"
#include "engine/CellText.h"
#include "engine/Cursor.h"
#include "engine/Database.h"
#include "engine/ParameterScan.h"
#include "engine/QueryWorker.h"
#include "engine/RowBlock.h"
#include "engine/RowCache.h"
#include "engine/Session.h"

#include <QLocale>
#include <QScopeGuard>

namespace {

const QString kNoCursor = QStringLiteral("Error creating cursor handle");

} // namespace

Query::Query(Session& session, QString databaseName, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_databaseName(std::move(databaseName))
{
}

Query::~Query()
{
    // No signals from a half-destroyed object.
    blockSignals(true);
    close();
}

void Query::setSql(const QString& sql)
{
    m_sql = sql;
}

void Query::rethrow(const EngineError& error) const
{
    // The one engine message that stands without the query's name.
    if (error.message() == kNoCursor)
        throw error;
    // A cancelled statement stays recognisable as one.
    if (dynamic_cast<const CancelledError*>(&error))
        throw CancelledError(error.sqlState(), error.nativeCode());
    throw EngineError(errorMessage(error), error.sqlState(), error.nativeCode(), error.position());
}

QString Query::errorMessage(const EngineError& error) const
{
    if (error.message() == kNoCursor || dynamic_cast<const CancelledError*>(&error))
        return error.message();
    return name() + QStringLiteral(": ") + error.message();
}

void Query::open()
{
    if (m_active)
        return;
    const QStringList params = ParameterScan::parameterNames(m_sql);
    if (!params.isEmpty())
        throw EngineError(name() + QStringLiteral(": No value for parameter '%1'").arg(params.first()));
    if (m_sql.trimmed().isEmpty())
        throw EngineError(name() + QStringLiteral(": No SQL statement available"));
    Database* db = m_session.findDatabase(m_databaseName);
    if (!db)
        throw EngineError(name() + QStringLiteral(": Unknown database '%1'").arg(m_databaseName));

    m_db = db;
    try {
        const QString text = ParameterScan::databaseText(m_sql);
        runJob([this, db, &text] {
            if (!db->connected())
                db->open();
            m_cursor = db->execute(text);
        });
        m_columns = m_cursor->columns();
    } catch (const CancelledError&) {
        close();
        throw;
    } catch (const EngineError& e) {
        close();
        rethrow(e);
    } catch (...) {
        close();
        throw;
    }
    m_cache = std::make_unique<RowCache>(int(m_columns.size()));
    m_allFetched = false;
    m_active = true;
    try {
        fetchBlock(); // names the query in its own errors
    } catch (...) {
        close();
        throw;
    }
    m_row = m_cache->rowCount() > 0 ? 0 : -1;
    m_eof = m_row < 0;
    emit opened();
    moved();
}

void Query::close() noexcept
{
    if (m_worker && m_worker->busy()) {
        // Only a background fetch can be running here.
        cancel();
        m_worker->waitBlocking();
        m_background = false;
        emit busyChanged(false);
    }
    {
        const std::lock_guard lock(m_arrivedMutex);
        m_arrived.clear();
    }
    m_db = nullptr;
    m_fetchError = nullptr;
    const bool wasActive = m_active;
    m_active = false;
    m_cursor.reset();
    m_cache.reset();
    m_columns.clear();
    m_row = -1;
    m_eof = true;
    m_allFetched = false;
    if (wasActive)
        emit closed();
}

bool Query::isActive() const
{
    return m_active;
}

void Query::requireActive() const
{
    if (!m_active)
        throw EngineError(name() + QStringLiteral(": Cannot perform this operation on a closed dataset"));
}

int Query::fetchBlock()
{
    if (m_allFetched || !m_cursor)
        return 0;
    if (m_worker)
        return runFetch(m_blockRows);
    auto block = std::make_unique<RowBlock>(int(m_columns.size()));
    int got = 0;
    try {
        got = m_cursor->fetch(*block, m_blockRows);
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError& e) {
        rethrow(e);
    }
    if (got <= 0) {
        m_allFetched = true;
        // The statement is done: let the backend free its handle now.
        m_cursor.reset();
        return 0;
    }
    const int first = m_cache->rowCount();
    if (m_uniDirectional)
        m_cache->dropBefore(first);
    m_cache->append(std::move(block));
    emit rowsFetched(first, m_cache->rowCount() - 1);
    return got;
}

void Query::setWorker(QueryWorker* worker)
{
    if (m_worker)
        disconnect(m_worker, nullptr, this, nullptr);
    m_worker = worker;
    if (m_worker)
        connect(m_worker, &QueryWorker::jobEnded, this, &Query::onJobEnded);
}

bool Query::busy() const
{
    return m_worker && m_worker->busy();
}

void Query::runJob(std::function<void()> job)
{
    if (!m_worker) {
        job();
        return;
    }
    settle();
    m_background = false;
    m_worker->start(std::move(job));
    emit busyChanged(true);
    const auto ended = qScopeGuard([this] { emit busyChanged(false); });
    m_worker->wait(m_waitFlags);
}

int Query::runFetch(int rows)
{
    settle();
    if (m_fetchError)
        std::rethrow_exception(m_fetchError);
    if (m_allFetched || !m_cursor)
        return 0;
    const int before = m_cache->rowCount();
    m_endReached = false;
    const int columns = int(m_columns.size());
    try {
        runJob([this, rows, columns] { fetchJob(rows, columns); });
    } catch (const CancelledError&) {
        takeArrived();
        throw;
    } catch (const EngineError& e) {
        takeArrived();
        rethrow(e);
    }
    takeArrived();
    if (m_endReached)
        m_allFetched = true;
    return m_cache->rowCount() - before;
}

void Query::fetchJob(int rows, int columns)
{
    int got = 0;
    while (rows < 0 || got < rows) {
        if (m_worker->cancelRequested())
            throw CancelledError();
        auto block = std::make_unique<RowBlock>(columns);
        const int n = m_cursor->fetch(*block, m_blockRows);
        if (n <= 0) {
            // The statement is done: free its handle here, on its thread.
            m_cursor.reset();
            m_endReached = true;
            return;
        }
        block->squeeze();
        got += n;
        deliver(std::move(block));
    }
}

void Query::deliver(std::unique_ptr<RowBlock> block)
{
    const std::lock_guard lock(m_arrivedMutex);
    m_arrived.push_back(std::move(block));
    if (!m_arrivalPosted) {
        m_arrivalPosted = true;
        QMetaObject::invokeMethod(this, &Query::takeArrived, Qt::QueuedConnection);
    }
}

void Query::takeArrived()
{
    std::vector<std::unique_ptr<RowBlock>> blocks;
    {
        const std::lock_guard lock(m_arrivedMutex);
        blocks.swap(m_arrived);
        m_arrivalPosted = false;
    }
    if (blocks.empty() || !m_cache)
        return;
    const int first = m_cache->rowCount();
    if (m_uniDirectional)
        m_cache->dropBefore(first);
    for (auto& block : blocks)
        m_cache->append(std::move(block));
    emit rowsFetched(first, m_cache->rowCount() - 1);
}

bool Query::fetchInBackground(int rows)
{
    if (!m_worker || m_worker->busy() || !m_active || m_allFetched || !m_cursor || m_fetchError)
        return false;
    m_reportFailure = true;
    startBackground(rows);
    return true;
}

void Query::startBackground(int rows)
{
    m_endReached = false;
    m_background = true;
    const int columns = int(m_columns.size());
    m_worker->start([this, rows, columns] { fetchJob(rows, columns); });
    emit busyChanged(true);
}

void Query::collectBackground()
{
    const auto done = qScopeGuard([this] {
        m_background = false;
        takeArrived();
        if (m_endReached)
            m_allFetched = true;
        emit busyChanged(false);
    });
    try {
        m_worker->wait(m_waitFlags);
    } catch (const CancelledError&) {
    } catch (const EngineError& e) {
        m_fetchError
            = std::make_exception_ptr(EngineError(errorMessage(e), e.sqlState(), e.nativeCode(), e.position()));
        if (m_reportFailure)
            emit fetchFailed(errorMessage(e));
    } catch (const std::exception& e) {
        m_fetchError = std::current_exception();
        if (m_reportFailure)
            emit fetchFailed(QString::fromUtf8(e.what()));
    }
}

void Query::onJobEnded()
{
    // A walk waiting for rows collects the fetch itself.
    if (m_background && !m_walking && m_worker->busy() && m_worker->jobDone())
        collectBackground();
}

void Query::settle()
{
    if (m_worker && m_worker->busy() && m_background)
        collectBackground();
}

void Query::cancel()
{
    if (!busy())
        return;
    m_worker->requestCancel();
    if (m_db)
        m_db->cancel();
}

void Query::waitForArrival()
{
    bool arrived = false;
    {
        const std::lock_guard lock(m_arrivedMutex);
        arrived = !m_arrived.empty();
    }
    if (!arrived && !m_worker->jobDone()) {
        m_walking = true;
        const auto walked = qScopeGuard([this] { m_walking = false; });
        QEventLoop loop;
        connect(this, &Query::rowsFetched, &loop, &QEventLoop::quit);
        connect(m_worker, &QueryWorker::jobEnded, &loop, &QEventLoop::quit);
        loop.exec(m_waitFlags);
    }
    takeArrived();
    if (m_background && m_worker->busy() && m_worker->jobDone())
        collectBackground();
}

bool Query::ensureRow(int row)
{
    while (row >= m_cache->rowCount()) {
        if (m_fetchError)
            std::rethrow_exception(m_fetchError);
        if (!m_worker) {
            if (fetchBlock() == 0)
                return false;
        } else if (m_worker->busy() && m_background) {
            waitForArrival();
        } else if (m_worker->busy()) {
            return false; // the worker has the cursor
        } else if (m_allFetched || !m_cursor) {
            return false;
        } else if (m_uniDirectional) {
            if (runFetch(m_blockRows) == 0)
                return false;
        } else {
            // Walking the rows: the rest comes in the background, ahead of
            // the walk.
            m_reportFailure = false;
            startBackground(-1);
        }
    }
    return true;
}

void Query::moved()
{
    if (m_disableCount == 0)
        emit cursorMoved(m_row);
}

bool Query::isEmpty()
{
    requireActive();
    return m_cache->rowCount() == 0;
}

int Query::recordCount()
{
    requireActive();
    // Counting a unidirectional result would throw away the rows it counts.
    if (m_uniDirectional && !m_allFetched)
        return -1;
    if (m_worker)
        runFetch(-1);
    while (fetchBlock() > 0) {
    }
    return m_cache->rowCount();
}

int Query::fieldCount() const
{
    return int(m_columns.size());
}

const QList<ColumnInfo>& Query::columns() const
{
    return m_columns;
}

void Query::first()
{
    requireActive();
    if (m_cache->rowCount() == 0) {
        m_row = -1;
        m_eof = true;
        return;
    }
    if (!m_cache->holds(0))
        throw EngineError(name() + QStringLiteral(": Operation not applicable"));
    m_row = 0;
    m_eof = false;
    moved();
}

void Query::next()
{
    requireActive();
    if (m_eof)
        return;
    if (ensureRow(m_row + 1)) {
        ++m_row;
        moved();
    } else {
        m_eof = true;
    }
}

bool Query::eof() const
{
    return m_eof;
}

int Query::recNo() const
{
    return m_active ? m_row : -1;
}

const RowBlock& Query::cell(int row, int column, int& rowInBlock) const
{
    requireActive();
    if (column < 0 || column >= m_columns.size())
        throw EngineError(name() + QStringLiteral(": Field index out of range"));
    if (row < 0 || !m_cache->holds(row))
        throw EngineError(name() + QStringLiteral(": No current record"));
    return m_cache->locate(row, rowInBlock);
}

bool Query::isNull(int column) const
{
    int r;
    return cell(m_row, column, r).isNull(r, column);
}

QString Query::asString(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    return CellText::text(b, r, column, m_columns.at(column).type);
}

qint64 Query::asInteger(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    using K = RowBlock::CellKind;
    switch (b.kind(r, column)) {
    case K::Null:
        return 0;
    case K::Int:
        return b.intValue(r, column);
    case K::Bool:
        return b.boolValue(r, column) ? 1 : 0;
    case K::Double:
        return qRound64(b.doubleValue(r, column));
    default:
        break;
    }
    bool ok = false;
    const QString text = CellText::text(b, r, column, m_columns.at(column).type);
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

double Query::asFloat(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    using K = RowBlock::CellKind;
    switch (b.kind(r, column)) {
    case K::Null:
        return 0;
    case K::Int:
        return double(b.intValue(r, column));
    case K::Double:
        return b.doubleValue(r, column);
    case K::Bool:
        return b.boolValue(r, column) ? 1 : 0;
    case K::Decimal: {
        bool ok = false;
        const double v = b.decimalValue(r, column).toByteArray().toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    default:
        break;
    }
    bool ok = false;
    const QString text = CellText::text(b, r, column, m_columns.at(column).type);
    const double v = QLocale::system().toDouble(text, &ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

std::optional<double> Query::asExactFloat(int column) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    return CellText::exactNumber(b, r, column);
}

QByteArray Query::asBytes(int column) const
{
    return cellBytes(m_row, column);
}

QByteArray Query::cellBytes(int row, int column) const
{
    int r;
    const RowBlock& b = cell(row, column, r);
    if (b.kind(r, column) != RowBlock::CellKind::Bytes)
        return {};
    return b.bytesValue(r, column).toByteArray();
}

void Query::appendValueCp950(int column, QByteArray& out) const
{
    int r;
    const RowBlock& b = cell(m_row, column, r);
    CellText::appendCp950(b, r, column, m_columns.at(column).type, out);
}

int Query::fetchedRowCount() const
{
    return m_cache ? m_cache->rowCount() : 0;
}

bool Query::allFetched() const
{
    return m_active && m_allFetched;
}

int Query::fetchMore(int maxRows)
{
    requireActive();
    const int before = m_cache->rowCount();
    if (m_worker)
        return runFetch(maxRows);
    while (m_cache->rowCount() - before < maxRows && fetchBlock() > 0) {
    }
    return m_cache->rowCount() - before;
}

bool Query::cellIsNull(int row, int column) const
{
    int r;
    return cell(row, column, r).isNull(r, column);
}

QString Query::cellText(int row, int column) const
{
    int r;
    const RowBlock& b = cell(row, column, r);
    return CellText::text(b, r, column, m_columns.at(column).type);
}

qsizetype Query::cacheBytes() const
{
    return m_cache ? m_cache->memoryBytes() : 0;
}

void Query::disableControls()
{
    ++m_disableCount;
}

void Query::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_active)
        emit cursorMoved(m_row);
}

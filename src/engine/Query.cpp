/*
 * Runs a statement on a database of the session and pulls its rows in blocks into m_rows, with a
 * row cursor moving over them. open() or adopt() begins a result; after that fetchBlock() is the
 * one place that reads from the statement, and seek(), recordCount() and fetchNextBlock() go
 * through it. m_cursor is dropped once the statement has no more rows, so a query can be active
 * without one. close() ends the result, also when open() fails after the text check.
 */
#include "engine/Query.h"

#include "common/AppError.h"
#include "engine/CellText.h"
#include "engine/Cursor.h"
#include "engine/Database.h"
#include "engine/ParameterScan.h"
#include "engine/RowBlock.h"
#include "engine/RowCache.h"
#include "engine/Session.h"

namespace {

// throwNamed() knows this error by its exact text.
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

// Throwing error as it is would copy only its EngineError part, so a cancel is built anew as a
// CancelledError for callers that catch that type.
void Query::throwNamed(const QString& queryName, const EngineError& error)
{
    // The one engine message that stands without the query's name.
    if (error.message() == kNoCursor)
        throw error;
    // A cancelled statement stays recognisable as one.
    if (dynamic_cast<const CancelledError*>(&error))
        throw CancelledError(error.sqlState(), error.nativeCode());
    throw EngineError(queryName + QStringLiteral(": ") + error.message(), error.sqlState(), error.nativeCode(),
                      error.position(), error.detail());
}

BoundStatement Query::statementFor(const QString& queryName, const QString& sql, DatabaseKind kind,
                                   const ParameterValues& values)
{
    ParameterScan::Binding bound = ParameterScan::bind(sql, ParameterScan::doubledColonOf(kind), values);
    if (!bound.missing.isEmpty())
        throw EngineError(queryName + QStringLiteral(": No value for parameter '%1'").arg(bound.missing));
    if (sql.trimmed().isEmpty())
        throw EngineError(queryName + QStringLiteral(": No SQL statement available"));
    // A member of a local is not moved by a plain return, hence the std::move.
    return std::move(bound.statement);
}

void Query::open()
{
    // An open query is not run again: a new text or new values take effect only after close().
    if (isActive())
        return;
    // May be null. The text is then bound as for DatabaseKind::Other, which leaves "::" as it is,
    // but never runs, as the missing database throws next.
    Database* db = m_session.findDatabase(m_databaseName);
    // The text is checked first, whether the database is there or not.
    const BoundStatement statement
        = statementFor(name(), m_sql, db ? db->profile().kind : DatabaseKind::Other, m_values);
    if (!db)
        throw EngineError(name() + QStringLiteral(": Unknown database '%1'").arg(m_databaseName));

    try {
        if (!db->connected())
            db->open();
        m_cursor = db->execute(statement);
    } catch (const CancelledError&) {
        close();
        throw;
    } catch (const EngineError& e) {
        close();
        throwNamed(name(), e);
    } catch (...) {
        close();
        throw;
    }
    m_rows.setErrorPrefix(name() + QStringLiteral(": "));
    m_rows.open(m_cursor->columns());
    if (m_listener.opened)
        m_listener.opened(m_rows.columns());
    // Kept apart from the try above, whose handler would put the query's name a second time before
    // an error fetchBlock() has already named. The first block's rowsFetched() comes before
    // opened().
    try {
        fetchBlock(); // names the query in its own errors
    } catch (...) {
        close();
        throw;
    }
    m_row = m_rows.fetchedRowCount() > 0 ? 0 : -1;
    m_eof = m_row < 0;
    emit opened();
}

// The adopted blocks are not told to m_listener and emit no rowsFetched() here; only blocks
// fetched later do.
void Query::adopt(const QList<ColumnInfo>& columns, const std::vector<std::shared_ptr<const RowBlock>>& blocks,
                  std::shared_ptr<Cursor> cursor)
{
    close();
    m_cursor = std::move(cursor);
    m_rows.setErrorPrefix(name() + QStringLiteral(": "));
    m_rows.open(columns);
    for (const auto& block : blocks)
        m_rows.append(block);
    if (!m_cursor)
        m_rows.setAllFetched();
    m_row = m_rows.fetchedRowCount() > 0 ? 0 : -1;
    m_eof = m_row < 0;
    emit opened();
}

// The result stays active with the rows it has. fetchBlock() then returns 0, though allFetched()
// stays false if rows were left.
std::shared_ptr<Cursor> Query::releaseCursor()
{
    return std::exchange(m_cursor, nullptr);
}

void Query::close() noexcept
{
    // Read before m_rows is closed, since isActive() asks m_rows; a second close() emits nothing.
    const bool wasActive = isActive();
    m_cursor.reset();
    m_rows.close();
    m_row = -1;
    m_eof = true;
    if (wasActive)
        emit closed();
}

bool Query::isActive() const
{
    return m_rows.isActive();
}

void Query::requireActive() const
{
    if (!isActive())
        throw EngineError(name() + QStringLiteral(": Cannot perform this operation on a closed dataset"));
}

int Query::fetchBlock()
{
    if (m_rows.allFetched() || !m_cursor)
        return 0;
    auto block = std::make_shared<RowBlock>(m_rows.fieldCount());
    int got = 0;
    try {
        got = m_cursor->fetch(*block, m_blockRows);
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError& e) {
        throwNamed(name(), e);
    }
    // Only a fetch without rows marks the end, not a short block: 1500 rows in blocks of 1024 can
    // take fetches of 1024, 476 and 0.
    if (got <= 0) {
        m_rows.setAllFetched();
        // The statement is done: let the backend free its handle now.
        m_cursor.reset();
        return 0;
    }
    block->squeeze();
    // Taken before the append: with 1024 rows held and 476 new ones, rowsFetched(1024, 1499) is
    // emitted.
    const int first = m_rows.fetchedRowCount();
    std::shared_ptr<const RowBlock> shared = std::move(block);
    if (m_listener.fetched)
        m_listener.fetched(shared);
    // Kept for fetchNextBlock(), which takes it out again; fetchBlock() itself returns just the
    // count.
    m_lastFetched = shared;
    m_rows.append(std::move(shared));
    emit rowsFetched(first, m_rows.fetchedRowCount() - 1);
    return got;
}

std::shared_ptr<const RowBlock> Query::fetchNextBlock()
{
    requireActive();
    if (fetchBlock() == 0)
        return nullptr;
    return std::exchange(m_lastFetched, nullptr);
}

bool Query::ensureRow(int row)
{
    // One block may not reach far enough: from an empty start, row 2500 takes three full blocks of
    // 1024.
    while (row >= m_rows.fetchedRowCount()) {
        if (fetchBlock() == 0)
            return false;
    }
    return true;
}

bool Query::isEmpty()
{
    requireActive();
    // Fetches nothing, as open() has already asked for the first block.
    return m_rows.fetchedRowCount() == 0;
}

int Query::recordCount()
{
    requireActive();
    while (fetchBlock() > 0) {
    }
    return m_rows.fetchedRowCount();
}

int Query::fieldCount() const
{
    return m_rows.fieldCount();
}

const QList<ColumnInfo>& Query::columns() const
{
    return m_rows.columns();
}

void Query::seek(int row)
{
    requireActive();
    // A negative row fetches nothing and ends like one past the end: the cursor stands on the last
    // fetched row, or at -1 without rows, and eof() is true.
    if (row >= 0 && ensureRow(row)) {
        m_row = row;
        m_eof = false;
    } else {
        m_row = m_rows.fetchedRowCount() - 1;
        m_eof = true;
    }
}

bool Query::eof() const
{
    return m_eof;
}

int Query::recNo() const
{
    return isActive() ? m_row : -1;
}

const RowBlock& Query::cell(int row, int column, int& rowInBlock) const
{
    requireActive();
    return m_rows.cell(row, column, rowInBlock);
}

int Query::fetchedRowCount() const
{
    return m_rows.fetchedRowCount();
}

bool Query::allFetched() const
{
    return m_rows.allFetched();
}

bool Query::cellIsNull(int row, int column) const
{
    int r;
    // cell() sets r before it is read as an argument, because C++17 evaluates the object of a call
    // first.
    return cell(row, column, r).isNull(r, column);
}

QString Query::cellText(int row, int column) const
{
    int r;
    const RowBlock& b = cell(row, column, r);
    return CellText::text(b, r, column, m_rows.columns().at(column).type);
}

qsizetype Query::cacheBytes() const
{
    return m_rows.cacheBytes();
}

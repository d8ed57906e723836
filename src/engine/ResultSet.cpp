/*
 * Stores the columns and row blocks of one result and finds cells by their row number in the whole
 * result. open() makes a new RowCache, the append() calls fill it and announce the new rows, and
 * close() drops it. cell() does the checks for both cellIsNull() and cellText().
 */
#include "engine/ResultSet.h"

#include "common/AppError.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "engine/RowCache.h"

#include <exception>

ResultSet::ResultSet(QObject* parent) : QObject(parent) {}

// Defined here because destroying the unique_ptr needs the full RowCache type, which the header
// only declares.
ResultSet::~ResultSet() = default;

void ResultSet::open(const QList<ColumnInfo>& columns)
{
    m_columns = columns;
    // A result still open is replaced without closed() being emitted.
    m_cache = std::make_unique<RowCache>(int(columns.size()));
    m_allFetched = false;
    m_capped = false;
    m_active = true;
    emit opened();
}

// The statement text, parameter values and error prefix stay set.
void ResultSet::close() noexcept
{
    const bool wasActive = m_active;
    m_active = false;
    m_allFetched = false;
    m_capped = false;
    m_cache.reset();
    m_columns.clear();
    if (wasActive)
        emit closed();
}

void ResultSet::append(std::shared_ptr<const RowBlock> block)
{
    // An empty block would announce a range that ends before it starts: with 10 rows held, (10,
    // 9).
    if (!m_cache || !block || block->rowCount() == 0)
        return;
    const int first = m_cache->rowCount();
    m_cache->append(std::move(block));
    emit rowsFetched(first, m_cache->rowCount() - 1);
}

void ResultSet::append(const std::vector<std::shared_ptr<const RowBlock>>& blocks)
{
    if (!m_cache)
        return;
    const int first = m_cache->rowCount();
    // Out of memory half-way, the blocks taken are told all the same.
    std::exception_ptr failure;
    try {
        for (const auto& block : blocks)
            m_cache->append(block);
    } catch (...) {
        failure = std::current_exception();
    }
    // With 200 rows held, blocks of 100 and 50 give one rowsFetched(200, 349). Nothing is emitted
    // when no row was added.
    if (m_cache->rowCount() > first)
        emit rowsFetched(first, m_cache->rowCount() - 1);
    if (failure)
        std::rethrow_exception(failure);
}

int ResultSet::fetchedRowCount() const
{
    return m_cache ? m_cache->rowCount() : 0;
}

qsizetype ResultSet::cacheBytes() const
{
    return m_cache ? m_cache->memoryBytes() : 0;
}

// The pointers share ownership, so the blocks outlive a close().
std::vector<std::shared_ptr<const RowBlock>> ResultSet::heldBlocks() const
{
    return m_cache ? m_cache->heldBlocks() : std::vector<std::shared_ptr<const RowBlock>>{};
}

const RowBlock& ResultSet::cell(int row, int column, int& rowInBlock) const
{
    // Must come first: m_cache is null when closed, and the row test below uses it.
    if (!m_active)
        throw EngineError(m_errorPrefix + QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (column < 0 || column >= m_columns.size())
        throw EngineError(m_errorPrefix + QStringLiteral("Field index out of range"));
    if (row < 0 || !m_cache->holds(row))
        throw EngineError(m_errorPrefix + QStringLiteral("No current record"));
    return m_cache->locate(row, rowInBlock);
}

bool ResultSet::cellIsNull(int row, int column) const
{
    int r;
    return cell(row, column, r).isNull(r, column);
}

QString ResultSet::cellText(int row, int column) const
{
    int r;
    const RowBlock& b = cell(row, column, r);
    return CellText::text(b, r, column, m_columns.at(column).type);
}

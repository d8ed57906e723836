/*
 * Serves a canned result block by block: fetch() counts the call, runs the hook, throws the
 * planned error when its turn has come, and otherwise appends up to maxRows rows. appendCell()
 * chooses the block's append method by the column's declared type, not by the type the variant
 * holds. m_next carries the position from one call to the next.
 */
#include "support/MemoryCursor.h"

#include "engine/RowBlock.h"

#include <QDateTime>

MemoryCursor::MemoryCursor(MemoryDatabase::Result result, int fetchErrorAt, std::optional<EngineError> fetchError,
                           std::function<void(int)> beforeFetch)
    : m_result(std::move(result))
    , m_fetchErrorAt(fetchErrorAt)
    , m_fetchError(std::move(fetchError))
    , m_beforeFetch(std::move(beforeFetch))
{
}

int MemoryCursor::fetch(RowBlock& block, int maxRows)
{
    ++m_fetchCalls;
    if (m_beforeFetch)
        m_beforeFetch(m_fetchCalls);
    // With m_fetchErrorAt 2 the first block is delivered and the second call throws before it
    // appends a cell. The test is for equality, so a third call would deliver rows again.
    if (m_fetchErrorAt > 0 && m_fetchCalls == m_fetchErrorAt && m_fetchError)
        throw *m_fetchError;
    int n = 0;
    if (m_result.endless) {
        for (; n < maxRows; ++n) {
            const QVariantList row = m_result.endless(m_next++);
            // A row shorter than the column list is filled up with NULL, so the block's columns
            // stay equally long.
            for (int c = 0; c < m_result.columns.size(); ++c)
                appendCell(block, m_result.columns.at(c).type, c < row.size() ? row.at(c) : QVariant());
        }
        return n;
    }
    // Seven rows fetched with maxRows 3 come back as 3, 3, 1 and then 0.
    while (n < maxRows && m_next < m_result.rows.size()) {
        const QVariantList& row = m_result.rows.at(m_next++);
        for (int c = 0; c < m_result.columns.size(); ++c)
            appendCell(block, m_result.columns.at(c).type, c < row.size() ? row.at(c) : QVariant());
        ++n;
    }
    return n;
}

void MemoryCursor::appendCell(RowBlock& block, FieldType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        block.appendNull();
        return;
    }
    using T = FieldType;
    switch (type) {
    case T::SmallInt:
    case T::Integer:
    case T::LargeInt:
        block.appendInt(v.toLongLong());
        break;
    case T::Float:
        block.appendDouble(v.toDouble());
        break;
    case T::Bcd:
    case T::FmtBcd:
        // A decimal is passed on as text, so "12.50" keeps the final zero that a double would
        // lose.
        block.appendDecimal(v.toString().toLatin1());
        break;
    case T::Boolean:
        block.appendBool(v.toBool());
        break;
    case T::Date:
        block.appendDate(v.toDate());
        break;
    case T::Time:
        block.appendTime(v.toTime());
        break;
    case T::DateTime: {
        const QDateTime dt = v.toDateTime();
        block.appendDateTime(dt.date(), dt.time());
        break;
    }
    case T::Bytes:
    case T::VarBytes:
    case T::Blob:
        block.appendBytes(v.toByteArray());
        break;
    default:
        block.appendText(v.toString());
        break;
    }
}

#include "export/QueryRowSource.h"

#include "engine/Query.h"
#include "engine/RowBlock.h"

QueryRowSource::QueryRowSource(Query& query) : m_query(query), m_held(query.rows().heldBlocks()) {}

const RowBlock* QueryRowSource::nextBlock()
{
    if (m_next < m_held.size()) {
        m_current = m_held[m_next++];
        return m_current.get();
    }
    // What was held is written; the rest comes from the statement.
    m_held.clear();
    m_current = m_query.fetchNextBlock();
    return m_current.get();
}

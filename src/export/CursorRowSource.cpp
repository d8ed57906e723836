/*
 * Pulls rows from an open cursor block by block, resetting the block to the cursor's column count
 * before each fetch; a fetch of no rows ends the reading.
 */
#include "export/CursorRowSource.h"

#include "engine/Cursor.h"

CursorRowSource::CursorRowSource(Cursor& cursor, int blockRows)
    : m_cursor(cursor)
    , m_blockRows(blockRows > 0 ? blockRows : 1)
{
}

const RowBlock* CursorRowSource::nextBlock()
{
    m_block.reset(int(m_cursor.columns().size()));
    return m_cursor.fetch(m_block, m_blockRows) > 0 ? &m_block : nullptr;
}

bool CursorRowSource::nextBlockInto(RowBlock& block)
{
    block.reset(int(m_cursor.columns().size()));
    return m_cursor.fetch(block, m_blockRows) > 0;
}

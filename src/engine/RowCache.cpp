/*
 * Chains blocks of rows and finds the one that holds a given result row. append() stamps each
 * block with the row count so far, which keeps the entries sorted and without gaps, and locate()
 * relies on that for its binary search.
 */
#include "engine/RowCache.h"

#include <algorithm>

void RowCache::append(std::shared_ptr<const RowBlock> block)
{
    if (!block || block->rowCount() == 0)
        return;
    // Both figures are read before the pointer is moved into the entry, as block is null
    // afterwards.
    const int rows = block->rowCount();
    const qsizetype bytes = block->memoryBytes();
    m_blocks.push_back({m_rowCount, std::move(block)});
    m_rowCount += rows;
    m_bytes += bytes;
}

std::vector<std::shared_ptr<const RowBlock>> RowCache::heldBlocks() const
{
    // Copying the shared pointers keeps the blocks alive for the reader even after clear().
    std::vector<std::shared_ptr<const RowBlock>> blocks;
    blocks.reserve(m_blocks.size());
    for (const Entry& e : m_blocks)
        blocks.push_back(e.block);
    return blocks;
}

void RowCache::clear()
{
    m_blocks.clear();
    m_rowCount = 0;
    m_bytes = 0;
    m_lastHit = 0;
}

const RowBlock& RowCache::locate(int row, int& rowInBlock) const
{
    // Cursor movement and grid painting hit the same block again and again.
    if (m_lastHit < m_blocks.size()) {
        const Entry& e = m_blocks[m_lastHit];
        if (row >= e.firstRow && row < e.firstRow + e.block->rowCount()) {
            rowInBlock = row - e.firstRow;
            return *e.block;
        }
    }
    // Finds the first block starting after row and steps back one. With blocks starting at 0, 100
    // and 250, row 120 finds 250, steps back to 100 and gives place 20. A negative row or an empty
    // cache would step before the beginning.
    auto it
        = std::upper_bound(m_blocks.begin(), m_blocks.end(), row, [](int r, const Entry& e) { return r < e.firstRow; });
    --it;
    // Written even though the method is const, so two threads must not call locate() on one cache
    // at the same time.
    m_lastHit = size_t(it - m_blocks.begin());
    rowInBlock = row - it->firstRow;
    return *it->block;
}

#pragma once

#include "engine/RowBlock.h"

#include <deque>
#include <memory>
#include <vector>

// The fetched rows of a result as a chain of blocks. Row numbers run over
// the whole result.
class RowCache {
public:
    explicit RowCache(int columnCount) : m_columns(columnCount) {}

    int columnCount() const { return m_columns; }
    // Rows received so far.
    int rowCount() const { return m_rowCount; }
    bool holds(int row) const { return row >= 0 && row < m_rowCount; }

    // Takes a filled block; empty blocks are ignored. Blocks are shared and
    // never change once in a cache: another thread may hold and read them.
    void append(std::shared_ptr<const RowBlock> block);
    // The blocks held, in row order, for a reader on another thread.
    std::vector<std::shared_ptr<const RowBlock>> heldBlocks() const;
    void clear();

    // The block holding row (which must be held) and the row's place in it.
    const RowBlock& locate(int row, int& rowInBlock) const;

    // Bytes held by the blocks (kept as they come and go).
    qsizetype memoryBytes() const { return m_bytes; }

private:
    struct Entry {
        int firstRow;
        std::shared_ptr<const RowBlock> block;
    };

    int m_columns;
    int m_rowCount = 0;
    qsizetype m_bytes = 0;
    std::deque<Entry> m_blocks;
    mutable size_t m_lastHit = 0;
};

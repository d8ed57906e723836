#pragma once

#include "engine/RowBlock.h"
#include "export/ExportRowLoop.h"

class Cursor;

// A running statement's rows straight from its cursor, one block at a
// time in one reused block: no cache of the result.
class CursorRowSource final : public RowSource {
public:
    explicit CursorRowSource(Cursor& cursor, int blockRows = 1024);

    const RowBlock* nextBlock() override;
    // The cursor fills the caller's block itself: no copy.
    bool nextBlockInto(RowBlock& block) override;

private:
    Cursor& m_cursor;
    int m_blockRows;
    RowBlock m_block;
};

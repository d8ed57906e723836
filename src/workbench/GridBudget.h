#pragma once

#include <QtGlobal>

// How much of memory the grid may hold of one result: rows stop coming to
// it once their blocks, and what the window spends on each row besides,
// cost this much (FetchRunner::Budget). Exports are not bound by it: they
// read the statement's rows from the database.
//
// A row the grid holds costs more later than its block: a sort makes a key
// of every cell of its column (the text in UTF-16, up to twice the block's
// bytes, and a key's 48 bytes), a copy of every cell a text of them all
// (UTF-16 again, and HTML beside it). So the budget is an eighth of the
// memory there is, which keeps the peak under half of it; a quarter of the
// address space or data segment a limit (ulimit -v, ulimit -d) leaves
// free when the window opens; and never more than kMostBytes, which holds
// millions of rows, more than anyone reads on a screen.
namespace GridBudget {

constexpr qsizetype kMostBytes = qsizetype(1) << 30;
// Never less: a grid that shows nothing helps no one.
constexpr qsizetype kLeastBytes = qsizetype(8) << 20;
// What the window spends on a held row besides its block: the vertical
// header's section, the sort's order and position, the row cache's share
// (bench/window/README.md).
constexpr qsizetype kRowBytes = 48;

// What bounds memory, in bytes; -1 where nothing does.
struct Memory {
    qint64 physical = -1;     // the machine's memory
    qint64 groupLimit = -1;   // the control group's (memory.max)
    qint64 addressLimit = -1; // RLIMIT_AS
    qint64 addressUsed = 0;   // VmSize
    qint64 dataLimit = -1;    // RLIMIT_DATA
    qint64 dataUsed = 0;      // VmData
};
Memory currentMemory();
qsizetype bytesFor(const Memory& memory);
// bytesFor(currentMemory()).
qsizetype defaultBytes();

} // namespace GridBudget

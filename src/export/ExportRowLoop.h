#pragma once

#include "engine/ColumnInfo.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class ExportWriter;
class ProgressSink;
class RowBlock;

// Where an export's rows come from: successive blocks of the result, in
// order. A block stays valid until the next call.
class RowSource {
public:
    virtual ~RowSource() = default;
    // The next block (it may hold no rows), nullptr at the end. Throws
    // EngineError.
    virtual const RowBlock* nextBlock() = 0;
    // The next block into block, one of the caller's that it keeps while
    // it reads the ones after (the loop on two threads hands it to the
    // writer's); false at the end. By default a copy of nextBlock()'s; a
    // source that can fill the caller's block in place does so.
    virtual bool nextBlockInto(RowBlock& block);
};

// The one loop every export runs: reads the source's blocks, hands each
// row to the writer, checks for a stop once per row and reports progress.
namespace ExportRowLoop {

struct Result {
    qint64 rows = 0;     // rows the writer took
    qint64 leftOut = 0;  // rows read after the writer refused one (it counts them)
    QStringList notices; // the writer's, after prepare()
    int parts = 1;       // files written (ExportRun's split export)
};

// Rows written so far; called once the first rows are written, then at
// most every ProgressInterval ms, and once more at the end.
using Progress = std::function<void(qint64 rows)>;
inline constexpr int ProgressInterval = 20;

// Progress as a sink's steps, one a row written.
Progress stepping(ProgressSink& sink);

// Where the work is done. One: the caller's thread reads a block, then
// writes its rows. Two: the caller's thread reads (the database stays on
// the thread it was opened on) while the writer takes the rows on a thread
// of its own, blocks handed over through a queue of a few blocks (memory
// stays flat); the writer's begin(), prepare() and commit(), the progress
// and the stops on the caller's. The result, the errors, the stops and the
// commit are the same either way; two threads may read a few blocks past a
// row the writer refused (none of the writers refuses one without counting
// the rest, which reads them all anyway).
enum class Threads { One, Two };

// Runs writer over every row of source, then prepares and commits its
// file. When cancel turns true before the commit, or on any error, the
// writer is destroyed without commit() (no file, no temporary left, an old
// file as it was) before CancelledError or the error is thrown. Once the
// commit has been made the export returns its result, however late the
// stop came: a caller tells stopped from done by whether this throws,
// never by reading cancel afterwards. Progress is reported last before the
// writer's end is written, never after the commit.
//
// With two threads an error of either side ends both: the reading stops,
// the rows already read are written as one thread would have written
// them, and the first error in row order is thrown (a writer's on an
// earlier row before the reader's).
Result run(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
           const std::atomic<bool>& cancel, const Progress& progress = {}, Threads threads = Threads::One);

} // namespace ExportRowLoop

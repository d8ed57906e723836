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
};

// The one loop every export runs: reads the source's blocks, hands each
// row to the writer, checks for a stop once per row and reports progress.
namespace ExportRowLoop {

struct Result {
    qint64 rows = 0;     // rows the writer took
    QStringList notices; // the writer's, after finish()
};

// Rows written so far; called once the first rows are written, then at
// most every ProgressInterval ms, and once more at the end.
using Progress = std::function<void(qint64 rows)>;
inline constexpr int ProgressInterval = 20;

// Progress as a sink's steps, one a row written.
Progress stepping(ProgressSink& sink);

// Runs writer over every row of source. When cancel turns true, or on any
// error, the writer is destroyed without finish() (no file, no temporary
// left) before CancelledError or the error is thrown.
Result run(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
           const std::atomic<bool>& cancel, const Progress& progress = {});

} // namespace ExportRowLoop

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
    qint64 leftOut = 0;  // rows read after the writer refused one (it counts them)
    QStringList notices; // the writer's, after prepare(); every part's, in order
    int parts = 1;       // files written
};

// Rows written so far; called once the first rows are written, then at
// most every ProgressInterval ms, and once more at the end.
using Progress = std::function<void(qint64 rows)>;
inline constexpr int ProgressInterval = 20;

// Progress as a sink's steps, one a row written.
Progress stepping(ProgressSink& sink);

// Runs writer over every row of source, then prepares and commits its
// file. When cancel turns true before the commit, or on any error, the
// writer is destroyed without commit() (no file, no temporary left, an old
// file as it was) before CancelledError or the error is thrown. Once the
// commit has been made the export returns its result, however late the
// stop came: a caller tells stopped from done by whether this throws,
// never by reading cancel afterwards. Progress is reported last before the
// writer's end is written, never after the commit.
Result run(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
           const std::atomic<bool>& cancel, const Progress& progress = {});

// An export split into files of at most rows data rows each, every one
// with the writer's head (its header row): make(n) gives the writer of the
// n-th file, counted from 1, once its first row has come (the first at the
// start, so that an empty result still has its file). Each file is
// committed before the next is begun, and done(n) is called then; the last
// one is committed as run() above commits its one. A stop or an error
// drops the file being written and leaves those done.
struct Parts {
    qint64 rows = 0; // 0: one file
    std::function<std::unique_ptr<ExportWriter>(int part)> make;
    std::function<void(int part)> done;
    // The n-th file's name: once there are several, each one's notices
    // begin with it.
    std::function<QString(int part)> name;
};
Result run(const QList<ColumnInfo>& columns, RowSource& source, const Parts& parts, const std::atomic<bool>& cancel,
           const Progress& progress = {});

} // namespace ExportRowLoop

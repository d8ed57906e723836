#include "export/ExportRowLoop.h"

#include "common/AppError.h"
#include "common/ProgressSink.h"
#include "engine/RowBlock.h"
#include "export/ExportWriter.h"

#include <chrono>

namespace ExportRowLoop {

Progress stepping(ProgressSink& sink)
{
    return [&sink, stepped = qint64(0)](qint64 rows) mutable {
        for (; stepped < rows; ++stepped)
            sink.step();
    };
}

Result run(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
           const std::atomic<bool>& cancel, const Progress& progress)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto interval = std::chrono::milliseconds(ProgressInterval);
    Result result;
    // A stop between rows ends here; the writer drops its file as it goes.
    const auto stopIfAsked = [&] {
        if (cancel.load(std::memory_order_relaxed)) {
            writer.reset();
            throw CancelledError();
        }
    };
    stopIfAsked();
    writer->begin(columns);
    // The clock is read once per block and every 256 rows within a block,
    // not per row: progress is for the eye.
    auto lastReport = Clock::now();
    const auto report = [&](bool force) {
        if (!progress)
            return;
        const auto now = Clock::now();
        if (force || now - lastReport >= interval) {
            lastReport = now;
            progress(result.rows);
        }
    };
    // Rows after the one the writer refused, when it counts them.
    bool counting = false;
    try {
        bool more = true;
        while (more) {
            stopIfAsked();
            const RowBlock* block = source.nextBlock();
            if (!block)
                break;
            const int rows = block->rowCount();
            if (counting) {
                writer->rowsLeftOut(rows);
                result.leftOut += rows;
                continue;
            }
            for (int r = 0; r < rows; ++r) {
                stopIfAsked();
                if (!writer->writeRow(*block, r)) {
                    counting = writer->countsRowsLeftOut();
                    if (counting) {
                        writer->rowsLeftOut(rows - r);
                        result.leftOut += rows - r;
                    }
                    more = counting;
                    break;
                }
                ++result.rows;
                if ((result.rows & 0xFF) == 0)
                    report(false);
            }
            report(false);
        }
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        // The bar stays where the export failed.
        try {
            report(true);
        } catch (...) {
        }
        throw;
    }
    // Everything that may still end in a stop comes before the commit: the
    // last progress (a sink may throw CancelledError), the writer's end
    // written into its temporary file, and the notices.
    report(true);
    stopIfAsked();
    writer->prepare(cancel);
    result.notices = writer->notices();
    stopIfAsked();
    // The commit point. From here the file is in place and the export is
    // done: nothing after it looks at the flag.
    writer->commit();
    return result;
}

} // namespace ExportRowLoop

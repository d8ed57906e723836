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

namespace {

using Clock = std::chrono::steady_clock;

// One run of the loop: the writer of the file being written, the count
// and the progress.
class Loop {
public:
    Loop(const QList<ColumnInfo>& columns, const Parts& parts, const std::atomic<bool>& cancel,
         const Progress& progress)
        : m_columns(columns)
        , m_parts(parts)
        , m_cancel(cancel)
        , m_progress(progress)
    {
    }

    Result run(RowSource& source);

private:
    // A stop between rows ends here; the writer drops its file as it goes.
    void stopIfAsked()
    {
        if (m_cancel.load(std::memory_order_relaxed)) {
            m_writer.reset();
            throw CancelledError();
        }
    }
    void report(bool force)
    {
        if (!m_progress)
            return;
        const auto now = Clock::now();
        if (force || now - m_lastReport >= std::chrono::milliseconds(ProgressInterval)) {
            m_lastReport = now;
            m_progress(m_result.rows);
        }
    }
    void readRows(RowSource& source);
    // Everything that may still end in a stop comes before the commit: the
    // writer's end written into its temporary file, and the notices.
    void finishPart(bool several)
    {
        stopIfAsked();
        m_writer->prepare(m_cancel);
        for (const QString& notice : m_writer->notices())
            m_result.notices << (several && m_parts.name
                                     ? QStringLiteral("「%1」：%2").arg(m_parts.name(m_result.parts), notice)
                                     : notice);
        stopIfAsked();
        // The commit point. From here the file is in place.
        m_writer->commit();
    }
    // The next file, once the current one holds its rows.
    void nextPart()
    {
        finishPart(true);
        m_writer.reset();
        if (m_parts.done)
            m_parts.done(m_result.parts);
        ++m_result.parts;
        m_writer = m_parts.make(m_result.parts);
        m_writer->begin(m_columns);
        m_partRows = 0;
    }

    const QList<ColumnInfo>& m_columns;
    const Parts& m_parts;
    const std::atomic<bool>& m_cancel;
    const Progress& m_progress;
    std::unique_ptr<ExportWriter> m_writer;
    Result m_result;
    qint64 m_partRows = 0;
    // The clock is read once per block and every 256 rows within a block,
    // not per row: progress is for the eye.
    Clock::time_point m_lastReport = Clock::now();
};

void Loop::readRows(RowSource& source)
{
    // Rows after the one the writer refused, when it counts them.
    bool counting = false;
    bool more = true;
    while (more) {
        stopIfAsked();
        const RowBlock* block = source.nextBlock();
        if (!block)
            break;
        const int rows = block->rowCount();
        if (counting) {
            m_writer->rowsLeftOut(rows);
            m_result.leftOut += rows;
            continue;
        }
        for (int r = 0; r < rows; ++r) {
            stopIfAsked();
            if (m_partRows == m_parts.rows && m_parts.rows > 0)
                nextPart();
            if (!m_writer->writeRow(*block, r)) {
                counting = m_writer->countsRowsLeftOut();
                if (counting) {
                    m_writer->rowsLeftOut(rows - r);
                    m_result.leftOut += rows - r;
                }
                more = counting;
                break;
            }
            ++m_partRows;
            ++m_result.rows;
            if ((m_result.rows & 0xFF) == 0)
                report(false);
        }
        report(false);
    }
}

Result Loop::run(RowSource& source)
{
    m_writer = m_parts.make(1);
    stopIfAsked();
    m_writer->begin(m_columns);
    try {
        readRows(source);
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
    // The last progress comes before the commit too: a sink may throw
    // CancelledError.
    report(true);
    // Once the last file is in place the export is done: nothing after it
    // looks at the flag.
    finishPart(m_result.parts > 1);
    return m_result;
}

} // namespace

Result run(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
           const std::atomic<bool>& cancel, const Progress& progress)
{
    const Parts one{0, [&writer](int) { return std::move(writer); }, {}, {}};
    return run(columns, source, one, cancel, progress);
}

Result run(const QList<ColumnInfo>& columns, RowSource& source, const Parts& parts, const std::atomic<bool>& cancel,
           const Progress& progress)
{
    return Loop(columns, parts, cancel, progress).run(source);
}

} // namespace ExportRowLoop

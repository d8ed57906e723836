#include "export/ExportRowLoop.h"

#include "common/AppError.h"
#include "common/ProgressSink.h"
#include "engine/RowBlock.h"
#include "export/ExportWriter.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

bool RowSource::nextBlockInto(RowBlock& block)
{
    const RowBlock* next = nextBlock();
    if (!next)
        return false;
    block = *next;
    return true;
}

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

// The progress, at most every ProgressInterval ms unless forced.
class Reporter {
public:
    explicit Reporter(const Progress& progress) : m_progress(progress) {}
    void operator()(qint64 rows, bool force)
    {
        if (!m_progress)
            return;
        const auto now = Clock::now();
        if (force || now - m_last >= std::chrono::milliseconds(ProgressInterval)) {
            m_last = now;
            m_progress(rows);
        }
    }

private:
    const Progress& m_progress;
    Clock::time_point m_last = Clock::now();
};

// Everything after the last row, the same on one thread and on two: what
// may still end in a stop comes before the commit (the last progress, as
// a sink may throw CancelledError; the writer's end written into its
// temporary file; the notices), then the commit point, after which the
// file is in place and the export is done: nothing looks at the flag.
Result finish(Result result, std::unique_ptr<ExportWriter>& writer, const std::atomic<bool>& cancel, Reporter& report)
{
    const auto stopIfAsked = [&] {
        if (cancel.load(std::memory_order_relaxed)) {
            writer.reset();
            throw CancelledError();
        }
    };
    report(result.rows, true);
    stopIfAsked();
    writer->prepare(cancel);
    result.notices = writer->notices();
    stopIfAsked();
    writer->commit();
    return result;
}

Result runOneThread(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
                    const std::atomic<bool>& cancel, const Progress& progress)
{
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
    Reporter report(progress);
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
                    report(result.rows, false);
            }
            report(result.rows, false);
        }
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        // The bar stays where the export failed.
        try {
            report(result.rows, true);
        } catch (...) {
        }
        throw;
    }
    return finish(result, writer, cancel, report);
}

// The blocks between the reading thread and the writing one: each is free
// (the reader fills it), ready (the writer takes it) or held by one side.
class BlockQueue {
public:
    // Enough for the two sides to go on while the other takes a block.
    static constexpr int Blocks = 4;

    BlockQueue()
    {
        for (Slot& slot : m_blocks)
            m_free.push_back(&slot.block);
    }

    // The reader's side. A free block, once there is one; nullptr once the
    // writer has ended (it takes no more rows, it failed or it stopped).
    RowBlock* takeFree()
    {
        std::unique_lock lock(m_mutex);
        m_forReader.wait(lock, [this] { return !m_free.empty() || m_writerEnded; });
        if (m_writerEnded)
            return nullptr;
        RowBlock* block = m_free.back();
        m_free.pop_back();
        return block;
    }
    void giveBack(RowBlock* block)
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(block);
    }
    void hand(RowBlock* block)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ready.push_back(block);
        }
        m_forWriter.notify_one();
    }
    // No more blocks: the writer writes what it has been handed, or, when
    // abandoned, stops at its next row.
    void close(bool abandon)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        if (abandon)
            m_abandoned.store(true, std::memory_order_relaxed);
        m_forWriter.notify_one();
    }

    // The writer's side. The next block, once there is one; nullptr once
    // the reader has closed and nothing is left, or has abandoned.
    RowBlock* takeReady()
    {
        std::unique_lock lock(m_mutex);
        m_forWriter.wait(lock, [this] { return !m_ready.empty() || m_closed; });
        if (m_ready.empty() || abandoned())
            return nullptr;
        RowBlock* block = m_ready.front();
        m_ready.pop_front();
        return block;
    }
    void release(RowBlock* block)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(block);
        }
        m_forReader.notify_one();
    }
    void writerEnded()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_writerEnded = true;
        }
        m_forReader.notify_one();
    }
    bool abandoned() const { return m_abandoned.load(std::memory_order_relaxed); }

private:
    std::mutex m_mutex;
    std::condition_variable m_forReader;
    std::condition_variable m_forWriter;
    // A block's own fields change with every cell the reader appends: each
    // on cache lines of its own, or the writer's reads of its block would
    // bounce them between the two cores.
    struct alignas(128) Slot {
        RowBlock block;
    };
    Slot m_blocks[Blocks];
    std::vector<RowBlock*> m_free;
    std::deque<RowBlock*> m_ready;
    bool m_closed = false;
    bool m_writerEnded = false;
    std::atomic<bool> m_abandoned{false};
};

// The writer's thread: every row of the blocks handed to it, in order,
// with the stop looked at before each row as on one thread.
class WriterThread {
public:
    WriterThread(ExportWriter& writer, BlockQueue& queue, const std::atomic<bool>& cancel)
        : m_writer(writer)
        , m_queue(queue)
        , m_cancel(cancel)
        , m_thread([this] { run(); })
    {
    }
    ~WriterThread() { join(); }
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Rows written so far, for the progress on the reader's side.
    qint64 rowsWritten() const { return m_rowsWritten.load(std::memory_order_relaxed); }

    // After join().
    qint64 rows = 0;
    qint64 leftOut = 0;
    bool stopped = false;
    std::exception_ptr error;

private:
    void run()
    {
        try {
            write();
        } catch (...) {
            error = std::current_exception();
        }
        m_queue.writerEnded();
    }
    void write()
    {
        bool counting = false;
        while (RowBlock* block = m_queue.takeReady()) {
            const int n = block->rowCount();
            if (counting) {
                m_writer.rowsLeftOut(n);
                leftOut += n;
                m_queue.release(block);
                continue;
            }
            for (int r = 0; r < n; ++r) {
                if (m_cancel.load(std::memory_order_relaxed) || m_queue.abandoned()) {
                    stopped = true;
                    return;
                }
                if (!m_writer.writeRow(*block, r)) {
                    counting = m_writer.countsRowsLeftOut();
                    if (!counting)
                        return; // no more rows: the reader stops reading
                    m_writer.rowsLeftOut(n - r);
                    leftOut += n - r;
                    break;
                }
                m_rowsWritten.store(++rows, std::memory_order_relaxed);
            }
            m_queue.release(block);
        }
    }

    ExportWriter& m_writer;
    BlockQueue& m_queue;
    const std::atomic<bool>& m_cancel;
    std::atomic<qint64> m_rowsWritten{0};
    std::thread m_thread;
};

Result runTwoThreads(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
                     const std::atomic<bool>& cancel, const Progress& progress)
{
    if (cancel.load(std::memory_order_relaxed)) {
        writer.reset();
        throw CancelledError();
    }
    writer->begin(columns);
    Reporter report(progress);
    std::exception_ptr readerError;
    bool readerStopped = false;
    Result result;
    {
        BlockQueue queue;
        // However the reading ends, the writer's thread has ended before
        // the writer is looked at again or destroyed.
        WriterThread side(*writer, queue, cancel);
        try {
            for (;;) {
                if (cancel.load(std::memory_order_relaxed))
                    throw CancelledError();
                RowBlock* block = queue.takeFree();
                if (!block)
                    break; // the writer ended: it takes no more, failed or stopped
                if (!source.nextBlockInto(*block)) {
                    queue.giveBack(block);
                    break;
                }
                queue.hand(block);
                report(side.rowsWritten(), false);
            }
            queue.close(false);
        } catch (const CancelledError&) {
            // A stop (or a progress that stops): the writer stops at its
            // next row, as the one thread would have.
            readerStopped = true;
            readerError = std::current_exception();
            queue.close(true);
        } catch (...) {
            // A failed read: the rows before it are written, as the one
            // thread would have written them before it read again.
            readerError = std::current_exception();
            queue.close(false);
        }
        side.join();
        // The writer's error came on an earlier row than the reader's.
        const std::exception_ptr error = side.error ? side.error : readerError;
        if (error || side.stopped) {
            if (error && (side.error || !readerStopped)) {
                // The bar stays where the export failed.
                try {
                    report(side.rows, true);
                } catch (...) {
                }
            }
            writer.reset();
            if (error)
                std::rethrow_exception(error);
            throw CancelledError();
        }
        result.rows = side.rows;
        result.leftOut = side.leftOut;
    }
    return finish(result, writer, cancel, report);
}

} // namespace

Result run(const QList<ColumnInfo>& columns, RowSource& source, std::unique_ptr<ExportWriter> writer,
           const std::atomic<bool>& cancel, const Progress& progress, Threads threads)
{
    if (threads == Threads::Two)
        return runTwoThreads(columns, source, std::move(writer), cancel, progress);
    return runOneThread(columns, source, std::move(writer), cancel, progress);
}

} // namespace ExportRowLoop

#include "export/ExportRun.h"

#include "common/AppError.h"
#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "export/ExportWriter.h"
#include "export/OutputName.h"
#include "export/QueryRowSource.h"

#include <limits>

namespace {

constexpr int kPastTheEnd = std::numeric_limits<int>::max();

// Every export reads on its thread and writes on another;
// QTOOL_EXPORT_ONE_THREAD=1 does both on one, to measure the difference.
ExportRowLoop::Threads threads()
{
    static const bool one = qEnvironmentVariableIntValue("QTOOL_EXPORT_ONE_THREAD") == 1;
    return one ? ExportRowLoop::Threads::One : ExportRowLoop::Threads::Two;
}

QString partName(const ExportFormat::Target& target, int part)
{
    if (part <= 1)
        return target.fileName;
    return target.partName ? target.partName(part) : OutputName::numbered(target.fileName, part);
}

// A split export as one writer for the row loop: after the target's
// splitRows data rows it commits the file (each one whole, with its head)
// and goes on in the next, made when its first row comes. Dropped, it drops
// the file being written; those done stay.
class SplitWriter final : public ExportWriter {
public:
    // Makes the first file's writer: a file that cannot be made ends the
    // export before any row is read.
    SplitWriter(const ExportFormat::Format& format, const ExportFormat::Target& target, const std::atomic<bool>& stop,
                int& parts)
        : m_format(format)
        , m_target(target)
        , m_stop(stop)
        , m_parts(parts)
        , m_current(format.makeWriter(target))
    {
        m_parts = 1;
    }

    void begin(const QList<ColumnInfo>& columns) override
    {
        m_columns = columns;
        m_current->begin(columns);
    }
    bool writeRow(const RowBlock& block, int row) override
    {
        if (m_rows == m_target.splitRows)
            nextFile();
        if (!m_current->writeRow(block, row))
            return false;
        ++m_rows;
        return true;
    }
    bool countsRowsLeftOut() const override { return m_current->countsRowsLeftOut(); }
    void rowsLeftOut(qint64 rows) override { m_current->rowsLeftOut(rows); }
    void prepare(const std::atomic<bool>& stop) override { m_current->prepare(stop); }
    void commit() override { m_current->commit(); }
    QStringList notices() const override { return m_done + named(m_current->notices(), m_parts > 1); }

private:
    // Once there are several files, each one's notices begin with its name.
    QStringList named(const QStringList& notices, bool several) const
    {
        QStringList out;
        for (const QString& notice : notices)
            out << (several ? QStringLiteral("「%1」：%2").arg(partName(m_target, m_parts), notice) : notice);
        return out;
    }
    void stopIfAsked() const
    {
        if (m_stop.load(std::memory_order_relaxed))
            throw CancelledError();
    }
    void nextFile()
    {
        stopIfAsked();
        m_current->prepare(m_stop);
        const QStringList notices = m_current->notices();
        stopIfAsked();
        m_current->commit();
        m_done += named(notices, true);
        if (m_target.written)
            m_target.written(partName(m_target, m_parts));
        m_current.reset();
        ExportFormat::Target next = m_target;
        next.fileName = partName(m_target, ++m_parts);
        m_current = m_format.makeWriter(next);
        m_current->begin(m_columns);
        m_rows = 0;
    }

    const ExportFormat::Format& m_format;
    const ExportFormat::Target& m_target;
    const std::atomic<bool>& m_stop;
    int& m_parts;
    std::unique_ptr<ExportWriter> m_current;
    QList<ColumnInfo> m_columns;
    qint64 m_rows = 0;
    QStringList m_done; // the notices of the files done
};

// The last file is in place too; a split export says which files it wrote.
ExportRowLoop::Result finished(const ExportFormat::Target& target, ExportRowLoop::Result result, int parts)
{
    result.parts = parts;
    if (target.written)
        target.written(partName(target, parts));
    if (parts > 1) {
        QStringList names;
        for (int n = 1; n <= parts; ++n)
            names << partName(target, n);
        result.notices << QStringLiteral("共寫成 %1 個檔案：%2。").arg(parts).arg(names.join(QStringLiteral("、")));
    }
    return result;
}

ExportRowLoop::Result rerun(const ExportFormat::Format& format, const ExportFormat::Target& target, Query& query,
                            ProgressSink& progress, const std::atomic<bool>& stop)
{
    // The bar's maximum comes from the result shown before the run.
    progress.setRange(0, query.recordCount());
    query.close();
    query.setSql(QString());
    query.setSql(target.statement);
    query.open();
    QueryRowSource source(query);
    ExportRowLoop::Result result = ExportRowLoop::run(query.columns(), source, format.makeWriter(target), stop,
                                                      ExportRowLoop::stepping(progress), threads());
    query.seek(kPastTheEnd);
    return result;
}

ExportRowLoop::Result counted(const ExportFormat::Format& format, const ExportFormat::Target& target, Query& query,
                              ProgressSink& progress, const std::atomic<bool>& stop)
{
    // The writer comes first: a file that cannot be made ends it before
    // the query is looked at.
    std::unique_ptr<ExportWriter> writer = format.makeWriter(target);
    progress.setRange(0, query.recordCount());
    QueryRowSource source(query);
    ExportRowLoop::Result result = ExportRowLoop::run(query.columns(), source, std::move(writer), stop,
                                                      ExportRowLoop::stepping(progress), threads());
    // The result stands on its first row not written.
    query.seek(result.leftOut == 0 ? kPastTheEnd : int(result.rows));
    return result;
}

} // namespace

namespace ExportRun {

const std::atomic<bool>& noStop()
{
    static const std::atomic<bool> never{false};
    return never;
}

ExportRowLoop::Result fromStatement(const ExportFormat::Format& format, const ExportFormat::Target& target,
                                    const QList<ColumnInfo>& columns, RowSource& rows, const std::atomic<bool>& stop,
                                    const ExportRowLoop::Progress& progress)
{
    if (target.splitRows <= 0)
        return finished(target, fromStatement(format.makeWriter(target), columns, rows, stop, progress), 1);
    // One thread: a file is committed and the next begun between rows,
    // which the writer's thread may not do.
    int parts = 1;
    ExportRowLoop::Result result
        = ExportRowLoop::run(columns, rows, std::make_unique<SplitWriter>(format, target, stop, parts), stop, progress,
                             ExportRowLoop::Threads::One);
    return finished(target, std::move(result), parts);
}

ExportRowLoop::Result fromStatement(std::unique_ptr<ExportWriter> writer, const QList<ColumnInfo>& columns,
                                    RowSource& rows, const std::atomic<bool>& stop,
                                    const ExportRowLoop::Progress& progress)
{
    return ExportRowLoop::run(columns, rows, std::move(writer), stop, progress, threads());
}

ExportRowLoop::Result fromQuery(const ExportFormat::Format& format, const ExportFormat::Target& target, Query& query,
                                ProgressSink& progress, const std::atomic<bool>& stop)
{
    switch (format.rows) {
    case ExportFormat::Rows::Rerun:
        return rerun(format, target, query, progress, stop);
    case ExportFormat::Rows::Counted:
        return counted(format, target, query, progress, stop);
    case ExportFormat::Rows::OnShow:
        break;
    }
    // The rows on show and the rest of the statement, not run again.
    progress.setRange(0, 0);
    QueryRowSource source(query);
    return ExportRowLoop::run(query.columns(), source, format.makeWriter(target), stop,
                              ExportRowLoop::stepping(progress), threads());
}

} // namespace ExportRun

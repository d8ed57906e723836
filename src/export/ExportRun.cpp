#include "export/ExportRun.h"

#include "common/ProgressSink.h"
#include "engine/Query.h"
#include "export/ExportWriter.h"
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
    return fromStatement(format.makeWriter(target), columns, rows, stop, progress);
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

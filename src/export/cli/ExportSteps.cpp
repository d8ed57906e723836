/*
 * Runs one statement from cursor to writer, and turns the exception of a failed run into a message
 * and an exit code. Both forms of runStatement() go through runWith(), which opens the rows and
 * wires up progress; they differ only in how their lambda hands the rows to ExportRun.
 */
#include "export/cli/ExportSteps.h"

#include "common/AppError.h"
#include "export/ExportRun.h"
#include "export/ExportWriter.h"
#include "export/cli/ConsoleProgress.h"
#include "export/cli/ConsoleUi.h"
#include "export/cli/ExportWatch.h"
#include "export/cli/StatementRows.h"

namespace ExportSteps {

int failure(const std::exception_ptr& error, const ExportWatch& watch, ConsoleUi& ui, bool filesLeft)
{
    // The first handler that matches wins, so the general AppError has to stay last; ahead of the
    // others it would turn engine and range errors into FileFailure.
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        // A statement cut short by the cancel may fail with any error.
        if (watch.stopSignal() != 0) {
            // A split export keeps the files it finished; the caller names them.
            ConsoleUi::printLine(filesLeft ? QStringLiteral("qtool-export: stopped")
                                           : QStringLiteral("qtool-export: stopped; no file written"));
            return Cancelled;
        }
        ui.showDetailedError(e.message(), e.detail());
        return EngineFailure;
    } catch (const RangeError& e) {
        // A value that does not fit the worksheet is no file's fault.
        ui.showError(e.message());
        return OtherFailure;
    } catch (const AppError& e) {
        ui.showError(e.message());
        return FileFailure;
    }
}

namespace {

using Exporter
    = std::function<ExportRowLoop::Result(const QList<ColumnInfo>&, RowSource&, const ExportRowLoop::Progress&)>;

ExportRowLoop::Result runWith(const Connected& run, const QString& sql, const ParameterValues& parameters,
                              const Exporter& exportRows)
{
    // Local to this call, so that when an exception leaves, the destructor ends a half-drawn
    // progress line before the error is printed.
    ConsoleProgress progress(run.watch);
    run.watch.throwIfStopped();
    // Straight from the cursor: no result cache at all.
    run.watch.alive();
    StatementRows rows(run.database, sql, parameters);
    rows.setOnBlock([&run] { run.watch.alive(); });
    // A stop asked for while the statement was being opened ends the run here, before the exporter
    // is called and a writer made.
    run.watch.throwIfStopped();
    // Equal bounds mean no known total: the console shows "1200 rows", not "1200 / 5000 rows".
    progress.setRange(0, 0);
    return exportRows(rows.columns(), rows, [&progress](qint64 n) { progress.rowsWritten(n); });
}

} // namespace

ExportRowLoop::Result runStatement(const Connected& run, const QString& sql, const ParameterValues& parameters,
                                   const std::function<std::unique_ptr<ExportWriter>()>& makeWriter)
{
    return runWith(run, sql, parameters, [&](const auto& columns, RowSource& rows, const auto& progress) {
        return ExportRun::fromStatement(makeWriter(), columns, rows, run.stop, progress);
    });
}

ExportRowLoop::Result runStatement(const Connected& run, const QString& sql, const ParameterValues& parameters,
                                   const ExportFormat::Format& format, const ExportFormat::Target& target)
{
    return runWith(run, sql, parameters, [&](const auto& columns, RowSource& rows, const auto& progress) {
        return ExportRun::fromStatement(format, target, columns, rows, run.stop, progress);
    });
}

} // namespace ExportSteps

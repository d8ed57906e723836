#pragma once

#include "export/ExportFormat.h"
#include "export/ExportRowLoop.h"

#include <atomic>
#include <memory>

class ExportWriter;
class ProgressSink;
class Query;

// The one way an export runs, for the window and qtool-export alike: the
// format's writer over the rows, through the row loop. What the operator
// is told comes from the writer alone (Result::notices).
namespace ExportRun {

// For callers that never stop an export.
const std::atomic<bool>& noStop();

// The rows of a statement run for this export alone (qtool-export), a
// block at a time: the bar has no maximum.
ExportRowLoop::Result fromStatement(const ExportFormat::Format& format, const ExportFormat::Target& target,
                                    const QList<ColumnInfo>& columns, RowSource& rows, const std::atomic<bool>& stop,
                                    const ExportRowLoop::Progress& progress);

// The same into a writer of the caller's (a result of a script's
// workbook).
ExportRowLoop::Result fromStatement(std::unique_ptr<ExportWriter> writer, const QList<ColumnInfo>& columns,
                                    RowSource& rows, const std::atomic<bool>& stop,
                                    const ExportRowLoop::Progress& progress);

// The window's, on the connection's worker: query stands on the first row
// of the result on show, and the format says where its rows come from
// (ExportFormat::Rows). A closed query fails before any file is touched;
// for a rerun, engine errors of the run come before any file exists too.
// Once stop turns true the export ends (CancelledError) without a file,
// unless the file was in place already (ExportRowLoop::run).
ExportRowLoop::Result fromQuery(const ExportFormat::Format& format, const ExportFormat::Target& target, Query& query,
                                ProgressSink& progress, const std::atomic<bool>& stop = noStop());

} // namespace ExportRun

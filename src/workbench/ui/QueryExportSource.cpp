/*
 * Passes an export's questions and requests on to the query window and keeps no state of its own,
 * so each answer is the window's at that moment.
 */
#include "workbench/ui/QueryExportSource.h"

#include "engine/ResultSet.h"
#include "workbench/ui/QueryWindow.h"

QueryExportSource::QueryExportSource(QueryWindow& window) : ExportSource(&window), m_window(window) {}

const ResultSet& QueryExportSource::result() const
{
    return m_window.result();
}

QString QueryExportSource::wholeText() const
{
    // A script's tab runs its own statement: the editor holds them all.
    if (m_window.resultCount() > 1)
        return m_window.result().sql();
    return m_window.editorWholeText();
}

bool QueryExportSource::busy() const
{
    // Busy is whatever keeps the window from starting an export, not only a running one.
    return !m_window.allows(QueryWindow::Command::StartExport);
}

std::vector<RunResult> QueryExportSource::runResults() const
{
    return m_window.runResults();
}

bool QueryExportSource::startExport(ExportTask task)
{
    return m_window.startExport(std::move(task));
}

void QueryExportSource::stopExport()
{
    // cancelRunning() stops a copy, a sort or a fetch as well, so it is called only while an
    // export runs.
    if (m_window.activity() == QueryWindow::Activity::Exporting)
        m_window.cancelRunning();
}

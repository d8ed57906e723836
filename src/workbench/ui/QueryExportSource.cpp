/*
 * Hands each request of an export straight to the query window: its result, its text, its export
 * lock and whether a command is running.
 */
#include "workbench/ui/QueryExportSource.h"

#include "workbench/ui/QueryWindow.h"

QueryExportSource::QueryExportSource(QueryWindow& window) : ExportSource(&window), m_window(window) {}

Query& QueryExportSource::result()
{
    return m_window.result();
}

QString QueryExportSource::wholeText() const
{
    return m_window.editorWholeText();
}

void QueryExportSource::setLocked(bool locked)
{
    m_window.setExportRunning(locked);
}

bool QueryExportSource::busy() const
{
    return m_window.commandRunning();
}

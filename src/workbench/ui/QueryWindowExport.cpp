#include "workbench/ui/QueryWindow.h"

#include "engine/Database.h"
#include "engine/DatabaseName.h"
#include "engine/JobProgress.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"
#include "workbench/QueryResult.h"
#include "workbench/ui/AppContext.h"

#include <QTableView>

void QueryWindow::requestExport()
{
    if (!allows(Command::AskExport))
        return;
    if (m_result->isActive() && m_result->fetchedRowCount() > 0)
        emit exportRequested();
}

bool QueryWindow::startExport(ExportTask task)
{
    if (!allows(Command::StartExport) || !m_result->isActive())
        return false;
    if (task.writeRun)
        return startRunExport(std::move(task));
    m_export = std::move(task);
    // The worker's query starts from the rows on show; the blocks are
    // shared and never change, and the statement goes on from where it is.
    Session& session = *m_ctx.session;
    const QString name = m_result->objectName();
    const QList<ColumnInfo> columns = m_result->columns();
    auto blocks = m_result->heldBlocks();
    auto write = m_export.write;
    auto endRow = std::make_shared<int>(-1);
    // Rows read past the grid's budget are gone from the statement: the
    // export runs it again and has them all.
    // The connection's statement may be another tab's: a result of its
    // own not read to its end runs again too.
    const bool ownCursor = m_current == m_cursorOwner;
    const bool rerun = m_current->rowsNotHeld() > 0 || m_current->rowsLost() || (!ownCursor && !m_result->allFetched());
    const QString again = rerun ? m_result->sql() : QString();
    if (rerun)
        m_cursorOwner = m_current;
    // A statement run again (this one, or the text export's) takes the
    // values the result on show ran with.
    const ParameterValues values = m_result->parameterValues();
    m_waitingFor = m_runner->run([=, &session](FetchRunner::Job& job) {
        Query rows(session, DatabaseName::value());
        rows.setObjectName(name);
        rows.setParameterValues(values);
        rows.setListener({[&job](const QList<ColumnInfo>& c) { job.announceOpened(c); },
                          [&job](const std::shared_ptr<const RowBlock>& b) { job.announceRows(b); }});
        if (again.isNull()) {
            rows.adopt(columns, blocks, ownCursor ? std::exchange(job.cursor(), nullptr) : nullptr);
        } else {
            job.cursor().reset();
            rows.setSql(again);
            rows.open();
        }
        const auto giveBack = qScopeGuard([&] {
            if (ownCursor || !again.isNull())
                job.cursor() = rows.releaseCursor();
        });
        {
            JobProgress progress(job);
            write(rows, progress, job.stopFlag());
        }
        // A writer that reads the blocks leaves the cursor on the first row:
        // the grid keeps its row then.
        *endRow = rows.eof() ? rows.fetchedRowCount() - 1 : rows.recNo() > 0 ? rows.recNo() : -1;
        return rows.allFetched();
    });
    m_exportEndRow = endRow;
    m_exportKeptRow = m_ui.grid ? m_ui.grid->currentIndex().row() : -1;
    setActivity(Activity::Exporting);
    if (m_export.blocksInput)
        setEnabled(false);
    return true;
}

std::vector<const QueryResult*> QueryWindow::runTabs() const
{
    std::vector<const QueryResult*> tabs;
    for (int tab = 0; tab < resultCount(); ++tab)
        if (!resultError(tab) && m_results[size_t(tab)]->rows().isActive())
            tabs.push_back(m_results[size_t(tab)].get());
    if (tabs.size() < 2)
        tabs.clear();
    return tabs;
}

std::vector<RunResult> QueryWindow::runResults() const
{
    std::vector<RunResult> results;
    for (const QueryResult* tab : runTabs())
        results.push_back({tab->statementNumber(), tab->sheet(), tab->rows().sql(), tab->rows().parameterValues()});
    return results;
}

bool QueryWindow::startRunExport(ExportTask task)
{
    struct Tab {
        QString name;
        QList<ColumnInfo> columns;
        std::vector<std::shared_ptr<const RowBlock>> blocks;
        QString sql;
        ParameterValues values;
        bool rerun = false;
    };
    std::vector<Tab> tabs;
    bool anyRerun = false;
    for (const QueryResult* result : runTabs()) {
        const ResultSet& rows = result->rows();
        // Rows not held, or not read yet: the statement runs again, as the
        // tab's own export does.
        const bool rerun = result->rowsNotHeld() > 0 || result->rowsLost() || !rows.allFetched();
        anyRerun = anyRerun || rerun;
        tabs.push_back(
            {rows.objectName(), rows.columns(), rows.heldBlocks(), rows.sql(), rows.parameterValues(), rerun});
    }
    if (tabs.empty())
        return false;
    // A statement run again takes the connection: no tab keeps its cursor.
    if (anyRerun)
        m_cursorOwner = nullptr;
    m_export = std::move(task);
    Session& session = *m_ctx.session;
    auto writeRun = m_export.writeRun;
    m_waitingFor = m_runner->run([=, &session](FetchRunner::Job& job) {
        if (anyRerun)
            job.cursor().reset();
        const ExportTask::ReadResult read = [&](int index, const std::function<void(Query&)>& use) {
            const Tab& tab = tabs[size_t(index)];
            Query rows(session, DatabaseName::value());
            rows.setObjectName(tab.name);
            rows.setParameterValues(tab.values);
            if (tab.rerun) {
                rows.setSql(tab.sql);
                rows.open();
            } else {
                rows.adopt(tab.columns, tab.blocks, nullptr);
            }
            use(rows);
        };
        JobProgress progress(job);
        writeRun(read, progress, job.stopFlag());
        // The tab on show keeps what it had read.
        return false;
    });
    m_exportEndRow.reset();
    m_exportKeptRow = m_ui.grid ? m_ui.grid->currentIndex().row() : -1;
    setActivity(Activity::Exporting);
    return true;
}

void QueryWindow::showRecordCount()
{
    if (!m_result->isActive() || !allows(Command::Count))
        return;
    if (m_result->allFetched() && activity() == Activity::Idle) {
        showRecordCountMessage();
        return;
    }
    // A fetch already running goes first; the count takes the rest, the
    // rows past the grid's budget counted and not held.
    state().take<QueryWindowState::GoToEnd>();
    m_waitingFor = m_runner->fetch(-1, gridFetchBudget(true));
    setActivity(Activity::Counting);
}

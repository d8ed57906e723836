/*
 * Brings further rows of the result on show into the grid and moves the grid to its last row.
 * Fetches go to m_runner with a budget worked out from what is already held. A go-to-end request
 * is kept in state() as a continuation, so it outlives a fetch in progress and continueToEnd
 * finishes it once the window is idle.
 */
#include "workbench/ui/QueryWindow.h"

#include "engine/ResultSet.h"
#include "workbench/GridBudget.h"
#include "workbench/ResultGridModel.h"

#include <QTableView>

void QueryWindow::fetchForGrid(int rows)
{
    if (!allows(Command::FetchRows) || !m_result->isActive() || m_result->complete())
        return;
    m_waitingFor = m_runner->fetch(rows, gridFetchBudget(false));
    setActivity(Activity::Fetching);
}

qsizetype QueryWindow::heldCost() const
{
    return m_result->cacheBytes() + qsizetype(m_result->fetchedRowCount()) * GridBudget::kRowBytes + m_arrivedCost;
}

FetchRunner::Budget QueryWindow::gridFetchBudget(bool countPast) const
{
    FetchRunner::Budget budget;
    // With a limit of 100 and 130 already held this gives 0, not -30.
    budget.bytes = std::max<qsizetype>(0, m_gridBudget - heldCost());
    budget.perRow = GridBudget::kRowBytes;
    budget.countPast = countPast;
    return budget;
}

void QueryWindow::fetchToEnd(GoToEnd target)
{
    if (!m_result->isActive() || !allows(Command::GoToEnd))
        return;
    // Stored before the idle check: continueToEnd does nothing without it, and while other work
    // runs it is what remembers the request.
    state().setContinuation(QueryWindowState::GoToEnd{target});
    if (activity() == Activity::Idle)
        continueToEnd();
}

void QueryWindow::continueToEnd()
{
    if (!state().holds<QueryWindowState::GoToEnd>() || activity() != Activity::Idle)
        return;
    if (!m_result->isActive()) {
        state().take<QueryWindowState::GoToEnd>();
        return;
    }
    if (!m_result->complete()) {
        // After a failed fetch the request is dropped, otherwise each later call would start the
        // same fetch again.
        if (m_model->fetchFailed()) {
            state().take<QueryWindowState::GoToEnd>();
            return;
        }
        // GoToEnd stays held here, so a later call with the result complete reaches the scrolling
        // below.
        m_waitingFor = m_runner->fetch(-1, gridFetchBudget(false));
        setActivity(Activity::Fetching);
        return;
    }
    const GoToEnd target = state().take<QueryWindowState::GoToEnd>()->target;
    if (target == GoToEnd::Bottom) {
        m_ui.grid->scrollToBottom();
        return;
    }
    const int last = m_model->rowCount() - 1;
    if (last < 0)
        return;
    const int column = qBound(0, m_ui.grid->currentIndex().column(), m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(last, column);
    m_ui.grid->setCurrentIndex(index);
    m_ui.grid->scrollTo(index);
}

void QueryWindow::showRow(int row)
{
    if (!m_ui.grid || row < 0 || row >= m_model->rowCount())
        return;
    const int column = qBound(0, m_ui.grid->currentIndex().column(), m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(row, column);
    // NoUpdate moves the current cell and leaves the selection as it is.
    m_ui.grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_ui.grid->scrollTo(index);
}

#include "workbench/ui/QueryWindow.h"

#include "engine/ResultSet.h"
#include "workbench/ResultGridModel.h"

#include <QHeaderView>
#include <QStatusBar>
#include <QTableView>

void QueryWindow::sortByColumn(int column)
{
    if (!m_result->isActive() || column < 0 || column >= m_model->columnCount() || !allows(Command::Sort))
        return;
    // The header flips its own indicator on a click; the order is ours.
    const bool again = m_model->sortColumn() == column;
    const QueryWindowState::SortRows sort{column, again && !m_model->sortDescending()};
    if (m_result->complete() && !state().waitsFor(Command::Sort)) {
        sortRows(sort);
        return;
    }
    // The rest of the rows first, with the window's busy time and 停止;
    // the sort follows when they are all in.
    state().setContinuation(sort);
    m_ui.statusBar->showMessage(QStringLiteral("取回全部資料後排序…"));
    if (activity() == Activity::Idle)
        m_model->requestAllRows();
    // Nothing fetches (a fetch for this result failed before): no sort.
    if (activity() == Activity::Idle) {
        state().take<QueryWindowState::SortRows>();
        m_ui.statusBar->clearMessage();
    }
}

void QueryWindow::sortRows(const QueryWindowState::SortRows& sort)
{
    m_ui.statusBar->clearMessage();
    if (!m_result->isActive() || !m_result->complete()) {
        m_ui.statusBar->showMessage(QStringLiteral("未取回全部資料，沒有排序"), StatusMs);
        return;
    }
    // The sort resets the model: the current cell follows its row.
    const QModelIndex current = m_ui.grid->currentIndex();
    const int currentRow = current.isValid() ? m_model->queryRow(current.row()) : -1;
    const int currentColumn = current.column();
    if (!m_model->sortByColumn(sort.column, sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder))
        return;
    if (currentRow >= 0) {
        const QModelIndex kept = m_model->index(m_model->gridRow(currentRow), currentColumn);
        m_ui.grid->selectionModel()->setCurrentIndex(kept, QItemSelectionModel::ClearAndSelect);
        m_ui.grid->scrollTo(kept);
    }
    QHeaderView* titles = m_ui.grid->horizontalHeader();
    titles->setSortIndicator(sort.column, sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    titles->setSortIndicatorShown(true);
}

#include "workbench/ui/QueryWindow.h"

#include "engine/ResultSet.h"
#include "workbench/GridSort.h"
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
    std::optional<GridSort::Request> request;
    if (m_result->isActive() && m_result->complete())
        request = m_model->sortRequest(sort.column, sort.descending);
    if (!request) {
        m_ui.statusBar->showMessage(QStringLiteral("未取回全部資料，沒有排序"), StatusMs);
        return;
    }
    // Off the GUI thread and off the connection's worker, which may be
    // listing tables: on a runner of its own, which touches no connection.
    if (!m_sortRunner) {
        m_sortRunner = new FetchRunner(this);
        // A sort that threw (out of memory): the order stays.
        connect(m_sortRunner, &FetchRunner::failed, this, [this](FetchRunner::Token token) {
            if (token == m_sortToken && activity() == Activity::Sorting)
                onSorted(m_sortId, {}, std::nullopt);
        });
    }
    const quint64 id = ++m_sortId;
    m_sortToken = m_sortRunner->run([this, id, sort, request = std::move(*request)](FetchRunner::Job& job) {
        const std::atomic<bool>& stop = job.stopFlag();
        auto rows = std::make_shared<std::optional<std::vector<int>>>(
            GridSort::order(request, [&stop] { return stop.load(std::memory_order_relaxed); }));
        job.deliver([this, id, sort, rows] { onSorted(id, sort, std::move(*rows)); });
        return true;
    });
    setActivity(Activity::Sorting);
}

void QueryWindow::onSorted(quint64 id, const QueryWindowState::SortRows& sort, std::optional<std::vector<int>> rows)
{
    // Stopped, or a sort before: the answer is stale.
    if (id != m_sortId || activity() != Activity::Sorting)
        return;
    m_sortToken = 0;
    showSorted(sort, std::move(rows));
}

void QueryWindow::showSorted(const QueryWindowState::SortRows& sort, std::optional<std::vector<int>> rows)
{
    // The current cell follows its row, the selection goes with the reset.
    const QModelIndex current = m_ui.grid->currentIndex();
    const int currentRow = current.isValid() ? m_model->queryRow(current.row()) : -1;
    const int currentColumn = current.column();
    const bool shown = rows && m_model->showOrder(std::move(*rows), sort.column, sort.descending);
    endActivity();
    if (!shown) {
        m_ui.statusBar->showMessage(QStringLiteral("未取回全部資料，沒有排序"), StatusMs);
        return;
    }
    if (currentRow >= 0) {
        const QModelIndex kept = m_model->index(m_model->gridRow(currentRow), currentColumn);
        m_ui.grid->selectionModel()->setCurrentIndex(kept, QItemSelectionModel::ClearAndSelect);
        m_ui.grid->scrollTo(kept);
    }
    QHeaderView* titles = m_ui.grid->horizontalHeader();
    titles->setSortIndicator(sort.column, sort.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    titles->setSortIndicatorShown(true);
    resumeContinuation();
}

void QueryWindow::stopSort()
{
    // The worker sees the stop at its next check; its answer is dropped.
    ++m_sortId;
    m_sortToken = 0;
    m_sortRunner->cancel();
    endActivity();
    m_ui.statusBar->showMessage(QStringLiteral("已停止排序，順序沒有改變"), StatusMs);
}

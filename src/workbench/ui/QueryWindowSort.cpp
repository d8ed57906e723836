#include "workbench/ui/QueryWindow.h"

#include "engine/ResultSet.h"
#include "workbench/GridSort.h"
#include "workbench/ResultGridModel.h"

#include <QFutureWatcher>
#include <QHeaderView>
#include <QPromise>
#include <QStatusBar>
#include <QTableView>
#include <QThreadPool>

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
    // listing tables: the keys of 1.5 million rows take seconds.
    auto promise = std::make_shared<QPromise<std::vector<int>>>();
    auto* watcher = new QFutureWatcher<std::vector<int>>(this);
    const quint64 token = ++m_sortToken;
    m_sortWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token, sort] {
        watcher->deleteLater();
        if (token != m_sortToken || activity() != Activity::Sorting)
            return; // stopped: the answer is stale
        m_sortWatcher = nullptr;
        std::optional<std::vector<int>> rows;
        if (watcher->future().resultCount() > 0)
            rows = watcher->future().takeResult();
        showSorted(sort, std::move(rows));
    });
    watcher->setFuture(promise->future());
    setActivity(Activity::Sorting);
    QThreadPool::globalInstance()->start([promise, request = std::move(*request)] {
        promise->start();
        std::optional<std::vector<int>> rows = GridSort::order(request, [&promise] { return promise->isCanceled(); });
        if (rows)
            promise->addResult(std::move(*rows));
        promise->finish();
    });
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
    // The worker sees the cancel at its next check; its answer is dropped.
    ++m_sortToken;
    if (m_sortWatcher) {
        m_sortWatcher->cancel();
        m_sortWatcher = nullptr;
    }
    endActivity();
    m_ui.statusBar->showMessage(QStringLiteral("已停止排序，順序沒有改變"), StatusMs);
}

/*
 * Copies the grid's selection to the clipboard, at once when it is small and through a job on the
 * window when it is large. A large copy either starts straight away or is parked in the window's
 * state until a running fetch ends. Finishing and stopping both go through the same clean-up,
 * which drops the job before the activity ends.
 */
#include "workbench/ui/QueryWindow.h"

#include "engine/Query.h"
#include "workbench/ui/GridClipboard.h"
#include "workbench/ui/GridCopyJob.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include <limits>

void QueryWindow::copyCells(bool withHeaders)
{
    std::unique_ptr<GridCopy::Builder> copy = GridClipboard::builder(*m_ui.grid, withHeaders);
    if (!copy || copy->rowCount() == 0)
        return;
    // This comes before the activity checks, so a small selection is copied even while a statement
    // or another copy runs.
    if (copy->cellCount() <= GridClipboard::kSteppedCellLimit) {
        copy->step(std::numeric_limits<qsizetype>::max());
        const GridCopy::Copied copied = copy->take();
        GridClipboard::put(copied);
        m_ui.statusBar->showMessage(GridClipboard::copiedText(copied), StatusMs);
        return;
    }
    // A repeated request is dropped without a message, and the copy under way goes on.
    if (activity() == Activity::Copying)
        return;
    if (!allows(Command::Copy)) {
        // Their rows are still coming: the copy would not be what is asked.
        m_ui.statusBar->showMessage(QStringLiteral("執行中，完成後再複製"), StatusMs);
        return;
    }
    // During a fetch the rows on show stay as they are; the copy follows it.
    if (state().waitsFor(Command::Copy))
        state().setContinuation(QueryWindowState::CopyRows{std::move(copy)});
    else
        startCopy(std::move(copy));
}

void QueryWindow::startCopy(std::unique_ptr<GridCopy::Builder> copy)
{
    // The job takes over the builder and has the window as parent, so it cannot outlive it.
    m_copyJob = new GridCopyJob(std::move(copy), this);
    connect(m_copyJob, &GridCopyJob::progressed, this, &QueryWindow::showCopyProgress);
    connect(m_copyJob, &GridCopyJob::finished, this, [this](const GridCopy::Copied& copied) {
        endCopy();
        m_ui.statusBar->showMessage(GridClipboard::copiedText(copied), StatusMs);
    });
    setActivity(Activity::Copying);
    // A message would hide the progress.
    m_ui.statusBar->clearMessage();
    showCopyProgress(0, m_copyJob->rowCount());
    m_copyJob->start();
}

void QueryWindow::showCopyProgress(int rowsDone, int rowCount)
{
    const QLocale locale = QLocale::system();
    m_ui.busyLabel->setText(
        QStringLiteral("複製中… %1 / %2 列").arg(locale.toString(rowsDone), locale.toString(rowCount)));
    m_ui.busyLabel->show();
    m_ui.stopButton->show();
}

// Needs a running copy: the job pointer is used unchecked.
void QueryWindow::stopCopy()
{
    m_copyJob->stop();
    endCopy();
    m_ui.statusBar->showMessage(QStringLiteral("已停止複製，剪貼簿沒有改變"), StatusMs);
}

void QueryWindow::endCopy()
{
    // Called from the job's own signal: it goes once that returns.
    m_copyJob->deleteLater();
    m_copyJob = nullptr;
    // The label and button are shared with the busy indicator, so they stay while its timer is
    // active.
    if (!m_busyTimer->isActive()) {
        m_ui.busyLabel->hide();
        m_ui.stopButton->hide();
    }
    endActivity();
}

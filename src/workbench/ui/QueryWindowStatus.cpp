/*
 * Shows the window's state in words: the busy time and stop button, the row count and time of a
 * result, the window title, and the notes on the grid's memory limit. A timer runs while the
 * runner is busy or a sort is going on, and showElapsed turns its ticks into text. The limit
 * methods keep the flags of m_current, the result's capped mark and the label in step.
 */
#include "workbench/ui/QueryWindow.h"

#include "common/AppError.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "workbench/QueryResult.h"
#include "workbench/ui/AppContext.h"

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

void QueryWindow::onBusyChanged(bool busy)
{
    // A sort has a runner of its own, so m_runner falling idle must not stop the timer during one.
    if (busy || activity() == Activity::Sorting) {
        // A timer already running keeps its clock, so work that follows on is counted from the
        // first start.
        if (!m_busyTimer->isActive()) {
            m_busyClock.start();
            m_busyTimer->start();
        }
        return;
    }
    m_busyTimer->stop();
    // A copy's progress stays; the table list may answer during it.
    if (activity() == Activity::Copying)
        return;
    m_ui.busyLabel->hide();
    m_ui.stopButton->hide();
}

void QueryWindow::showElapsed()
{
    // Short work shows nothing; a copy shows its own progress.
    const qint64 ms = m_busyClock.elapsed();
    if (ms < 500 || activity() == Activity::Copying)
        return;
    m_ui.statusBar->clearMessage();
    const QString doing = activity() == Activity::Sorting ? QStringLiteral("排序中…") : QStringLiteral("執行中…");
    // Whole seconds, rounded down: 1900 ms shows as 1.
    m_ui.busyLabel->setText(QStringLiteral("%1 %2 秒").arg(doing).arg(ms / 1000));
    m_ui.busyLabel->show();
    m_ui.stopButton->show();
}

// 1234 complete rows in 1500 ms give "1,234 列 · 1.50 秒". A failure shows the time alone, without
// the rows.
QString QueryWindow::resultText(Outcome outcome, qint64 rows, bool complete, qint64 ms)
{
    const QString seconds = QStringLiteral("· %1 秒").arg(QString::number(double(ms) / 1000.0, 'f', 2));
    if (outcome == Outcome::Failed)
        return QStringLiteral("執行失敗 ") + seconds;
    const QString count = QLocale(QLocale::English).toString(rows);
    if (complete)
        return QStringLiteral("%1 列 ").arg(count) + seconds;
    // The full-width bracket brings its own space.
    return QStringLiteral("已取 %1 列（未取完）").arg(count) + seconds;
}

// Host db1, port 1433, database sales and user ann give "導出數據 — ann@db1,1433/sales". The ODBC
// alias is used only when there is no host, and a port without a host is left out.
QString QueryWindow::titleFor(const ConnectionProfile& profile)
{
    QString where = profile.host;
    if (!where.isEmpty() && !profile.port.isEmpty())
        where += QLatin1Char(',') + profile.port;
    if (where.isEmpty() && profile.usesOdbc())
        where = profile.alias;
    // A SQLite file by its name: the folder would crowd out the rest.
    QString database = profile.database;
    if (profile.kind == DatabaseKind::Sqlite)
        database = QFileInfo(profile.databaseFile.isEmpty() ? database : profile.databaseFile).fileName();
    if (!database.isEmpty())
        where = where.isEmpty() ? database : where + QLatin1Char('/') + database;
    if (!profile.user.isEmpty())
        where = profile.user + QLatin1Char('@') + where;
    const QString title = QStringLiteral("導出數據");
    return where.isEmpty() ? title : title + QStringLiteral(" — ") + where;
}

void QueryWindow::showResultText(Outcome outcome, bool clearMessage)
{
    if (clearMessage)
        m_ui.statusBar->clearMessage();
    if (outcome == Outcome::Rows && !m_result->isActive()) {
        m_ui.resultLabel->clear();
        return;
    }
    // Rows counted past the budget are included, so this can be more than the grid displays.
    const qint64 rows = qint64(m_result->fetchedRowCount()) + m_current->rowsNotHeld();
    m_ui.resultLabel->setText(resultText(outcome, rows, m_result->allFetched(), m_requestClock.elapsed()));
}

void QueryWindow::showGridLimit()
{
    const QLocale locale = QLocale::system();
    // The shift turns bytes into MB: 268435456 shows as 256.
    m_ui.gridLimitLabel->setText(
        QStringLiteral("表格只顯示前 %1 列（上限 %2 MB），導出不受此限")
            .arg(locale.toString(m_result->fetchedRowCount()), locale.toString(qint64(m_gridBudget >> 20))));
    m_ui.gridLimitLabel->show();
}

// Works on m_current, so the tab about to be filled must already be the one on show.
void QueryWindow::resetGridLimit()
{
    m_arrived.clear();
    m_arrivedCost = 0;
    m_current->rowsNotHeld() = 0;
    m_current->rowsLost() = false;
    m_ui.gridLimitLabel->hide();
}

void QueryWindow::reportOutOfMemory()
{
    // The exchange clears the flag as it reads it, so one shortage gives one message.
    if (!std::exchange(m_outOfMemory, false))
        return;
    m_ctx.ui->showError(QStringLiteral("記憶體不足，已停止取回資料：表格保留已取回的 %1 列，導出不受此限。")
                            .arg(QLocale::system().toString(m_result->isActive() ? m_result->fetchedRowCount() : 0)));
}

void QueryWindow::gridOutOfMemory()
{
    m_outOfMemory = true;
    // startExport and startRunExport read this mark and run the statement again instead of
    // exporting the rows held.
    m_current->rowsLost() = true;
    if (m_result->isActive()) {
        m_result->setCapped();
        showGridLimit();
    }
}

void QueryWindow::capGrid()
{
    if (!m_result->isActive())
        return;
    // Caps when rows remain and the held cost has reached the budget. A result already capped
    // passes through, which refreshes the row count in the label.
    if (!m_result->capped() && (m_result->allFetched() || heldCost() < m_gridBudget))
        return;
    m_result->setCapped();
    showGridLimit();
}

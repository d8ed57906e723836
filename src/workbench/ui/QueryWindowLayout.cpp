#include "workbench/ui/QueryWindow.h"

#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/QueryWindowTools.h"
#include "workbench/ui/TableTreePanel.h"

#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

void QueryWindow::buildLayout()
{
    m_ui = buildQueryWindowUi(*this, *m_model);
    connect(m_ui.loadSqlButton, &QToolButton::clicked, this, &QueryWindow::loadSql);
    connect(m_ui.saveSqlButton, &QToolButton::clicked, this, &QueryWindow::saveSql);
    connect(m_ui.executeButton, &QToolButton::clicked, this, &QueryWindow::runStatement);
    connect(m_ui.exportButton, &QToolButton::clicked, this, &QueryWindow::requestExport);
    connect(m_ui.recordCountButton, &QToolButton::clicked, this, &QueryWindow::showRecordCount);
    connect(m_ui.closeButton, &QToolButton::clicked, this, &QueryWindow::closeWindow);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        if (allows(Command::Run))
            runStatement();
    });
    connect(m_ui.runScriptButton, &QToolButton::clicked, this, &QueryWindow::runScript);
    auto* altX = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_X), this);
    altX->setContext(Qt::WidgetWithChildrenShortcut);
    connect(altX, &QShortcut::activated, this, &QueryWindow::runScript);
    // The tab bar is grey while anything runs (updateCommands).
    connect(m_ui.resultPages, &QTabWidget::currentChanged, this, &QueryWindow::showResultTab);
    connect(m_ui.tables, &TableTreePanel::tableChosen, this, &QueryWindow::runSelectedTable);
    buildBusyIndicator();

    m_ui.grid->installEventFilter(this);
    QScrollBar* rows = m_ui.grid->verticalScrollBar();
    connect(rows, &QScrollBar::valueChanged, this, [this, rows](int value) {
        if (rows->isSliderDown() && value == rows->maximum())
            fetchToEnd(GoToEnd::Bottom);
    });

    // Copy, keys, find, sorting, history, colours: built on the widgets above.
    m_tools = new QueryWindowTools(m_ui, *this, m_ctx);
}

void QueryWindow::buildBusyIndicator()
{
    m_busyTimer = new QTimer(this);
    m_busyTimer->setInterval(100);
    connect(m_busyTimer, &QTimer::timeout, this, &QueryWindow::showElapsed);
    connect(m_ui.stopButton, &QPushButton::clicked, this, &QueryWindow::cancelRunning);
    connect(m_runner, &FetchRunner::busyChanged, this, &QueryWindow::onBusyChanged);
}

QTabWidget* QueryWindow::treePages() const
{
    return m_ui.tables;
}

QTreeWidget* QueryWindow::tableTree() const
{
    return m_ui.tables->tree();
}

void QueryWindow::sizeColumns()
{
    // Text columns as wide as their first rows need (the header samples only
    // rows already fetched), within reason. Numbers, dates and times as wide
    // as their widest value: a later row must not lose digits or seconds.
    QHeaderView* h = m_ui.grid->horizontalHeader();
    h->setResizeContentsPrecision(200);
    m_ui.grid->resizeColumnsToContents();
    const QFontMetrics metrics(m_ui.grid->font());
    const int margins = cellMargins();
    const auto width = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    for (int c = 0; c < h->count(); ++c) {
        const int widest = m_model->widestValueWidth(c, width);
        if (widest < 0)
            h->resizeSection(c, qBound(40, h->sectionSize(c) + 6, 320));
        else
            h->resizeSection(c, qMax(40, qMax(h->sectionSize(c), widest + margins) + 6));
    }
    widenForDecimals();
}

int QueryWindow::cellMargins() const
{
    // The item delegate's margins around a cell's text.
    return 2 * (m_ui.grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_ui.grid) + 1);
}

void QueryWindow::widenForDecimals()
{
    // A decimal's width is known only from its rows: one wider than the
    // first block's would lose digits to "…".
    QHeaderView* h = m_ui.grid->horizontalHeader();
    const QFontMetrics metrics(m_ui.grid->font());
    for (int c = 0; c < h->count(); ++c) {
        const QString widest = m_model->widestDecimalText(c);
        if (widest.isEmpty())
            continue;
        const int needed = metrics.horizontalAdvance(widest) + cellMargins() + 6;
        if (h->sectionSize(c) < needed)
            h->resizeSection(c, needed);
    }
}

void QueryWindow::describeGrid()
{
    if (!m_ui.grid)
        return;
    // What a screen reader says of the grid: the rows so far, and whether
    // scrolling on brings more.
    const bool more = m_result->isActive() && !m_result->complete() && !m_model->fetchFailed();
    m_ui.grid->setAccessibleDescription(QStringLiteral("已取 %1 列%2")
                                            .arg(QLocale(QLocale::English).toString(m_model->rowCount()),
                                                 more ? QStringLiteral("（未取完）") : QStringLiteral("（已取完）")));
}

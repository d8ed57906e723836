#include "workbench/ui/QueryWindow.h"

#include "common/AppError.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/DatabaseName.h"
#include "engine/JobProgress.h"
#include "engine/ParameterScan.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "engine/Session.h"
#include "statement/QueryRule.h"
#include "statement/SqlTextFile.h"
#include "workbench/GridBudget.h"
#include "workbench/ResultGridModel.h"
#include "workbench/TableTreeBuilder.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/GridClipboard.h"
#include "workbench/ui/GridCopyJob.h"
#include "workbench/ui/QueryExportSource.h"
#include "workbench/ui/QueryWindowTools.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>
#include <new>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kStatusMs = 5000;

QToolButton* toolButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap pixmap)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    // Icons only: a screen reader has nothing else to read.
    b->setAccessibleName(hint);
    b->setIcon(parent->style()->standardIcon(pixmap));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(23, 22);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The editor ends a paragraph with U+2029 and Shift+Enter puts U+2028 inside
// one; the database and the CP950 file know neither, both are line breaks.
QString withCrLfLines(QString text)
{
    text.replace(QChar::ParagraphSeparator, kCrLf);
    text.replace(QChar::LineSeparator, kCrLf);
    return text;
}

// The tree's levels: 0 the database, 1 "Tables", 2 a table.
int levelOf(const QTreeWidgetItem* item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

} // namespace

QueryWindow::QueryWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("QueryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("數據搜索"));

    m_exportSource = new QueryExportSource(*this);
    m_runner = new FetchRunner(this);
    m_result = new ResultSet(this);
    m_result->setObjectName(QStringLiteral("MainData"));
    m_result->setErrorPrefix(QStringLiteral("MainData: "));
    m_model = new ResultGridModel(*m_result, this);
    m_gridBudget = GridBudget::defaultBytes();
    connect(m_runner, &FetchRunner::opened, this, &QueryWindow::onOpened);
    connect(m_runner, &FetchRunner::rowsArrived, this, &QueryWindow::onRowsArrived);
    connect(m_runner, &FetchRunner::rowsCounted, this, &QueryWindow::onRowsCounted);
    connect(m_runner, &FetchRunner::progressed, this, &QueryWindow::onProgressed);
    connect(m_runner, &FetchRunner::finished, this, &QueryWindow::onFinished);
    connect(m_runner, &FetchRunner::failed, this, &QueryWindow::onFailed);
    connect(m_runner, &FetchRunner::answersDelivered, this, &QueryWindow::showArrivedRows);
    // Told after the answer it came with, which clears older messages.
    connect(m_runner, &FetchRunner::reconnected, this, [this] {
        QTimer::singleShot(0, this,
                           [this] { m_statusBar->showMessage(QStringLiteral("連線已中斷，已重新連線"), kStatusMs); });
    });
    connect(m_model, &ResultGridModel::moreRowsWanted, this, &QueryWindow::fetchForGrid);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &QueryWindow::widenForDecimals);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &QueryWindow::describeGrid);
    connect(m_model, &QAbstractItemModel::modelReset, this, &QueryWindow::describeGrid);

    buildLayout();
    loadDescriptions();
}

QueryWindow::~QueryWindow()
{
    m_tools->windowGoing();
    // The grid and its model go before the query they read.
    delete m_grid;
    m_grid = nullptr;
    delete m_model;
    m_model = nullptr;
    // The runner stops and drops its statement before the rows go.
    delete m_runner;
    m_runner = nullptr;
}

void QueryWindow::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Tool bar: flat icon buttons in one row.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setFixedHeight(27);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(4);
    m_loadSqlButton = toolButton(bar, "loadSqlButton", QStringLiteral("Load SQL"), QStyle::SP_DialogOpenButton);
    m_saveSqlButton = toolButton(bar, "saveSqlButton", QStringLiteral("Save SQL"), QStyle::SP_DialogSaveButton);
    m_executeButton = toolButton(bar, "executeButton", QStringLiteral("Excute ( F5 )"), QStyle::SP_MediaPlay);
    m_exportButton = toolButton(bar, "exportButton", QStringLiteral("Export"), QStyle::SP_ArrowRight);
    m_recordCountButton
        = toolButton(bar, "recordCountButton", QStringLiteral("記錄條數"), QStyle::SP_FileDialogInfoView);
    // Shown and without a command, as it has always been: printing is not
    // part of this window.
    m_printButton = toolButton(bar, "printButton", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
    m_closeButton = toolButton(bar, "closeButton", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    for (QToolButton* b : {m_loadSqlButton, m_saveSqlButton, m_executeButton, m_exportButton, m_recordCountButton,
                           m_printButton, m_closeButton})
        barLayout->addWidget(b);
    barLayout->addStretch(1);
    outer->addWidget(bar);

    connect(m_loadSqlButton, &QToolButton::clicked, this, &QueryWindow::loadSql);
    connect(m_saveSqlButton, &QToolButton::clicked, this, &QueryWindow::saveSql);
    connect(m_executeButton, &QToolButton::clicked, this, &QueryWindow::runStatement);
    connect(m_exportButton, &QToolButton::clicked, this, &QueryWindow::requestExport);
    connect(m_recordCountButton, &QToolButton::clicked, this, &QueryWindow::showRecordCount);
    connect(m_closeButton, &QToolButton::clicked, this, &QueryWindow::closeWindow);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        if (m_executeButton->isEnabled())
            runStatement();
    });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitter"));
    split->setChildrenCollapsible(false);
    outer->addWidget(split, 1);

    // Left: the table tree on its page.
    m_treePages = new QTabWidget(split);
    m_treePages->setObjectName(QStringLiteral("treePages"));
    m_treePages->setTabPosition(QTabWidget::South);
    m_tableTree = new QTreeWidget;
    m_tableTree->setObjectName(QStringLiteral("tableTree"));
    m_tableTree->setHeaderHidden(true);
    m_tableTree->setIndentation(19);
    m_tableTree->setRootIsDecorated(true);
    m_tableTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableTree->setFrameShadow(QFrame::Sunken);
    m_tableTree->installEventFilter(this);
    m_tableTree->viewport()->installEventFilter(this);
    m_treePages->addTab(m_tableTree, QStringLiteral("Database"));
    split->addWidget(m_treePages);

    // Right: the editor above the result.
    auto* right = new QSplitter(Qt::Vertical, split);
    right->setObjectName(QStringLiteral("editorSplitter"));
    right->setHandleWidth(1);
    right->setChildrenCollapsible(false);
    split->addWidget(right);

    auto* top = new QWidget(right);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    m_captionLabel = new QLabel(QStringLiteral("   請輸入 SQL 語句 :"), top);
    m_captionLabel->setObjectName(QStringLiteral("captionLabel"));
    QFont captionFont;
    captionFont.setFamilies({QStringLiteral("標楷體"), QStringLiteral("DFKai-SB"), QStringLiteral("AR PL UKai TW"),
                             QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC"),
                             QStringLiteral("Noto Sans CJK TC")});
    captionFont.setPixelSize(13);
    captionFont.setBold(true);
    m_captionLabel->setFont(captionFont);
    {
        QPalette p = m_captionLabel->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        p.setColor(QPalette::Window, p.color(QPalette::Button));
        m_captionLabel->setPalette(p);
        m_captionLabel->setAutoFillBackground(true);
    }
    m_captionLabel->setMinimumHeight(20);
    topLayout->addWidget(m_captionLabel);
    auto* bevel = new QFrame(top);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    topLayout->addWidget(bevel);

    auto* editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(17, 0, 0, 0);
    m_editor = new SqlEditor(top);
    m_editor->setObjectName(QStringLiteral("editor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont editorFont;
    editorFont.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("AR PL UMing TW")});
    editorFont.setPixelSize(12);
    editorFont.setBold(true);
    m_editor->setFont(editorFont);
    editorRow->addWidget(m_editor);
    topLayout->addLayout(editorRow, 1);
    right->addWidget(top);

    m_resultPages = new QTabWidget(right);
    m_resultPages->setObjectName(QStringLiteral("resultPages"));
    m_resultPages->setTabPosition(QTabWidget::South);
    m_grid = new QTableView;
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setModel(m_model);
    m_grid->setSortingEnabled(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setCornerButtonEnabled(false);
    m_grid->setWordWrap(false);
    m_grid->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    QHeaderView* titles = m_grid->horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_resultPages->addTab(m_grid, QStringLiteral("資 料"));
    right->addWidget(m_resultPages);

    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({237, 800});
    right->setStretchFactor(0, 0);
    right->setStretchFactor(1, 1);
    right->setSizes({185, 400});

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setSizeGripEnabled(false);
    outer->addWidget(m_statusBar);
    buildBusyIndicator();

    m_grid->installEventFilter(this);
    QScrollBar* rows = m_grid->verticalScrollBar();
    connect(rows, &QScrollBar::valueChanged, this, [this, rows](int value) {
        if (rows->isSliderDown() && value == rows->maximum())
            fetchToEnd(GoToEnd::Bottom);
    });

    // Copy, keys, find, sorting, history, colours: built on the widgets above.
    m_tools = new QueryWindowTools(*this, m_ctx);
}

void QueryWindow::buildBusyIndicator()
{
    // A temporary message hides both labels while it lasts; the running
    // time clears it, so one message shows at a time.
    m_resultLabel = new QLabel(m_statusBar);
    m_resultLabel->setObjectName(QStringLiteral("resultLabel"));
    m_statusBar->addWidget(m_resultLabel);
    m_busyLabel = new QLabel(m_statusBar);
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    m_stopButton = new QPushButton(QStringLiteral("停止"), m_statusBar);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    m_statusBar->addWidget(m_busyLabel);
    m_statusBar->addPermanentWidget(m_stopButton);
    m_busyLabel->hide();
    m_stopButton->hide();
    // Stays while the result on show is capped; a message or a status tip
    // does not wipe it.
    m_gridLimitLabel = new QLabel(m_statusBar);
    m_gridLimitLabel->setObjectName(QStringLiteral("gridLimitLabel"));
    m_statusBar->addPermanentWidget(m_gridLimitLabel);
    m_gridLimitLabel->hide();
    m_busyTimer = new QTimer(this);
    m_busyTimer->setInterval(100);
    connect(m_busyTimer, &QTimer::timeout, this, &QueryWindow::showElapsed);
    connect(m_stopButton, &QPushButton::clicked, this, &QueryWindow::cancelRunning);
    connect(m_runner, &FetchRunner::busyChanged, this, &QueryWindow::onBusyChanged);
}

void QueryWindow::onBusyChanged(bool busy)
{
    if (busy) {
        if (!m_busyTimer->isActive()) {
            m_busyClock.start();
            m_busyTimer->start();
        }
        return;
    }
    m_busyTimer->stop();
    // A copy's progress stays; the table list may answer during it.
    if (m_activity == Activity::Copying)
        return;
    m_busyLabel->hide();
    m_stopButton->hide();
}

void QueryWindow::showElapsed()
{
    // Short work shows nothing; a copy shows its own progress.
    const qint64 ms = m_busyClock.elapsed();
    if (ms < 500 || m_activity == Activity::Copying)
        return;
    m_statusBar->clearMessage();
    m_busyLabel->setText(QStringLiteral("執行中… %1 秒").arg(ms / 1000));
    m_busyLabel->show();
    m_stopButton->show();
}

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
        m_statusBar->clearMessage();
    if (outcome == Outcome::Rows && !m_result->isActive()) {
        m_resultLabel->clear();
        return;
    }
    const qint64 rows = qint64(m_result->fetchedRowCount()) + m_rowsNotHeld;
    m_resultLabel->setText(resultText(outcome, rows, m_result->allFetched(), m_requestClock.elapsed()));
}

void QueryWindow::cancelRunning()
{
    if (m_activity == Activity::Copying) {
        stopCopy();
        return;
    }
    if (m_copyAfterFetch) {
        m_copyAfterFetch.reset();
        m_statusBar->showMessage(QStringLiteral("已停止複製，剪貼簿沒有改變"), kStatusMs);
    }
    m_goToEnd = GoToEnd::None;
    m_runner->cancel();
}

void QueryWindow::copyCells(bool withHeaders)
{
    std::unique_ptr<GridCopy::Builder> copy = GridClipboard::builder(*m_grid, withHeaders);
    if (!copy || copy->rowCount() == 0)
        return;
    if (copy->cellCount() <= GridClipboard::kSteppedCellLimit) {
        copy->step(std::numeric_limits<qsizetype>::max());
        const GridCopy::Copied copied = copy->take();
        GridClipboard::put(copied);
        m_statusBar->showMessage(GridClipboard::copiedText(copied), kStatusMs);
        return;
    }
    switch (m_activity) {
    case Activity::Idle:
        startCopy(std::move(copy));
        break;
    case Activity::Fetching:
        // The rows on show stay as they are; the copy follows the fetch.
        m_copyAfterFetch = std::move(copy);
        break;
    case Activity::Copying:
        break;
    case Activity::Running:
    case Activity::Counting:
    case Activity::Exporting:
        // Their rows are still coming: the copy would not be what is asked.
        m_statusBar->showMessage(QStringLiteral("執行中，完成後再複製"), kStatusMs);
        break;
    }
}

void QueryWindow::startCopy(std::unique_ptr<GridCopy::Builder> copy)
{
    m_copyJob = new GridCopyJob(std::move(copy), this);
    connect(m_copyJob, &GridCopyJob::progressed, this, &QueryWindow::showCopyProgress);
    connect(m_copyJob, &GridCopyJob::finished, this, [this](const GridCopy::Copied& copied) {
        endCopy();
        m_statusBar->showMessage(GridClipboard::copiedText(copied), kStatusMs);
    });
    setActivity(Activity::Copying);
    // A message would hide the progress.
    m_statusBar->clearMessage();
    showCopyProgress(0, m_copyJob->rowCount());
    m_copyJob->start();
}

void QueryWindow::startCopyAfterFetch()
{
    if (m_copyAfterFetch && m_activity == Activity::Idle)
        startCopy(std::exchange(m_copyAfterFetch, nullptr));
}

void QueryWindow::showCopyProgress(int rowsDone, int rowCount)
{
    const QLocale locale = QLocale::system();
    m_busyLabel->setText(
        QStringLiteral("複製中… %1 / %2 列").arg(locale.toString(rowsDone), locale.toString(rowCount)));
    m_busyLabel->show();
    m_stopButton->show();
}

void QueryWindow::stopCopy()
{
    m_copyJob->stop();
    endCopy();
    m_statusBar->showMessage(QStringLiteral("已停止複製，剪貼簿沒有改變"), kStatusMs);
}

void QueryWindow::endCopy()
{
    // Called from the job's own signal: it goes once that returns.
    m_copyJob->deleteLater();
    m_copyJob = nullptr;
    if (!m_busyTimer->isActive()) {
        m_busyLabel->hide();
        m_stopButton->hide();
    }
    endActivity();
}

void QueryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && (m_runner->busy() || m_activity == Activity::Copying || m_copyAfterFetch)) {
        cancelRunning();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QueryWindow::setBlockRows(int rows)
{
    m_blockRows = rows > 0 ? rows : 1;
    m_runner->setBlockRows(m_blockRows);
}

void QueryWindow::setActivity(Activity activity)
{
    if (m_activity == activity)
        return;
    m_activity = activity;
    if (activity == Activity::Running || activity == Activity::Fetching || activity == Activity::Counting)
        m_requestClock.start();
    updateCommands();
    // A fetch's end may tell that no more rows come.
    describeGrid();
    emit activityChanged(activity);
}

void QueryWindow::fetchForGrid(int rows)
{
    if (m_activity != Activity::Idle || !m_result->isActive() || m_result->complete())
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
    budget.bytes = std::max<qsizetype>(0, m_gridBudget - heldCost());
    budget.perRow = GridBudget::kRowBytes;
    budget.countPast = countPast;
    return budget;
}

void QueryWindow::capGrid()
{
    if (!m_result->isActive())
        return;
    if (!m_result->capped() && (m_result->allFetched() || heldCost() < m_gridBudget))
        return;
    m_result->setCapped();
    showGridLimit();
}

void QueryWindow::showGridLimit()
{
    const QLocale locale = QLocale::system();
    m_gridLimitLabel->setText(
        QStringLiteral("表格只顯示前 %1 列（上限 %2 MB），導出不受此限")
            .arg(locale.toString(m_result->fetchedRowCount()), locale.toString(qint64(m_gridBudget >> 20))));
    m_gridLimitLabel->show();
}

void QueryWindow::resetGridLimit()
{
    m_arrived.clear();
    m_arrivedCost = 0;
    m_rowsNotHeld = 0;
    m_rowsLost = false;
    m_gridLimitLabel->hide();
}

void QueryWindow::gridOutOfMemory()
{
    m_outOfMemory = true;
    m_rowsLost = true;
    if (m_result->isActive()) {
        m_result->setCapped();
        showGridLimit();
    }
}

void QueryWindow::reportOutOfMemory()
{
    if (!std::exchange(m_outOfMemory, false))
        return;
    m_ctx.ui->showError(QStringLiteral("記憶體不足，已停止取回資料：表格保留已取回的 %1 列，導出不受此限。")
                            .arg(QLocale::system().toString(m_result->isActive() ? m_result->fetchedRowCount() : 0)));
}

void QueryWindow::fetchToEnd(GoToEnd target)
{
    if (!m_result->isActive())
        return;
    if (m_activity == Activity::Idle || m_activity == Activity::Fetching) {
        m_goToEnd = target;
        if (m_activity == Activity::Idle)
            continueToEnd();
    }
}

void QueryWindow::continueToEnd()
{
    if (m_goToEnd == GoToEnd::None || m_activity != Activity::Idle)
        return;
    if (!m_result->isActive()) {
        m_goToEnd = GoToEnd::None;
        return;
    }
    if (!m_result->complete()) {
        if (m_model->fetchFailed()) {
            m_goToEnd = GoToEnd::None;
            return;
        }
        m_waitingFor = m_runner->fetch(-1, gridFetchBudget(false));
        setActivity(Activity::Fetching);
        return;
    }
    const GoToEnd target = std::exchange(m_goToEnd, GoToEnd::None);
    if (target == GoToEnd::Bottom) {
        m_grid->scrollToBottom();
        return;
    }
    const int last = m_model->rowCount() - 1;
    if (last < 0)
        return;
    const int column = qBound(0, m_grid->currentIndex().column(), m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(last, column);
    m_grid->setCurrentIndex(index);
    m_grid->scrollTo(index);
}

void QueryWindow::sizeColumns()
{
    // Text columns as wide as their first rows need (the header samples only
    // rows already fetched), within reason. Numbers, dates and times as wide
    // as their widest value: a later row must not lose digits or seconds.
    QHeaderView* h = m_grid->horizontalHeader();
    h->setResizeContentsPrecision(200);
    m_grid->resizeColumnsToContents();
    const QFontMetrics metrics(m_grid->font());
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
    return 2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1);
}

void QueryWindow::widenForDecimals()
{
    // A decimal's width is known only from its rows: one wider than the
    // first block's would lose digits to "…".
    QHeaderView* h = m_grid->horizontalHeader();
    const QFontMetrics metrics(m_grid->font());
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
    if (!m_grid)
        return;
    // What a screen reader says of the grid: the rows so far, and whether
    // scrolling on brings more.
    const bool more = m_result->isActive() && !m_result->complete() && !m_model->fetchFailed();
    m_grid->setAccessibleDescription(QStringLiteral("已取 %1 列%2")
                                         .arg(QLocale(QLocale::English).toString(m_model->rowCount()),
                                              more ? QStringLiteral("（未取完）") : QStringLiteral("（已取完）")));
}

void QueryWindow::loadDescriptions()
{
    // Reported before the window shows; the window opens all the same.
    m_ctx.errors().guard([this] { m_descriptions.load(ObjectDescriptions::filePath(m_ctx.settingsDir())); });
}

void QueryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        onFirstShow();
    }
}

void QueryWindow::onFirstShow()
{
    // The profile is set before the worker first runs and is read under its
    // lock.
    setWindowTitle(m_ctx.db ? titleFor(m_ctx.db->profile()) : QStringLiteral("導出數據"));
    buildTableTree();
    // The operator comes to type SQL; the window's activation, in or out of
    // the MDI area, gives the focus to this child.
    m_editor->setFocus(Qt::OtherFocusReason);
}

void QueryWindow::buildTableTree()
{
    const QIcon databaseIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon tableIcon = style()->standardIcon(QStyle::SP_FileDialogListView);
    auto* root = new QTreeWidgetItem(m_tableTree, {TableTreeBuilder::rootCaption()});
    root->setIcon(0, databaseIcon);
    auto* tables = new QTreeWidgetItem(root, {TableTreeBuilder::tablesCaption()});
    tables->setIcon(0, tableIcon);
    if (!m_ctx.db)
        return;
    // The names and how to quote them come from the connection's worker;
    // the tree fills in when they arrive.
    Database* db = m_ctx.db;
    m_listing = m_runner->run([this, db, tables, tableIcon](FetchRunner::Job& job) {
        const QList<TableName> names = db->tableNames();
        const IdentifierRules rules = db->identifierRules();
        const QStringList warnings = db->sessionWarnings();
        job.deliver([this, names, rules, warnings, tables, tableIcon] {
            m_identifierRules = rules;
            if (!warnings.isEmpty()) {
                // Stays for the window's life, beside whatever else it says.
                auto* warning = new QLabel(warnings.join(QLatin1Char(' ')), m_statusBar);
                warning->setObjectName(QStringLiteral("sessionWarning"));
                m_statusBar->insertPermanentWidget(0, warning);
            }
            const QList<TableNode> nodes = TableTreeBuilder::build(names, m_descriptions);
            for (const TableNode& node : nodes) {
                auto* item = new QTreeWidgetItem(tables, {node.caption});
                item->setData(0, Qt::UserRole, node.tableName);
                item->setIcon(0, tableIcon);
            }
        });
        return false;
    });
}

bool QueryWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The view goes to the last row it has; the rest follows.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier))
            fetchToEnd(GoToEnd::LastRow);
    }
    // The selected node counts, wherever the double-click lands; the press
    // before it has already moved the selection.
    if (m_tableTree && watched == m_tableTree->viewport() && event->type() == QEvent::MouseButtonDblClick)
        runSelectedTable();
    // Enter on the tree does what a double-click does.
    if (m_tableTree && watched == m_tableTree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
            runSelectedTable();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QueryWindow::runSelectedTable()
{
    if (m_activity != Activity::Idle && m_activity != Activity::Fetching)
        return;
    const QList<QTreeWidgetItem*> selected = m_tableTree->selectedItems();
    if (selected.isEmpty() || levelOf(selected.first()) != 2)
        return;
    // The caption cannot tell the name: a name may hold "<" itself.
    runTable(selected.first()->data(0, Qt::UserRole).toString());
}

void QueryWindow::runTable(const QString& name)
{
    // The table's statement replaces the result: a fetch for it stops
    // before the connection is asked how to quote the name.
    if (m_activity == Activity::Fetching) {
        m_goToEnd = GoToEnd::None;
        m_tableAfterFetch = name;
        m_runner->cancel();
        return;
    }
    m_editor->setPlainText(TableTreeBuilder::selectAllText(name, m_identifierRules));
    runStatement();
}

const ResultSet& QueryWindow::result() const
{
    return *m_result;
}

QString QueryWindow::editorWholeText() const
{
    QStringList blocks;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return withCrLfLines(blocks.join(QChar::ParagraphSeparator));
}

QString QueryWindow::editorSelectedText() const
{
    return withCrLfLines(m_editor->textCursor().selectedText());
}

void QueryWindow::runStatement()
{
    if (m_activity != Activity::Idle && m_activity != Activity::Fetching)
        return;
    const std::optional<QString> statement = QueryRule::runnableStatement(editorSelectedText(), editorWholeText());
    if (!statement) {
        // The result on show stays; the detail says why.
        m_ctx.ui->showDetailedMessage(
            QueryRule::refusalMessage(),
            QueryRule::refusalReason(QueryRule::chooseStatement(editorSelectedText(), editorWholeText())));
        return;
    }
    // The new statement replaces the result and a fetch for it, and the
    // copy of its rows that waited for that fetch.
    m_goToEnd = GoToEnd::None;
    m_copyAfterFetch.reset();
    if (m_activity == Activity::Fetching)
        m_runner->cancel();
    resetGridLimit();
    m_result->close();
    m_model->setFetchFailed(false);
    const bool ready = m_ctx.errors().guard([&] {
        Query::checkStatement(m_result->objectName(), *statement);
        Database* db = m_ctx.session->findDatabase(DatabaseName::value());
        if (!db)
            throw EngineError(m_result->objectName()
                              + QStringLiteral(": Unknown database '%1'").arg(DatabaseName::value()));
        m_waitingFor = m_resultBegan = m_runner->execute(
            db, ParameterScan::databaseText(*statement, ParameterScan::doubledColonOf(m_databaseKind)), m_blockRows,
            gridFetchBudget(false));
        m_result->setSql(*statement);
    });
    if (ready)
        setActivity(Activity::Running);
}

void QueryWindow::showRow(int row)
{
    if (!m_grid || row < 0 || row >= m_model->rowCount())
        return;
    const int column = qBound(0, m_grid->currentIndex().column(), m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(row, column);
    m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_grid->scrollTo(index);
}

void QueryWindow::showRecordCount()
{
    if (!m_result->isActive() || (m_activity != Activity::Idle && m_activity != Activity::Fetching))
        return;
    if (m_result->allFetched() && m_activity == Activity::Idle) {
        showRecordCountMessage();
        return;
    }
    // A fetch already running goes first; the count takes the rest, the
    // rows past the grid's budget counted and not held.
    m_goToEnd = GoToEnd::None;
    m_waitingFor = m_runner->fetch(-1, gridFetchBudget(true));
    setActivity(Activity::Counting);
}

void QueryWindow::requestExport()
{
    if (m_activity == Activity::Running || m_activity == Activity::Counting || m_activity == Activity::Copying)
        return;
    if (m_result->isActive() && m_result->fetchedRowCount() > 0)
        emit exportRequested();
}

bool QueryWindow::startExport(ExportTask task)
{
    if (m_activity != Activity::Idle || !m_result->isActive())
        return false;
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
    const QString again = m_rowsNotHeld > 0 || m_rowsLost ? m_result->sql() : QString();
    m_waitingFor = m_runner->run([=, &session](FetchRunner::Job& job) {
        Query rows(session, DatabaseName::value());
        rows.setObjectName(name);
        rows.setListener({[&job](const QList<ColumnInfo>& c) { job.announceOpened(c); },
                          [&job](const std::shared_ptr<const RowBlock>& b) { job.announceRows(b); }});
        if (again.isNull()) {
            rows.adopt(columns, blocks, std::exchange(job.cursor(), nullptr));
        } else {
            job.cursor().reset();
            rows.setSql(again);
            rows.open();
        }
        const auto giveBack = qScopeGuard([&] { job.cursor() = rows.releaseCursor(); });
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
    m_exportKeptRow = m_grid ? m_grid->currentIndex().row() : -1;
    setActivity(Activity::Exporting);
    if (m_export.blocksInput)
        setEnabled(false);
    return true;
}

void QueryWindow::onOpened(FetchRunner::Token token, const QList<ColumnInfo>& columns)
{
    if (token != m_waitingFor)
        return;
    // An export that runs the statement again begins a new result.
    m_resultBegan = token;
    resetGridLimit();
    m_result->close();
    m_model->setFetchFailed(false);
    m_result->open(columns);
}

void QueryWindow::onRowsArrived(FetchRunner::Token token, const std::shared_ptr<const RowBlock>& block)
{
    if (token < m_resultBegan || !m_result->isActive())
        return;
    // Past the budget (an export's or a count's rows) the grid keeps no
    // more. The block that reaches it is the last kept: one fetched for the
    // grid was cut to the budget (FetchRunner::Budget); an export's, of
    // its own size, is kept only where it fits.
    const qsizetype cost = block->memoryBytes() + qsizetype(block->rowCount()) * GridBudget::kRowBytes;
    const qsizetype held = heldCost();
    if (m_result->capped() || held >= m_gridBudget
        || (m_activity == Activity::Exporting && held + cost > m_gridBudget && held > 0)) {
        m_rowsNotHeld += block->rowCount();
        m_result->setCapped();
        capGrid();
        return;
    }
    // Shown together with the others that came at the same time: one
    // insertion for the view, not one a block.
    m_arrivedCost += cost;
    m_arrived.push_back(block);
}

void QueryWindow::onRowsCounted(FetchRunner::Token token, qint64 rows)
{
    if (token < m_resultBegan || !m_result->isActive())
        return;
    m_rowsNotHeld += rows;
    m_result->setCapped();
    capGrid();
}

void QueryWindow::showArrivedRows()
{
    if (m_arrived.empty())
        return;
    const auto blocks = std::exchange(m_arrived, {});
    m_arrivedCost = 0;
    if (!m_result->isActive())
        return;
    const int before = m_result->fetchedRowCount();
    try {
        m_result->append(blocks);
        // The rows that came before the budget was reached.
        if (m_result->capped())
            showGridLimit();
        showResultText(Outcome::Rows, false);
    } catch (const std::bad_alloc&) {
        // The rows taken stay; the others are dropped, and a fetch for the
        // grid stops.
        qint64 arrived = 0;
        for (const auto& b : blocks)
            arrived += b->rowCount();
        m_rowsNotHeld += arrived - (m_result->fetchedRowCount() - before);
        gridOutOfMemory();
        if (m_activity == Activity::Fetching)
            m_runner->cancel();
    }
}

void QueryWindow::onProgressed(FetchRunner::Token token, qint64 value, qint64 maximum)
{
    if (token == m_waitingFor && m_activity == Activity::Exporting && m_export.progressed)
        m_export.progressed(value, maximum);
}

QueryWindow::Activity QueryWindow::endActivity()
{
    const Activity ended = m_activity;
    setActivity(Activity::Idle);
    // A table asked for during a grid fetch runs now, instead of whatever
    // followed the fetch.
    if (!m_tableAfterFetch.isNull()) {
        runTable(std::exchange(m_tableAfterFetch, QString()));
        return Activity::Idle;
    }
    return ended;
}

void QueryWindow::showRecordCountMessage()
{
    m_ctx.ui->showMessage(QStringLiteral("記錄總數為 : ")
                          + QString::number(qint64(m_result->fetchedRowCount()) + m_rowsNotHeld));
}

void QueryWindow::onFinished(FetchRunner::Token token, bool atEnd)
{
    showArrivedRows();
    if (token >= m_resultBegan && atEnd && m_result->isActive())
        m_result->setAllFetched();
    if (token >= m_resultBegan)
        capGrid();
    if (token != m_waitingFor)
        return;
    const Activity ended = endActivity();
    if (ended == Activity::Running || ended == Activity::Fetching || ended == Activity::Counting)
        showResultText(Outcome::Rows, true);
    reportOutOfMemory();
    switch (ended) {
    case Activity::Running:
        sizeColumns();
        showRow(0);
        // The history keeps the statement (QueryWindowTools).
        m_tools->statementRan(m_result->sql());
        break;
    case Activity::Fetching:
        continueToEnd();
        break;
    case Activity::Counting:
        showRecordCountMessage();
        break;
    case Activity::Exporting: {
        setEnabled(true);
        showRow(m_exportEndRow && *m_exportEndRow >= 0 ? *m_exportEndRow : m_exportKeptRow);
        const ExportTask task = std::exchange(m_export, {});
        if (task.done)
            task.done();
        break;
    }
    case Activity::Copying:
    case Activity::Idle:
        break;
    }
    startCopyAfterFetch();
}

void QueryWindow::onFailed(FetchRunner::Token token, const std::exception_ptr& error)
{
    showArrivedRows();
    if (token == m_listing) {
        // Reported; the window opens all the same, with an empty tree.
        m_ctx.errors().guard([&] { std::rethrow_exception(error); });
        return;
    }
    if (token >= m_resultBegan)
        capGrid();
    if (token != m_waitingFor)
        return;
    const Activity ended = endActivity();
    bool cancelled = false;
    bool outOfMemory = false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
    }
    // Out of memory while rows came for the grid: the rows held stay, the
    // grid stops there, and the box says so, instead of the error's.
    // Ctrl+End goes to the last row held.
    if (outOfMemory && (ended == Activity::Fetching || ended == Activity::Counting)) {
        gridOutOfMemory();
        continueToEnd();
        reportOutOfMemory();
        startCopyAfterFetch();
        return;
    }
    // Stopped for the memory the window ran out of, not by the operator.
    if (cancelled && m_outOfMemory) {
        continueToEnd();
        reportOutOfMemory();
        startCopyAfterFetch();
        return;
    }
    switch (ended) {
    case Activity::Running: {
        // The history keeps the statement; a failure's place moves the
        // cursor and joins the message (QueryWindowTools).
        const std::exception_ptr shown = m_tools->statementFailed(m_result->sql(), error);
        m_result->close();
        // The operator asked for it: no error box.
        if (cancelled) {
            m_resultLabel->clear();
            m_statusBar->showMessage(QStringLiteral("已取消"));
        } else {
            showResultText(Outcome::Failed, true);
            reportEngineError(shown);
        }
        break;
    }
    case Activity::Fetching:
        m_goToEnd = GoToEnd::None;
        showResultText(Outcome::Rows, true);
        // The rows so far stay; no more are fetched for this result.
        if (!cancelled) {
            m_model->setFetchFailed(true);
            reportEngineError(error);
        }
        break;
    case Activity::Counting:
        showResultText(Outcome::Rows, true);
        if (cancelled)
            m_statusBar->showMessage(QStringLiteral("已取消"));
        else
            reportEngineError(error);
        break;
    case Activity::Exporting: {
        setEnabled(true);
        if (cancelled)
            m_statusBar->showMessage(QStringLiteral("已停止導出"));
        const ExportTask task = std::exchange(m_export, {});
        if (task.failed)
            task.failed(error);
        break;
    }
    case Activity::Copying:
    case Activity::Idle:
        break;
    }
    // The rows fetched so far stay, and a copy of them can go on.
    startCopyAfterFetch();
}

void QueryWindow::reportEngineError(const std::exception_ptr& error)
{
    m_ctx.errors().guard([&] {
        try {
            std::rethrow_exception(error);
        } catch (const EngineError& e) {
            Query::throwNamed(m_result->objectName(), e);
        }
    });
}

void QueryWindow::saveSql()
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = SqlTextFile::dialogFilter();
    request.selectedFilter = request.filter;
    request.confirmOverwrite = false;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    const QString path = SqlTextFile::withSqlExtension(chosen.path);
    const QString text = editorWholeText();
    // Characters CP950 lacks would become "?": the operator may keep them
    // in UTF-8 instead. CP950 stays the answer that needs no thought.
    auto encoding = SqlTextFile::Encoding::Cp950;
    if (const ReplacedCharacters lost = SqlTextFile::lostInCp950(text); !lost.isEmpty()) {
        if (!m_ctx.ui->askYesNo(QStringLiteral("Save SQL"), lost.saveQuestion()))
            encoding = SqlTextFile::Encoding::Utf8;
    }
    m_ctx.errors().guard([&] { SqlTextFile::save(path, text, encoding); });
}

void QueryWindow::loadSql()
{
    if (m_activity != Activity::Idle && m_activity != Activity::Fetching)
        return;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.filter = SqlTextFile::dialogFilter();
    request.selectedFilter = request.filter;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    SqlTextFile::Text loaded;
    if (!m_ctx.errors().guard([&] { loaded = SqlTextFile::load(chosen.path); }))
        return;
    QString& text = loaded.text;
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A line too long for the editor to lay out quickly: the file is not
    // taken, the editor stays as it was.
    if (!m_editor->replaceText(text, false)) {
        m_ctx.ui->showDetailedMessage(
            QStringLiteral("沒有載入 %1：%2。")
                .arg(QDir::toNativeSeparators(QFileInfo(chosen.path).absoluteFilePath()),
                     SqlEditor::tooLongText(SqlEditor::longestLine(text))),
            QStringLiteral("編輯器的內容沒有改變。這個檔案可用 qtool-export --sql 導出結果。"));
        return;
    }
    if (loaded.encoding == SqlTextFile::Encoding::Utf8)
        m_statusBar->showMessage(SqlTextFile::readAsUtf8Text(chosen.path), kStatusMs);
}

void QueryWindow::closeWindow()
{
    // A copy has nothing to wait for: it stops and the window goes.
    if (m_activity == Activity::Copying)
        stopCopy();
    if (m_activity != Activity::Idle && m_activity != Activity::Fetching)
        return;
    // Inside the main window the subwindow closes, taking this with it.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            sub->close();
            return;
        }
    }
    close();
}

void QueryWindow::closeEvent(QCloseEvent* event)
{
    if (m_activity == Activity::Copying)
        stopCopy();
    if (m_activity != Activity::Idle && m_activity != Activity::Fetching) {
        event->ignore();
        return;
    }
    m_descriptions.clear();
    m_copyAfterFetch.reset();
    if (m_activity == Activity::Fetching)
        m_runner->cancel();
    m_result->close();
    event->accept();
}

void QueryWindow::updateCommands()
{
    // A copy reads the rows on show: nothing may replace them meanwhile.
    const bool command
        = m_activity == Activity::Running || m_activity == Activity::Counting || m_activity == Activity::Copying;
    const bool locked = command || m_activity == Activity::Exporting;
    for (QToolButton* b : {m_loadSqlButton, m_executeButton, m_closeButton})
        b->setEnabled(!locked);
    for (QToolButton* b : {m_exportButton, m_recordCountButton})
        b->setEnabled(!command);
}

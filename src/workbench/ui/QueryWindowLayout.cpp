#include "workbench/ui/QueryWindow.h"

#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/QueryWindowTools.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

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

} // namespace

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

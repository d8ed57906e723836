#include "workbench/ui/QueryWindow.h"

#include "common/AppContext.h"
#include "common/AppError.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/DatabaseName.h"
#include "engine/Query.h"
#include "engine/QueryWorker.h"
#include "statement/QueryRule.h"
#include "statement/SqlTextFile.h"
#include "workbench/ResultGridModel.h"
#include "workbench/TableTreeBuilder.h"
#include "workbench/ui/QueryExportSource.h"
#include "workbench/ui/QueryWindowTools.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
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

namespace {

const QString kCrLf = QStringLiteral("\r\n");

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
    m_worker = new QueryWorker(this);
    m_result = new Query(*m_ctx.session, DatabaseName::value(), this);
    m_result->setObjectName(QStringLiteral("MainData"));
    m_result->setWorker(m_worker);
    m_model = new ResultGridModel(*m_result, this);

    buildLayout();
    loadDescriptions();
}

QueryWindow::~QueryWindow()
{
    // The grid and its model go before the query they read.
    delete m_grid;
    m_grid = nullptr;
    delete m_model;
    m_model = nullptr;
    // The result's statement goes before the worker it runs on.
    m_result->close();
    m_result->setWorker(nullptr);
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
    m_editor = new QPlainTextEdit(top);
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

    connect(m_model, &ResultGridModel::cursorRowChanged, this, &QueryWindow::followCursor);
    connect(m_result, &Query::opened, this, &QueryWindow::sizeColumns);
    connect(m_model, &ResultGridModel::fetchFailed, this,
            [this](const QString& message) { m_ctx.errors().reportMessage(message); });

    m_grid->installEventFilter(this);
    QScrollBar* rows = m_grid->verticalScrollBar();
    connect(rows, &QScrollBar::valueChanged, this, [this, rows](int value) {
        if (rows->isSliderDown() && value == rows->maximum())
            fetchToEnd(GoToEnd::Bottom);
    });

    // Copy, keys, find, history, colours: built on the widgets above.
    m_tools = new QueryWindowTools(*this, m_ctx);
}

void QueryWindow::buildBusyIndicator()
{
    m_busyLabel = new QLabel(m_statusBar);
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    m_stopButton = new QPushButton(QStringLiteral("停止"), m_statusBar);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setFocusPolicy(Qt::NoFocus);
    m_statusBar->addWidget(m_busyLabel);
    m_statusBar->addPermanentWidget(m_stopButton);
    m_busyLabel->hide();
    m_stopButton->hide();
    m_busyTimer = new QTimer(this);
    m_busyTimer->setInterval(100);
    connect(m_busyTimer, &QTimer::timeout, this, &QueryWindow::showElapsed);
    connect(m_stopButton, &QPushButton::clicked, this, &QueryWindow::cancelRunning);
    connect(m_result, &Query::busyChanged, this, &QueryWindow::onBusyChanged);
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
    m_busyLabel->hide();
    m_stopButton->hide();
    if (m_goToEnd != GoToEnd::None)
        QMetaObject::invokeMethod(this, &QueryWindow::continueToEnd, Qt::QueuedConnection);
}

void QueryWindow::showElapsed()
{
    // Short work shows nothing.
    const qint64 ms = m_busyClock.elapsed();
    if (ms < 500)
        return;
    m_busyLabel->setText(QStringLiteral("執行中… %1 秒").arg(ms / 1000));
    m_busyLabel->show();
    m_stopButton->show();
}

void QueryWindow::cancelRunning()
{
    m_goToEnd = GoToEnd::None;
    m_result->cancel();
}

void QueryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_result->busy()) {
        cancelRunning();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QueryWindow::fetchToEnd(GoToEnd target)
{
    if (!m_result->isActive() || m_result->allFetched())
        return;
    m_goToEnd = target;
    // A fetch already running hands over when it ends.
    m_result->fetchInBackground(-1);
}

void QueryWindow::continueToEnd()
{
    if (m_goToEnd == GoToEnd::None || m_result->busy())
        return;
    if (!m_result->isActive()) {
        m_goToEnd = GoToEnd::None;
        return;
    }
    if (!m_result->allFetched()) {
        if (!m_result->fetchInBackground(-1))
            m_goToEnd = GoToEnd::None;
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
    // The item delegate's margins around a cell's text.
    const int margins = 2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1);
    const auto width = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    for (int c = 0; c < h->count(); ++c) {
        const int widest = m_model->widestValueWidth(c, width);
        if (widest < 0)
            h->resizeSection(c, qBound(40, h->sectionSize(c) + 6, 320));
        else
            h->resizeSection(c, qMax(40, qMax(h->sectionSize(c), widest + margins) + 6));
    }
}

void QueryWindow::loadDescriptions()
{
    // Reported before the window shows; the window opens all the same.
    m_ctx.errors().guard([this] { m_descriptions.load(ObjectDescriptions::filePath(m_ctx.programDir())); });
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
    setWindowTitle(QStringLiteral("導出數據"));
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
    m_ctx.errors().guard([&] {
        const QList<TableNode> nodes = TableTreeBuilder::build(m_ctx.db->tableNames(), m_descriptions);
        for (const TableNode& node : nodes) {
            auto* item = new QTreeWidgetItem(tables, {node.caption});
            item->setData(0, Qt::UserRole, node.tableName);
            item->setIcon(0, tableIcon);
        }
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
    if (m_exportRunning || m_commandRunning)
        return;
    const QList<QTreeWidgetItem*> selected = m_tableTree->selectedItems();
    if (selected.isEmpty() || levelOf(selected.first()) != 2)
        return;
    // The table's statement replaces the result: a fetch for it stops
    // before the connection is asked how to quote the name.
    cancelRunning();
    m_result->settle();
    // The caption cannot tell the name: a name may hold "<" itself.
    const QString name = selected.first()->data(0, Qt::UserRole).toString();
    const bool ready = m_ctx.errors().guard(
        [&] { m_editor->setPlainText(TableTreeBuilder::selectAllText(name, m_ctx.db->identifierRules())); });
    if (ready)
        runStatement();
}

Query& QueryWindow::result()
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

bool QueryWindow::runCommand(const std::function<void()>& command, bool cancelShown)
{
    m_commandRunning = true;
    updateCommands();
    const auto done = qScopeGuard([this] {
        m_commandRunning = false;
        updateCommands();
    });
    try {
        command();
        return true;
    } catch (const CancelledError& e) {
        if (cancelShown)
            m_ctx.ui->showError(e.message());
    } catch (const std::exception& e) {
        m_ctx.errors().report(e);
    }
    return false;
}

void QueryWindow::runStatement()
{
    if (m_exportRunning || m_commandRunning)
        return;
    runCommand(
        [this] {
            const std::optional<QString> statement
                = QueryRule::runnableStatement(editorSelectedText(), editorWholeText());
            if (!statement) {
                // The result on show stays; the detail says why.
                m_ctx.ui->showDetailedMessage(
                    QueryRule::refusalMessage(),
                    QueryRule::refusalReason(QueryRule::chooseStatement(editorSelectedText(), editorWholeText())));
                return;
            }
            m_goToEnd = GoToEnd::None;
            m_result->close();
            m_result->setSql(QString());
            m_result->setSql(*statement);
            // The history keeps the statement; a failure's place moves the
            // cursor (both in QueryWindowTools).
            try {
                m_result->open();
            } catch (...) {
                m_tools->statementFailed(*statement);
            }
            m_tools->statementRan(*statement);
        },
        true);
}

void QueryWindow::followCursor(int row)
{
    // A text export walks the cursor row by row without letting events
    // through; the grid catches up once, afterwards.
    m_cursorRow = row;
    if (m_cursorUpdatePending)
        return;
    m_cursorUpdatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cursorUpdatePending = false;
            const int current = m_cursorRow;
            if (!m_grid || current < 0 || current >= m_model->rowCount())
                return;
            const int column = qBound(0, m_grid->currentIndex().column(), m_model->columnCount() - 1);
            const QModelIndex index = m_model->index(current, column);
            m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            m_grid->scrollTo(index);
        },
        Qt::QueuedConnection);
}

void QueryWindow::showRecordCount()
{
    if (!m_result->isActive() || m_commandRunning)
        return;
    int count = 0;
    // A cancelled count shows nothing.
    if (runCommand([&] { count = m_result->recordCount(); }, false))
        m_ctx.ui->showMessage(QStringLiteral("記錄總數為 : ") + QString::number(count));
}

void QueryWindow::requestExport()
{
    if (m_commandRunning)
        return;
    bool hasRows = false;
    m_ctx.errors().guard([&] { hasRows = m_result->isActive() && !m_result->isEmpty(); });
    if (hasRows)
        emit exportRequested();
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
    ReplacedCharacters replaced;
    if (m_ctx.errors().guard([&] { replaced = SqlTextFile::save(path, editorWholeText()); }) && !replaced.isEmpty())
        m_ctx.ui->showMessage(replaced.saveMessage());
}

void QueryWindow::loadSql()
{
    if (m_exportRunning || m_commandRunning)
        return;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.filter = SqlTextFile::dialogFilter();
    request.selectedFilter = request.filter;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    m_ctx.errors().guard([&] {
        QString text = SqlTextFile::load(chosen.path);
        text.replace(kCrLf, QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_editor->setPlainText(text);
    });
}

void QueryWindow::closeWindow()
{
    if (m_exportRunning || m_commandRunning)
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
    if (m_exportRunning || m_commandRunning) {
        event->ignore();
        return;
    }
    m_descriptions.clear();
    m_result->close();
    event->accept();
}

void QueryWindow::setExportRunning(bool running)
{
    m_exportRunning = running;
    updateCommands();
}

void QueryWindow::updateCommands()
{
    const bool locked = m_exportRunning || m_commandRunning;
    for (QToolButton* b : {m_loadSqlButton, m_executeButton, m_closeButton})
        b->setEnabled(!locked);
    for (QToolButton* b : {m_exportButton, m_recordCountButton})
        b->setEnabled(!m_commandRunning);
}

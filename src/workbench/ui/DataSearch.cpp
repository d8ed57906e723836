/*
 * Shows a window in which SQL is typed, loaded or made from a table tree, then run, with the rows
 * in a grid. Each way of running ends in SpeedButton4Click, which takes its statement from Memo1
 * and opens MainData; m_model presents that query to wwDBGrid1. Work that may fail runs inside the
 * context's error guard, which reports the failure and lets the window go on. m_exportRunning is
 * the shared lock: while it is set, the result must not be replaced and the window must not close.
 */
#include "workbench/ui/DataSearch.h"

#include "common/AppContext.h"
#include "common/AppError.h"
#include "common/UiServices.h"
#include "connection/Database.h"
#include "connection/Query.h"
#include "export/ui/ExportForm_U.h"
#include "workbench/QueryRule.h"
#include "workbench/ResultGridModel.h"
#include "workbench/SqlTextFile.h"
#include "workbench/TableTreeBuilder.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The line break of text leaving the editor; loading a file turns it back into the lone LF the
// editor takes.
const QString kCrLf = QStringLiteral("\r\n");

QToolButton* speedButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap pixmap)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setIcon(parent->style()->standardIcon(pixmap));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(23, 22);
    b->setAutoRaise(true);
    // Without a focus policy a click leaves the focus where it was, so the editor keeps the
    // keyboard.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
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

// The order matters: the model reads MainData, and buildLayout hands the model to the grid and
// connects the signals of both. FormCreate loads only the descriptions; the tree that uses them is
// built at the first show.
TFrm_DataSearch::TFrm_DataSearch(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("Frm_DataSearch"));
    // The window is deleted once a close is accepted, so it has to be created with new, and a
    // plain pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("數據搜索"));

    MainData = new Query(*m_ctx.session, QStringLiteral("QOVA"), this);
    MainData->setObjectName(QStringLiteral("MainData"));
    m_model = new ResultGridModel(*MainData, this);

    buildLayout();
    FormCreate();
}

// The base class would delete the children only after this body, with no promise that MainData
// outlasts the objects reading it, so the readers are deleted here by hand.
TFrm_DataSearch::~TFrm_DataSearch()
{
    // The grid and its model go before the query they read.
    delete wwDBGrid1;
    // A null pointer marks the grid as gone for code that tests it, as the queued step in
    // followCursor does.
    wwDBGrid1 = nullptr;
    delete m_model;
    m_model = nullptr;
}

// Runs once, from the constructor, and needs MainData and m_model to exist already. It stacks the
// tool bar, the split area and the status bar, then connects the query and the model to the
// window.
void TFrm_DataSearch::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Tool bar: one speed button per band.
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("ControlBar1"));
    bar->setFixedHeight(27);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(4);
    SpeedButton2 = speedButton(bar, "SpeedButton2", QStringLiteral("Load SQL"), QStyle::SP_DialogOpenButton);
    SpeedButton7 = speedButton(bar, "SpeedButton7", QStringLiteral("Save SQL"), QStyle::SP_DialogSaveButton);
    SpeedButton4 = speedButton(bar, "SpeedButton4", QStringLiteral("Excute ( F5 )"), QStyle::SP_MediaPlay);
    SpeedButton5 = speedButton(bar, "SpeedButton5", QStringLiteral("Export"), QStyle::SP_ArrowRight);
    SpeedButtonREC2 = speedButton(bar, "SpeedButtonREC2", QStringLiteral("記錄條數"), QStyle::SP_FileDialogInfoView);
    SpeedButton3 = speedButton(bar, "SpeedButton3", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
    SpeedButton6 = speedButton(bar, "SpeedButton6", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    for (QToolButton* b : {SpeedButton2, SpeedButton7, SpeedButton4, SpeedButton5, SpeedButtonREC2, SpeedButton3,
                           SpeedButton6})
        barLayout->addWidget(b);
    barLayout->addStretch(1);
    outer->addWidget(bar);

    connect(SpeedButton2, &QToolButton::clicked, this, &TFrm_DataSearch::SpeedButton2Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &TFrm_DataSearch::SpeedButton7Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TFrm_DataSearch::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TFrm_DataSearch::SpeedButton5Click);
    connect(SpeedButtonREC2, &QToolButton::clicked, this, &TFrm_DataSearch::SpeedButtonREC2Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TFrm_DataSearch::SpeedButton6Click);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 counts only while this widget or one of its children has the focus, so it leaves other
    // windows alone.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        // The shortcut is not tied to the button, so it has to look itself whether
        // setExportRunning has disabled it.
        if (SpeedButton4->isEnabled())
            SpeedButton4Click();
    });

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    split->setChildrenCollapsible(false);
    outer->addWidget(split, 1);

    // Left: the table tree on its page.
    PageControl1 = new QTabWidget(split);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setTabPosition(QTabWidget::South);
    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setRootIsDecorated(true);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setFrameShadow(QFrame::Sunken);
    // Mouse events of a scrolling view arrive at its viewport, not at the view, so the filter has
    // to sit there to see double-clicks.
    TreeView1->viewport()->installEventFilter(this);
    PageControl1->addTab(TreeView1, QStringLiteral("Database"));
    split->addWidget(PageControl1);

    // Right: the editor above the result.
    auto* right = new QSplitter(Qt::Vertical, split);
    right->setObjectName(QStringLiteral("Splitter2"));
    right->setHandleWidth(1);
    right->setChildrenCollapsible(false);
    split->addWidget(right);

    auto* top = new QWidget(right);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    Label1 = new QLabel(QStringLiteral("   請輸入 SQL 語句 :"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont captionFont;
    captionFont.setFamilies({QStringLiteral("標楷體"), QStringLiteral("DFKai-SB"), QStringLiteral("AR PL UKai TW"),
                             QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC"),
                             QStringLiteral("Noto Sans CJK TC")});
    captionFont.setPixelSize(13);
    captionFont.setBold(true);
    Label1->setFont(captionFont);
    {
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        p.setColor(QPalette::Window, p.color(QPalette::Button));
        Label1->setPalette(p);
        // A label does not paint its own background by default; without this the colour set for
        // Window would not show.
        Label1->setAutoFillBackground(true);
    }
    Label1->setMinimumHeight(20);
    topLayout->addWidget(Label1);
    auto* bevel = new QFrame(top);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    topLayout->addWidget(bevel);

    auto* editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(17, 0, 0, 0);
    Memo1 = new QPlainTextEdit(top);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont editorFont;
    editorFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK TC"),
                            QStringLiteral("AR PL UMing TW")});
    editorFont.setPixelSize(12);
    editorFont.setBold(true);
    Memo1->setFont(editorFont);
    editorRow->addWidget(Memo1);
    topLayout->addLayout(editorRow, 1);
    right->addWidget(top);

    PageControl2 = new QTabWidget(right);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setTabPosition(QTabWidget::South);
    wwDBGrid1 = new QTableView;
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    wwDBGrid1->setModel(m_model);
    wwDBGrid1->setSortingEnabled(false);
    wwDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    wwDBGrid1->setCornerButtonEnabled(false);
    wwDBGrid1->setWordWrap(false);
    wwDBGrid1->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    QHeaderView* titles = wwDBGrid1->horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    // One line of the grid's font plus 4 pixels. The Fixed mode below keeps the user from dragging
    // single rows to another height.
    wwDBGrid1->verticalHeader()->setDefaultSectionSize(wwDBGrid1->fontMetrics().height() + 4);
    wwDBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    PageControl2->addTab(wwDBGrid1, QStringLiteral("資 料"));
    right->addWidget(PageControl2);

    // Stretch 0 against 1 sends extra width to the right pane when the window grows, while the
    // tree keeps its own.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Starting sizes, which Qt scales to the space there is, so 237 and 800 work as a proportion
    // in a window of another width.
    split->setSizes({237, 800});
    right->setStretchFactor(0, 0);
    right->setStretchFactor(1, 1);
    right->setSizes({185, 400});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    outer->addWidget(StatusBar1);

    connect(m_model, &ResultGridModel::cursorRowChanged, this, &TFrm_DataSearch::followCursor);
    // Columns as wide as the first rows need (the header samples only rows
    // already fetched), within reason.
    connect(MainData, &Query::opened, this, [this] {
        QHeaderView* h = wwDBGrid1->horizontalHeader();
        h->setResizeContentsPrecision(200);
        wwDBGrid1->resizeColumnsToContents();
        // Each column gets 6 pixels of air and is held between 40 and 320: a measured 10 becomes
        // 40, 100 becomes 106 and 500 becomes 320.
        for (int c = 0; c < h->count(); ++c)
            h->resizeSection(c, qBound(40, h->sectionSize(c) + 6, 320));
    });
    // The model tells of a failed fetch by a signal, so this window passes the message on to the
    // error reporter itself.
    connect(m_model, &ResultGridModel::fetchFailed, this,
            [this](const QString& message) { m_ctx.errors().reportMessage(message); });
}

void TFrm_DataSearch::FormCreate()
{
    // Reported before the window shows; the window opens all the same.
    m_ctx.errors().guard([this] { m_descriptions.load(ObjectDescriptions::filePath(m_ctx.programDir())); });
}

void TFrm_DataSearch::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown again after being hidden, and a second FormShow would add a second
    // root to the tree. The flag is set before the call, so a show event arriving during FormShow
    // does not start it again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrm_DataSearch::FormShow()
{
    setWindowTitle(QStringLiteral("導出數據"));
    BuildTableTree();
}

// Adds the two upper nodes first, so they stand even without a database or when its table names
// cannot be read.
void TFrm_DataSearch::BuildTableTree()
{
    const QIcon databaseIcon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon tableIcon = style()->standardIcon(QStyle::SP_FileDialogListView);
    auto* root = new QTreeWidgetItem(TreeView1, {TableTreeBuilder::rootCaption()});
    root->setIcon(0, databaseIcon);
    auto* tables = new QTreeWidgetItem(root, {TableTreeBuilder::tablesCaption()});
    tables->setIcon(0, tableIcon);
    if (!m_ctx.db)
        return;
    m_ctx.errors().guard([&] {
        // The whole list is ready before the first item is added, so a failure while reading the
        // names leaves "Tables" empty and not half filled.
        const QList<TableNode> nodes = TableTreeBuilder::build(m_ctx.db->tableNames(), m_descriptions);
        for (const TableNode& node : nodes) {
            auto* item = new QTreeWidgetItem(tables, {node.caption});
            item->setIcon(0, tableIcon);
        }
    });
}

// The double-click is acted on here and then passed on, so the tree still does its own part, such
// as opening or closing a node.
bool TFrm_DataSearch::eventFilter(QObject* watched, QEvent* event)
{
    // The selected node counts, wherever the double-click lands; the press
    // before it has already moved the selection.
    if (TreeView1 && watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonDblClick)
        TreeView1DblClick();
    return QWidget::eventFilter(watched, event);
}

// Acts on table nodes only: the database and "Tables" sit at levels 0 and 1 and are ignored, as is
// an empty selection.
void TFrm_DataSearch::TreeView1DblClick()
{
    if (m_exportRunning)
        return;
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    if (selected.isEmpty() || levelOf(selected.first()) != 2)
        return;
    const QString name = TableTreeBuilder::nameFromCaption(selected.first()->text(0));
    // The statement goes through the editor because SpeedButton4Click reads it from there.
    // setPlainText also drops the old selection, so the new text is all it finds.
    Memo1->setPlainText(TableTreeBuilder::selectAllText(name));
    SpeedButton4Click();
}

Query& TFrm_DataSearch::mainData()
{
    return *MainData;
}

QString TFrm_DataSearch::editorWholeText() const
{
    // A text block is a paragraph as typed, so lines wrapped only on screen add no breaks. An
    // empty editor still has one block and gives an empty string.
    QStringList lines;
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines.join(kCrLf);
}

QString TFrm_DataSearch::editorSelectedText() const
{
    // Qt returns a selection with U+2029 in place of paragraph ends: lines "a" and "b" come back
    // as one string with that character between them, and leave here as "a", CR LF, "b".
    QString text = Memo1->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, kCrLf);
    text.replace(QChar::LineSeparator, kCrLf);
    return text;
}

// Runs the editor's statement and shows its rows. The statement is settled before the old result
// closes, so if the check throws, the guard reports it and the rows on show remain.
void TFrm_DataSearch::SpeedButton4Click()
{
    if (m_exportRunning)
        return;
    m_ctx.errors().guard([this] {
        const QString statement = QueryRule::checkQueryOnly(*m_ctx.ui, editorSelectedText(), editorWholeText());
        MainData->close();
        MainData->setSql(QString());
        MainData->setSql(statement);
        MainData->open();
    });
}

// Remembers the newest row and queues one update at most. Moves to rows 5, 6 and 7 before the
// event loop runs again cause a single scroll, to row 7.
void TFrm_DataSearch::followCursor(int row)
{
    // A text export walks the cursor row by row without letting events
    // through; the grid catches up once, afterwards.
    m_cursorRow = row;
    if (m_cursorUpdatePending)
        return;
    m_cursorUpdatePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_cursorUpdatePending = false;
        const int row = m_cursorRow;
        // The result may have closed or changed between the queuing and this call, so the row is
        // tested against the model as it is now.
        if (!wwDBGrid1 || row < 0 || row >= m_model->rowCount())
            return;
        // With no current cell the column is -1, which becomes 0; otherwise the cursor stays in
        // its column.
        const int column = qBound(0, wwDBGrid1->currentIndex().column(), m_model->columnCount() - 1);
        const QModelIndex index = m_model->index(row, column);
        // NoUpdate moves the current cell and leaves the user's selection as it is.
        wwDBGrid1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        wwDBGrid1->scrollTo(index);
    }, Qt::QueuedConnection);
}

void TFrm_DataSearch::SpeedButtonREC2Click()
{
    // Without an open result there is nothing to count. The count is made inside the guard, so a
    // failure is reported in place of the total.
    if (!MainData->isActive())
        return;
    m_ctx.errors().guard([this] {
        m_ctx.ui->showMessage(QStringLiteral("記錄總數為 : ") + QString::number(MainData->recordCount()));
    });
}

void TFrm_DataSearch::SpeedButton5Click()
{
    // Stays false when the guard catches an error, so a failed check opens no export form, just as
    // an empty result opens none.
    bool hasRows = false;
    m_ctx.errors().guard([&] { hasRows = MainData->isActive() && !MainData->isEmpty(); });
    if (!hasRows)
        return;
    // The form belongs to the top-level window around this one, or to nobody when this widget is
    // itself that window.
    QWidget* top = window() == this ? nullptr : window();
    auto* form = new TFrm_ExportForm(m_ctx, top);
    form->show();
}

// Does not test m_exportRunning: saving only reads the editor, so it may go on beside an export.
void TFrm_DataSearch::SpeedButton7Click()
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = SqlTextFile::dialogFilter();
    request.selectedFilter = request.filter;
    request.confirmOverwrite = false;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    // The extension is settled after the dialog: "report" is written as "report.SQL", while
    // "report.sql" stays as chosen.
    const QString path = SqlTextFile::withSqlExtension(chosen.path);
    m_ctx.errors().guard([&] { SqlTextFile::save(path, editorWholeText()); });
}

void TFrm_DataSearch::SpeedButton2Click()
{
    if (m_exportRunning)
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
        // The pairs go first. Were lone CRs replaced first, each CR LF would turn into two line
        // breaks.
        text.replace(kCrLf, QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Reached only when the file was read and decoded, so a failed load keeps the text already
        // in the editor.
        Memo1->setPlainText(text);
    });
}

// Takes the nearest subwindow among the parents; a window standing alone closes itself. Either way
// closeEvent has the last word.
void TFrm_DataSearch::SpeedButton6Click()
{
    if (m_exportRunning)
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

// The frame's close button and other callers of close() do not pass through SpeedButton6Click, so
// the export lock is tested here as well; ignoring the event keeps the window open.
void TFrm_DataSearch::closeEvent(QCloseEvent* event)
{
    if (m_exportRunning) {
        event->ignore();
        return;
    }
    m_descriptions.clear();
    // The result is closed here, before acceptance leads to the window's deletion.
    MainData->close();
    event->accept();
}

// Sets the lock and greys out Load, Execute and Close. The flag is needed besides the buttons,
// since a double-click on the tree and the window frame reach their actions without them.
void TFrm_DataSearch::setExportRunning(bool running)
{
    m_exportRunning = running;
    for (QToolButton* b : {SpeedButton2, SpeedButton4, SpeedButton6})
        b->setEnabled(!running);
}

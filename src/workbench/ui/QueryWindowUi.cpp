/*
 * Builds the query window's widget tree and gives back pointers to its parts in a QueryWindowUi.
 * buildQueryWindowUi() stacks tool bar, splitters, find bar and status bar in one column, and the
 * helpers fill in their own fields of the shared struct on the way. Ownership goes through Qt
 * parents, so the struct only points at the widgets and may be copied freely. No signals are
 * connected here: the buttons do nothing until other code wires them.
 */
#include "workbench/ui/QueryWindowUi.h"

#include "workbench/ui/FindBar.h"
#include "workbench/ui/SqlEditor.h"
#include "workbench/ui/TableTreePanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// hint serves as tool tip, status tip and accessible name, and a caller may replace the last one
// afterwards. NoFocus lets a click leave the keyboard focus where it was, for example in the
// editor.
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
    // The bar is 27 high with margins of 2 above and below, which leaves 23 for a button of 22.
    b->setFixedSize(23, 22);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Flat icon buttons in one row.
QFrame* buildToolBar(QueryWindowUi& ui)
{
    auto* bar = new QFrame(ui.window);
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setFixedHeight(27);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    ui.loadSqlButton = toolButton(bar, "loadSqlButton", QStringLiteral("Load SQL"), QStyle::SP_DialogOpenButton);
    ui.saveSqlButton = toolButton(bar, "saveSqlButton", QStringLiteral("Save SQL"), QStyle::SP_DialogSaveButton);
    ui.executeButton = toolButton(bar, "executeButton", QStringLiteral("Excute ( F5 )"), QStyle::SP_MediaPlay);
    ui.runScriptButton
        = toolButton(bar, "runScriptButton", QStringLiteral("執行全部 ( Alt+X )"), QStyle::SP_MediaSeekForward);
    // Drops the key from the spoken name, which toolButton() took from the whole hint.
    ui.runScriptButton->setAccessibleName(QStringLiteral("執行全部"));
    ui.exportButton = toolButton(bar, "exportButton", QStringLiteral("Export"), QStyle::SP_ArrowRight);
    ui.recordCountButton
        = toolButton(bar, "recordCountButton", QStringLiteral("記錄條數"), QStyle::SP_FileDialogInfoView);
    ui.printButton = toolButton(bar, "printButton", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
    ui.closeButton = toolButton(bar, "closeButton", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    ui.historyButton
        = toolButton(bar, "historyButton", QStringLiteral("查詢歷史 ( Ctrl+H )"), QStyle::SP_FileDialogContentsView);
    ui.historyButton->setAccessibleName(QStringLiteral("查詢歷史"));
    // The order of this list is the order on screen, whatever order the buttons were made in.
    for (QToolButton* b : {ui.loadSqlButton, ui.saveSqlButton, ui.executeButton, ui.runScriptButton, ui.exportButton,
                           ui.recordCountButton, ui.printButton, ui.closeButton, ui.historyButton})
        row->addWidget(b);
    row->addStretch(1);
    return bar;
}

QLabel* buildCaption(QWidget* parent)
{
    auto* caption = new QLabel(QStringLiteral("   請輸入 SQL 語句 :"), parent);
    caption->setObjectName(QStringLiteral("captionLabel"));
    QFont font;
    // Qt tries the families in this order, so the later ones serve systems that lack the first.
    font.setFamilies({QStringLiteral("標楷體"), QStringLiteral("DFKai-SB"), QStringLiteral("AR PL UKai TW"),
                      QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC"),
                      QStringLiteral("Noto Sans CJK TC")});
    font.setPixelSize(13);
    font.setBold(true);
    caption->setFont(font);
    QPalette p = caption->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    caption->setPalette(p);
    // A label does not fill its background by default; without this the Window colour set above
    // would not show.
    caption->setAutoFillBackground(true);
    caption->setMinimumHeight(20);
    return caption;
}

// The caption, a bevel and the editor.
QWidget* buildEditorPane(QueryWindowUi& ui, QWidget* parent)
{
    auto* top = new QWidget(parent);
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ui.captionLabel = buildCaption(top);
    column->addWidget(ui.captionLabel);
    auto* bevel = new QFrame(top);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    column->addWidget(bevel);

    // Has no parent until addLayout() puts it in the column, where a stretch of 1 gives it the
    // height left under the caption. The left margin of 17 indents the editor alone.
    auto* editorRow = new QHBoxLayout;
    editorRow->setContentsMargins(17, 0, 0, 0);
    ui.editor = new SqlEditor(top);
    ui.editor->setObjectName(QStringLiteral("editor"));
    // What a screen reader says: the caption above it.
    ui.editor->setAccessibleName(QStringLiteral("請輸入 SQL 語句"));
    ui.editor->setFrameShape(QFrame::NoFrame);
    ui.editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ui.editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("AR PL UMing TW")});
    font.setPixelSize(12);
    font.setBold(true);
    ui.editor->setFont(font);
    editorRow->addWidget(ui.editor);
    column->addLayout(editorRow, 1);
    return top;
}

// The model is shown, not owned: setModel() leaves ownership with the caller, so it must live as
// long as the grid uses it.
QTabWidget* buildResultPages(QueryWindowUi& ui, QWidget* parent, QAbstractItemModel& model)
{
    ui.resultPages = new QTabWidget(parent);
    ui.resultPages->setObjectName(QStringLiteral("resultPages"));
    ui.resultPages->setTabPosition(QTabWidget::South);
    QTableView* grid = ui.grid = new QTableView;
    grid->setObjectName(QStringLiteral("grid"));
    grid->setAccessibleName(QStringLiteral("查詢結果"));
    grid->setModel(&model);
    // With Qt's own sorting on, a click would call the model's sort() directly; here the header
    // only reports the click.
    grid->setSortingEnabled(false);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setCornerButtonEnabled(false);
    grid->setWordWrap(false);
    grid->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    QHeaderView* titles = grid->horizontalHeader();
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A click sorts (QueryWindowTools).
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    // Row height is taken once from the grid's font at this point: a font 15 high gives rows of
    // 19. Fixed keeps the user from dragging them.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QWidget* page = newResultPage();
    // The layout takes the grid, made without a parent, into the page; addTab() then does the same
    // for the page.
    page->layout()->addWidget(grid);
    ui.resultPages->addTab(page, QStringLiteral("資 料"));
    return ui.resultPages;
}

// Left the tables; right the editor above the result.
QSplitter* buildSplitters(QueryWindowUi& ui, QAbstractItemModel& model)
{
    auto* split = new QSplitter(Qt::Horizontal, ui.window);
    split->setObjectName(QStringLiteral("splitter"));
    split->setChildrenCollapsible(false);
    ui.tables = new TableTreePanel(split);
    split->addWidget(ui.tables);

    auto* right = new QSplitter(Qt::Vertical, split);
    right->setObjectName(QStringLiteral("editorSplitter"));
    right->setHandleWidth(1);
    right->setChildrenCollapsible(false);
    split->addWidget(right);
    right->addWidget(buildEditorPane(ui, right));
    right->addWidget(buildResultPages(ui, right, model));

    // Stretch factors go by index, so both panes must be in already. Factor 0 keeps the tables'
    // width as the window grows, and the right side takes the gain.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Starting widths in pixels; when the splitter has another width, Qt shares out the difference
    // between the panes.
    split->setSizes({237, 800});
    // The same rule upright: the result takes added height and the editor keeps its own.
    right->setStretchFactor(0, 0);
    right->setStretchFactor(1, 1);
    right->setSizes({185, 400});
    return split;
}

QStatusBar* buildStatusBar(QueryWindowUi& ui)
{
    QStatusBar* bar = ui.statusBar = new QStatusBar(ui.window);
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(false);
    // A temporary message hides both labels while it lasts; the running
    // time clears it, so one message shows at a time.
    ui.resultLabel = new QLabel(bar);
    ui.resultLabel->setObjectName(QStringLiteral("resultLabel"));
    bar->addWidget(ui.resultLabel);
    ui.busyLabel = new QLabel(bar);
    ui.busyLabel->setObjectName(QStringLiteral("busyLabel"));
    ui.stopButton = new QPushButton(QStringLiteral("停止"), bar);
    ui.stopButton->setObjectName(QStringLiteral("stopButton"));
    ui.stopButton->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(ui.busyLabel);
    // Permanent widgets stay in view during a temporary message, so the button can still be
    // reached while one shows.
    bar->addPermanentWidget(ui.stopButton);
    // These two start hidden, while resultLabel stays in place without a text.
    ui.busyLabel->hide();
    ui.stopButton->hide();
    // Stays while the result on show is capped; a message or a status tip
    // does not wipe it.
    ui.gridLimitLabel = new QLabel(bar);
    ui.gridLimitLabel->setObjectName(QStringLiteral("gridLimitLabel"));
    bar->addPermanentWidget(ui.gridLimitLabel);
    ui.gridLimitLabel->hide();
    return bar;
}

} // namespace

// The page comes without a parent, so the caller must place it, as addTab() does, or delete it.
// Its layout is set here, so callers can use page->layout() straight away.
QWidget* newResultPage()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return page;
}

// The window must not have a layout yet, since a widget takes only one.
QueryWindowUi buildQueryWindowUi(QWidget& window, QAbstractItemModel& model)
{
    QueryWindowUi ui;
    // Set before the builders run, because they use it as the parent of what they make.
    ui.window = &window;
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildToolBar(ui));
    // The stretch of 1 sends spare height to the splitters; the other rows have none.
    outer->addWidget(buildSplitters(ui, model), 1);
    // Comes after buildSplitters(), which sets ui.grid; any earlier the find bar would be given a
    // null grid.
    ui.findBar = new FindBar(ui.grid, &window);
    outer->addWidget(ui.findBar);
    outer->addWidget(buildStatusBar(ui));
    return ui;
}

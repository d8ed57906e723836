#include "shell/MainWindow.h"

#include "common/UiServices.h"
#include "shell/EditIcons.h"
#include "shell/MenuButtonKeys.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportDialog.h"
#include "workbench/ui/GridClipboard.h"
#include "workbench/ui/QueryWindow.h"
#include "workbench/ui/QueryWindowTools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

const QString MainWindow::closePrompt = QStringLiteral("確定要退出系統嗎？");
const QString MainWindow::helpText
    = QStringLiteral("「維護」→「導出數據」打開查詢窗口：輸入查詢語句後按執行（F5）查看結果，"
                     "雙擊左邊的表名可生成查詢語句。\r\r"
                     "按「導出」可把當前結果存成 Excel（.XLS）或文本（.TXT）文件。\r\r"
                     "系統只執行查詢語句（SELECT）。");

namespace {

// Whatever edit control has the focus, as the edit actions see it. A grid
// offers Copy and Select All only.
struct EditTarget {
    QLineEdit* line = nullptr;
    QPlainTextEdit* plain = nullptr;
    QTextEdit* rich = nullptr;
    QTableView* grid = nullptr;

    static EditTarget of(QWidget* w)
    {
        EditTarget t;
        t.line = qobject_cast<QLineEdit*>(w);
        t.plain = qobject_cast<QPlainTextEdit*>(w);
        t.rich = qobject_cast<QTextEdit*>(w);
        t.grid = qobject_cast<QTableView*>(w);
        return t;
    }
    bool gridHasRows() const { return grid && grid->model() && grid->model()->rowCount() > 0; }
    bool valid() const { return line || plain || rich; }
    bool readOnly() const
    {
        return line ? line->isReadOnly() : plain ? plain->isReadOnly() : rich ? rich->isReadOnly() : true;
    }
    bool hasSelection() const
    {
        return line ? line->hasSelectedText()
            : plain ? plain->textCursor().hasSelection()
            : rich  ? rich->textCursor().hasSelection()
                    : false;
    }
    bool hasText() const
    {
        return line ? !line->text().isEmpty()
            : plain ? !plain->document()->isEmpty()
            : rich  ? !rich->document()->isEmpty()
                    : false;
    }
    bool canUndo() const
    {
        return line ? line->isUndoAvailable()
            : plain ? plain->document()->isUndoAvailable()
            : rich  ? rich->document()->isUndoAvailable()
                    : false;
    }
};

// True only for text that is not empty, so Paste stays off for a copied picture or an empty
// string. The mime data pointer may be null and is tested first.
bool clipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

} // namespace

// ctx is kept by reference and must outlive the window.
MainWindow::MainWindow(AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx), m_exports(this)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("你公司名稱－＞系統"));
    // Stops QMainWindow's own context menu, through which the operator could hide the tool bars.
    setContextMenuPolicy(Qt::PreventContextMenu);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(QBrush(QColor(0x74, 0x74, 0x74)));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    buildMenus();
    buildToolBars();
    buildStatusBar();

    // These connections are kept so that the destructor can cut them before the child widgets go.
    m_appConnections << connect(qApp, &QApplication::focusChanged, this,
                                [this](QWidget*, QWidget* now) { watchFocus(now); })
                     << connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::updateActions)
                     << connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::updateActions);

    setWindowState(Qt::WindowMaximized);
    // No signal has come in yet, so the actions get their first state here.
    updateActions();
}

MainWindow::~MainWindow()
{
    // Does nothing if closeEvent has already taken the filter out; the installed flag tells.
    removeHintHandler();
    // Children die after this body; focus moves and signals they cause
    // must not reach the half-destroyed window.
    for (const auto& c : std::as_const(m_appConnections))
        disconnect(c);
    for (const auto& c : std::as_const(m_watchConnections))
        disconnect(c);
}

// Runs before buildToolBars, which takes each menu and its title for a button. The menus belong to
// the window, not to the buttons that open them.
void MainWindow::buildMenus()
{
    m_maintenanceMenu = new QMenu(QStringLiteral("維護(&M)"), this);
    m_maintenanceMenu->setObjectName(QStringLiteral("maintenanceMenu"));
    m_exportDataAction = m_maintenanceMenu->addAction(QStringLiteral("導出數據"));
    m_exportDataAction->setObjectName(QStringLiteral("exportDataAction"));
    m_languageAction = m_maintenanceMenu->addAction(QStringLiteral("Language"));
    m_languageAction->setObjectName(QStringLiteral("languageAction"));

    m_helpMenu = new QMenu(QStringLiteral("幫助(&H)"), this);
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    // The F1 beside "主題" is only shown: the menu is attached to no window,
    // so the key never reaches it.
    m_helpTopicsAction = m_helpMenu->addAction(EditIcons::icon(EditIcons::Picture::Help), QStringLiteral("主題\tF1"));
    m_helpTopicsAction->setObjectName(QStringLiteral("helpTopicsAction"));
    m_aboutAction = m_helpMenu->addAction(QStringLiteral("關于..."));
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));

    connect(m_exportDataAction, &QAction::triggered, this, &MainWindow::openQueryWindow);
    connect(m_helpTopicsAction, &QAction::triggered, this, &MainWindow::showHelp);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::buildToolBars()
{
    // ControlBar1: the menu tool bar.
    m_menuToolBar = new QToolBar(QStringLiteral("menuToolBar"), this);
    m_menuToolBar->setObjectName(QStringLiteral("menuToolBar"));
    m_menuToolBar->setAccessibleName(QStringLiteral("選單工具列"));
    m_menuToolBar->setFloatable(false);
    m_menuToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto menuButton = [this](QMenu* menu, const char* name) {
        auto* b = new QToolButton(m_menuToolBar);
        b->setObjectName(QLatin1String(name));
        b->setText(menu->title()); // "&M" gives Alt+M
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->setMinimumSize(57, 19);
        b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        return b;
    };
    m_maintenanceButton = menuButton(m_maintenanceMenu, "maintenanceButton");
    m_helpButton = menuButton(m_helpMenu, "helpButton");
    m_menuToolBar->addSeparator();
    m_menuToolBar->addWidget(m_maintenanceButton);
    m_menuToolBar->addSeparator();
    m_menuToolBar->addWidget(m_helpButton);
    m_menuToolBar->addSeparator();
    new MenuButtonKeys({m_maintenanceButton, m_helpButton}, this);
    addToolBar(Qt::TopToolBarArea, m_menuToolBar);
    addToolBarBreak(Qt::TopToolBarArea);
    buildEditActions();
    buildEditToolBar();
}

void MainWindow::buildEditActions()
{
    const auto makeAction = [this](const char* name, const QString& caption, const QString& shown, const QString& hint,
                                   const QKeySequence& key, EditIcons::Picture picture) {
        auto* a = new QAction(EditIcons::icon(picture), caption, this);
        a->setObjectName(QLatin1String(name));
        a->setIconText(shown);
        a->setStatusTip(hint);
        a->setToolTip(hint.isEmpty() ? QString(shown).remove(QLatin1Char('&')) : hint.section(QLatin1Char('|'), 0, 0));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // Offered in every window of the application.
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { runEditAction(a); });
        return a;
    };
    m_copyAction = makeAction("copyAction", QStringLiteral("&Copy"), QStringLiteral("&Copy"), QStringLiteral("Copy"),
                              QKeySequence(Qt::CTRL | Qt::Key_C), EditIcons::Picture::Copy);
    m_cutAction = makeAction("cutAction", QStringLiteral("Cu&t"), QStringLiteral("Cu&t"), QStringLiteral("Cut"),
                             QKeySequence(Qt::CTRL | Qt::Key_X), EditIcons::Picture::Cut);
    m_deleteAction = makeAction("deleteAction", QStringLiteral("&Delete"), QStringLiteral("&Del"), QString(),
                                QKeySequence(Qt::Key_Delete), EditIcons::Picture::Delete);
    m_pasteAction = makeAction("pasteAction", QStringLiteral("&Paste"), QStringLiteral("&Paste"),
                               QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), EditIcons::Picture::Paste);
    m_selectAllAction = makeAction("selectAllAction", QStringLiteral("Select &All"), QStringLiteral("S&All"), QString(),
                                   QKeySequence(), EditIcons::Picture::SelectAll);
    m_undoAction = makeAction("undoAction", QStringLiteral("&Undo"), QStringLiteral("&Undo"), QString(),
                              QKeySequence(Qt::ALT | Qt::Key_Backspace), EditIcons::Picture::Undo);
    m_closeWindowAction
        = makeAction("closeWindowAction", QStringLiteral("C&lose"), QStringLiteral("關閉"),
                     QStringLiteral("關閉當前活動窗體"), QKeySequence(), EditIcons::Picture::CloseWindow);
}

void MainWindow::buildEditToolBar()
{
    // ControlBar2: the edit tool bar over the action list.
    m_editToolBar = new QToolBar(QStringLiteral("editToolBar"), this);
    m_editToolBar->setObjectName(QStringLiteral("editToolBar"));
    m_editToolBar->setAccessibleName(QStringLiteral("編輯工具列"));
    m_editToolBar->setFloatable(false);
    m_editToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_editToolBar->setIconSize(QSize(16, 16));

    const auto addButton = [this](QAction* a) {
        auto* b = new QToolButton(m_editToolBar);
        b->setObjectName(a->objectName() + QStringLiteral("Button"));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(60);
        m_editToolBar->addWidget(b);
    };
    addButton(m_copyAction);
    addButton(m_cutAction);
    addButton(m_deleteAction);
    addButton(m_pasteAction);
    m_editToolBar->addSeparator();
    addButton(m_selectAllAction);
    addButton(m_undoAction);
    m_editToolBar->addSeparator();
    addButton(m_closeWindowAction);
    m_editToolBar->addSeparator();

    m_exitButton = new QToolButton(m_editToolBar);
    m_exitButton->setObjectName(QStringLiteral("exitButton"));
    m_exitButton->setText(QStringLiteral("退出"));
    m_exitButton->setIcon(EditIcons::icon(EditIcons::Picture::Exit));
    m_exitButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_exitButton->setAutoRaise(true);
    m_exitButton->setMinimumWidth(60);
    m_exitButton->setToolTip(QStringLiteral("退出考勤系統"));
    m_exitButton->setStatusTip(QStringLiteral("退出考勤系統"));
    connect(m_exitButton, &QToolButton::clicked, this, &MainWindow::exitApplication);
    m_editToolBar->addWidget(m_exitButton);
    addToolBar(Qt::TopToolBarArea, m_editToolBar);
}

void MainWindow::buildStatusBar()
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    // The panels have no tips of their own, so hintOf climbs from a panel to the bar and finds
    // this text.
    m_statusBar->setStatusTip(QStringLiteral("Show Status"));
    m_statusBar->setToolTip(QStringLiteral("Show Status"));
    // Widths and texts go together by index. Panel 1 is the one showApplicationHint writes to; the
    // even panels hold fixed captions.
    static const int widths[6] = {100, 150, 80, 150, 100, 200};
    static const char* const texts[6] = {"系   統  提  示", "", "用戶名稱", "", "當 前 窗 口", ""};
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(texts[i]), m_statusBar);
        label->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        label->setFixedWidth(widths[i]);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        m_statusBar->addWidget(label);
        m_panels[i] = label;
    }
    setStatusBar(m_statusBar);
}

QString MainWindow::panelText(int index) const
{
    // An index outside 0 to 5 gives an empty string instead of reading past the array.
    return (index >= 0 && index < 6) ? m_panels[index]->text() : QString();
}

// ---- menu commands ----

void MainWindow::openQueryWindow()
{
    if (!m_queryWindow) {
        auto* window = new QueryWindow(m_ctx);
        window->setDatabaseKind(m_databaseKind);
        m_queryWindow = window;
        connect(window, &QueryWindow::exportRequested, this,
                [this, window] { openExportDialog(window->exportSource()); });
        QMdiSubWindow* sub = m_mdi->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(windowIcon());
        // The query window may close itself; its frame goes with it.
        connect(window, &QObject::destroyed, sub, &QObject::deleteLater);
        sub->showMaximized();
    }
    QueryWindow* window = m_queryWindow;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        if (!sub->isVisible())
            sub->showMaximized();
        m_mdi->setActiveSubWindow(sub);
        sub->raise();
    }
    window->show();
    window->activateWindow();
    updateActions();
}

QueryWindow* MainWindow::queryWindow() const
{
    return m_queryWindow;
}

void MainWindow::openExportDialog(ExportSource& source)
{
    // Not modal: the operator may go back to the query window meanwhile.
    auto* dialog = new ExportDialog(m_ctx, source, m_exports, this);
    // A dialog under a window manager: no minimise or maximise button.
    dialog->setWindowFlags(
        (dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
        & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    dialog->show();
}

void MainWindow::showHelp()
{
    m_ctx.ui->showMessage(helpText);
}

void MainWindow::showAbout()
{
    // QTOOL_VERSION must expand to a string literal, as QStringLiteral takes nothing else.
    m_ctx.ui->showAbout(QCoreApplication::applicationName(), QStringLiteral(QTOOL_VERSION));
}

void MainWindow::exitApplication()
{
    // Goes through closeEvent, so the button asks the same question as the frame's close box.
    close();
}

// ---- close confirmation ----

void MainWindow::closeEvent(QCloseEvent* e)
{
    // With the flag set the window closes without asking, and exit is not called because the
    // application is already ending.
    if (m_terminated) {
        removeHintHandler();
        e->accept();
        return;
    }
    // On a No the event is ignored and the hint filter stays in place, so the window carries on
    // unchanged.
    if (!m_ctx.ui->askYesNo(QStringLiteral("QOVA"), closePrompt)) {
        e->ignore();
        return;
    }
    removeHintHandler();
    e->accept();
    // Ends the application even when another top-level window is visible.
    QCoreApplication::exit(0);
}

// ---- hints ----

void MainWindow::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Showing the window again installs the filter again; the flag keeps repeated show events from
    // doing it twice.
    installHintHandler();
}

void MainWindow::installHintHandler()
{
    if (m_hintInstalled)
        return;
    qApp->installEventFilter(this);
    m_hintInstalled = true;
}

void MainWindow::removeHintHandler()
{
    if (!m_hintInstalled)
        return;
    qApp->removeEventFilter(this);
    m_hintInstalled = false;
}

QString MainWindow::longHint(const QString& hint)
{
    // QString holds characters, so a "|" inside a double-byte character
    // cannot be mistaken for one.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    // Without a bar indexOf gives -1 and the whole hint is returned. "Cut|Cut the text" gives "Cut
    // the text", and "a|b|c" gives "b|c", since only the first bar counts.
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString MainWindow::hintOf(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (auto* b = qobject_cast<const QToolButton*>(w); b && b->defaultAction()) {
            if (!b->defaultAction()->statusTip().isEmpty())
                return b->defaultAction()->statusTip();
            // Skips the button's own tips and goes on with its parent. The Delete button has an
            // empty status tip, so its "Del" tool tip never reaches the panel.
            continue;
        }
        if (!w->statusTip().isEmpty())
            return w->statusTip();
        if (!w->toolTip().isEmpty())
            return w->toolTip();
    }
    return {};
}

QString MainWindow::hintPanelText(const QWidget* w)
{
    // The application's current hint is the long form; showApplicationHint
    // takes the long form of that once more.
    return longHint(longHint(hintOf(w)));
}

void MainWindow::showApplicationHint(const QString& hint)
{
    // The text is compared first because this runs on every pointer move, and an equal text needs
    // no repaint.
    const QString text = longHint(hint);
    if (m_panels[1]->text() != text)
        m_panels[1]->setText(text);
}

bool MainWindow::event(QEvent* e)
{
    // The status bar's panels show hints through showApplicationHint only;
    // Qt's own status tips would overwrite them with a temporary message.
    if (e->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(e);
}

// Sees the events of all objects in the application, so it works over dialogs too. It only looks:
// the base class returns false and the event goes on to its receiver.
bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
    case QEvent::HoverEnter: {
        // Window objects that are not widgets receive pointer events as well; those are passed
        // over.
        if (!watched->isWidgetType())
            break;
        // Leave and the hover events use the cursor's current place; MouseMove and Enter carry a
        // position of their own, which is taken instead.
        QPoint global = QCursor::pos();
        if (e->type() == QEvent::MouseMove)
            global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        else if (e->type() == QEvent::Enter)
            global = static_cast<QEnterEvent*>(e)->globalPosition().toPoint();
        // widgetAt gives null when the pointer is outside the application's windows, which yields
        // an empty hint and clears the panel.
        showApplicationHint(longHint(hintOf(QApplication::widgetAt(global))));
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- edit actions ----

void MainWindow::watchFocus(QWidget* now)
{
    for (const auto& c : std::as_const(m_watchConnections))
        disconnect(c);
    m_watchConnections.clear();
    m_watched = now;
    const EditTarget t = EditTarget::of(now);
    const auto update = [this] { updateActions(); };
    if (t.line) {
        m_watchConnections << connect(t.line, &QLineEdit::selectionChanged, this, update)
                           << connect(t.line, &QLineEdit::textChanged, this, update);
    } else if (t.plain) {
        m_watchConnections << connect(t.plain, &QPlainTextEdit::selectionChanged, this, update)
                           << connect(t.plain, &QPlainTextEdit::textChanged, this, update)
                           << connect(t.plain, &QPlainTextEdit::undoAvailable, this, update);
    } else if (t.rich) {
        m_watchConnections << connect(t.rich, &QTextEdit::selectionChanged, this, update)
                           << connect(t.rich, &QTextEdit::textChanged, this, update)
                           << connect(t.rich, &QTextEdit::undoAvailable, this, update);
    } else if (t.grid && t.grid->model() && t.grid->selectionModel()) {
        m_watchConnections << connect(t.grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, update)
                           << connect(t.grid->model(), &QAbstractItemModel::modelReset, this, update)
                           << connect(t.grid->model(), &QAbstractItemModel::rowsInserted, this, update);
    }
    updateActions();
}

void MainWindow::updateActions()
{
    const EditTarget t = EditTarget::of(QApplication::focusWidget());
    const bool writable = t.valid() && !t.readOnly();
    m_copyAction->setEnabled(t.grid ? GridClipboard::canCopy(*t.grid) : t.hasSelection());
    m_cutAction->setEnabled(writable && t.hasSelection());
    m_deleteAction->setEnabled(writable && t.hasSelection());
    m_pasteAction->setEnabled(writable && clipboardHasText());
    m_selectAllAction->setEnabled(t.grid ? t.gridHasRows() : t.hasText());
    m_undoAction->setEnabled(writable && t.canUndo());
    m_closeWindowAction->setEnabled(m_mdi->currentSubWindow() != nullptr);
}

void MainWindow::runEditAction(QAction* action)
{
    if (action == m_closeWindowAction) {
        m_mdi->closeActiveSubWindow();
        if (QMdiSubWindow* sub = m_mdi->currentSubWindow(); sub && !m_mdi->activeSubWindow())
            sub->close();
        updateActions();
        return;
    }
    const EditTarget t = EditTarget::of(QApplication::focusWidget());
    if (t.grid) {
        if (action == m_copyAction) {
            // The query window's own copy, which says in its status bar how much.
            QueryWindow* window = queryWindow();
            if (window && window->grid() == t.grid && window->tools())
                window->tools()->copyCells(false);
            else
                GridClipboard::copy(*t.grid, false);
        } else if (action == m_selectAllAction) {
            t.grid->selectAll();
        }
        updateActions();
        return;
    }
    if (!t.valid())
        return;
    if (action == m_copyAction) {
        t.line ? t.line->copy() : t.plain ? t.plain->copy() : t.rich->copy();
    } else if (action == m_cutAction) {
        t.line ? t.line->cut() : t.plain ? t.plain->cut() : t.rich->cut();
    } else if (action == m_deleteAction) {
        if (t.line)
            t.line->del();
        else if (t.plain)
            t.plain->textCursor().removeSelectedText();
        else
            t.rich->textCursor().removeSelectedText();
    } else if (action == m_pasteAction) {
        t.line ? t.line->paste() : t.plain ? t.plain->paste() : t.rich->paste();
    } else if (action == m_selectAllAction) {
        t.line ? t.line->selectAll() : t.plain ? t.plain->selectAll() : t.rich->selectAll();
    } else if (action == m_undoAction) {
        t.line ? t.line->undo() : t.plain ? t.plain->undo() : t.rich->undo();
    }
    updateActions();
}

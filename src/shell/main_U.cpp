/*
 * Builds the main frame and keeps its edit actions, hint panel and query window in step with what
 * the user does. The constructor creates the widgets first and then connects focus, clipboard and
 * subwindow changes to updateActions(), which enables each action for the control that has the
 * focus. A triggered action comes back through runEditAction(), which looks the focused control up
 * again. While the frame is in use, an event filter on the application object follows the pointer
 * and writes the hint beneath it into the status bar. Closing asks for confirmation unless the
 * application is already ending.
 */
#include "shell/main_U.h"

#include "common/AppContext.h"
#include "common/UiServices.h"
#include "shell/EditImageList.h"
#include "workbench/ui/DataSearch.h"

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
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

const QString TMain_Frm::ClosePrompt = QStringLiteral("確定要退出系統嗎？");
const QString TMain_Frm::HelpText = QStringLiteral(
    "「維護」→「導出數據」打開查詢窗口：輸入查詢語句後按執行（F5）查看結果，"
    "雙擊左邊的表名可生成查詢語句。\r\r"
    "按「導出」可把當前結果存成 Excel（.XLS）或文本（.TXT）文件。\r\r"
    "系統只執行查詢語句（SELECT）。");

namespace {

// Whatever edit control has the focus, as the edit actions see it.
struct EditTarget {
    QLineEdit* line = nullptr;
    QPlainTextEdit* plain = nullptr;
    QTextEdit* rich = nullptr;

    // At most one pointer is set, since the three classes do not derive from one another. A null
    // widget, or one of another class, leaves all three null and so gives an invalid target.
    static EditTarget of(QWidget* w)
    {
        EditTarget t;
        t.line = qobject_cast<QLineEdit*>(w);
        t.plain = qobject_cast<QPlainTextEdit*>(w);
        t.rich = qobject_cast<QTextEdit*>(w);
        return t;
    }
    bool valid() const { return line || plain || rich; }
    // An invalid target counts as read-only, so no writing action is offered for it.
    bool readOnly() const
    {
        return line ? line->isReadOnly() : plain ? plain->isReadOnly() : rich ? rich->isReadOnly() : true;
    }
    bool hasSelection() const
    {
        return line ? line->hasSelectedText()
               : plain ? plain->textCursor().hasSelection()
               : rich ? rich->textCursor().hasSelection()
                      : false;
    }
    bool hasText() const
    {
        return line ? !line->text().isEmpty()
               : plain ? !plain->document()->isEmpty()
               : rich ? !rich->document()->isEmpty()
                      : false;
    }
    // QLineEdit keeps its own undo history; the two text editors keep theirs in the document.
    bool canUndo() const
    {
        return line ? line->isUndoAvailable()
               : plain ? plain->document()->isUndoAvailable()
               : rich ? rich->document()->isUndoAvailable()
                      : false;
    }
};

// An empty string on the clipboard counts as no text, so Paste stays disabled for it.
bool clipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

} // namespace

// The order matters: updateActions() dereferences the actions and m_mdi, so the area and the bars
// must exist before the signals are connected and before the first call at the end.
TMain_Frm::TMain_Frm(AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("Main_Frm"));
    setWindowTitle(QStringLiteral("你公司名稱－＞系統"));
    // Without this, a right click on a bar would bring up QMainWindow's own menu, which can hide
    // the tool bars.
    setContextMenuPolicy(Qt::PreventContextMenu);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("ClientArea"));
    m_mdi->setBackground(QBrush(QColor(0x74, 0x74, 0x74)));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    buildMenus();
    buildToolBars();
    buildStatusBar();

    // The handles are kept because the destructor has to cut these connections by hand. The
    // senders qApp and clipboard outlive the window.
    m_appConnections
        << connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { watchFocus(now); })
        << connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TMain_Frm::updateActions)
        << connect(m_mdi, &QMdiArea::subWindowActivated, this, &TMain_Frm::updateActions);

    setWindowState(Qt::WindowMaximized);
    updateActions();
}

TMain_Frm::~TMain_Frm()
{
    // FormDestroy
    removeHintHandler();
    // Children die after this body; focus moves and signals they cause
    // must not reach the half-destroyed window.
    for (const auto& c : std::as_const(m_appConnections))
        disconnect(c);
    // The connections to the last focused edit control are held in their own list, which
    // watchFocus() replaces on each focus change.
    for (const auto& c : std::as_const(m_watchConnections))
        disconnect(c);
}

void TMain_Frm::buildMenus()
{
    mmMaitance = new QMenu(QStringLiteral("維護(&M)"), this);
    mmMaitance->setObjectName(QStringLiteral("mmMaitance"));
    N27 = mmMaitance->addAction(QStringLiteral("導出數據"));
    N27->setObjectName(QStringLiteral("N27"));
    Lang = mmMaitance->addAction(QStringLiteral("Language"));
    Lang->setObjectName(QStringLiteral("Lang"));

    mmHelp = new QMenu(QStringLiteral("幫助(&H)"), this);
    mmHelp->setObjectName(QStringLiteral("mmHelp"));
    // The F1 beside "主題" is only shown: the menu is attached to no window,
    // so the key never reaches it.
    N17 = mmHelp->addAction(EditImageList::icon(EditImageList::Help), QStringLiteral("主題\tF1"));
    N17->setObjectName(QStringLiteral("N17"));
    N54 = mmHelp->addAction(QStringLiteral("關于..."));
    N54->setObjectName(QStringLiteral("N54"));

    connect(N27, &QAction::triggered, this, &TMain_Frm::N27Click);
    connect(N17, &QAction::triggered, this, &TMain_Frm::N17Click);
    connect(N54, &QAction::triggered, this, &TMain_Frm::N54Click);
}

// Lays out two rows: the menu buttons on top and the edit actions below. The menus must have been
// built before, as the buttons take their titles and pop them up.
void TMain_Frm::buildToolBars()
{
    // ControlBar1: the menu tool bar.
    ToolBar2 = new QToolBar(QStringLiteral("ToolBar2"), this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setFloatable(false);
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto menuButton = [this](QMenu* menu, const char* name) {
        auto* b = new QToolButton(ToolBar2);
        b->setObjectName(QLatin1String(name));
        b->setText(menu->title()); // "&M" gives Alt+M
        b->setMenu(menu);
        // The menu opens on the press itself, as in a menu bar; the style sheet below removes the
        // arrow Qt would draw beside the text.
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->setMinimumSize(57, 19);
        b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        return b;
    };
    ToolButton15 = menuButton(mmMaitance, "ToolButton15");
    ToolButton16 = menuButton(mmHelp, "ToolButton16");
    ToolBar2->addSeparator();
    ToolBar2->addWidget(ToolButton15);
    ToolBar2->addSeparator();
    ToolBar2->addWidget(ToolButton16);
    ToolBar2->addSeparator();
    addToolBar(Qt::TopToolBarArea, ToolBar2);
    // Starts a new row, so that ToolBar3 comes below ToolBar2 and not beside it.
    addToolBarBreak(Qt::TopToolBarArea);

    // ControlBar2: the edit tool bar over the action list.
    ToolBar3 = new QToolBar(QStringLiteral("ToolBar3"), this);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setFloatable(false);
    ToolBar3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar3->setIconSize(QSize(16, 16));

    // Creates one edit action. The caption is the action's text, while the shown text is what the
    // tool buttons display. An empty key leaves the action without a shortcut.
    const auto makeAction = [this](const char* name, const QString& caption, const QString& shown,
                                   const QString& hint, const QKeySequence& key, int picture) {
        auto* a = new QAction(EditImageList::icon(picture), caption, this);
        a->setObjectName(QLatin1String(name));
        a->setIconText(shown);
        // The whole hint is kept here, as hintOf() reads the status tip and longHint() cuts it
        // later.
        a->setStatusTip(hint);
        // The tool tip takes the part before the first "|". With no hint it falls back to the
        // shown text without its ampersand: "&Del" gives "Del".
        a->setToolTip(hint.isEmpty() ? QString(shown).remove(QLatin1Char('&')) : hint.section(QLatin1Char('|'), 0, 0));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // Offered in every window of the application.
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        // A shortcut works only for an action that belongs to a widget, so the window itself holds
        // it.
        addAction(a);
        // All these actions share one handler, which tells them apart by pointer; a is captured by
        // value because the local is gone when the signal comes.
        connect(a, &QAction::triggered, this, [this, a] { runEditAction(a); });
        return a;
    };
    EditCopy1 = makeAction("EditCopy1", QStringLiteral("&Copy"), QStringLiteral("&Copy"), QStringLiteral("Copy"),
                           QKeySequence(Qt::CTRL | Qt::Key_C), EditImageList::Copy);
    EditCut1 = makeAction("EditCut1", QStringLiteral("Cu&t"), QStringLiteral("Cu&t"), QStringLiteral("Cut"),
                          QKeySequence(Qt::CTRL | Qt::Key_X), EditImageList::Cut);
    EditDelete1 = makeAction("EditDelete1", QStringLiteral("&Delete"), QStringLiteral("&Del"), QString(),
                             QKeySequence(Qt::Key_Delete), EditImageList::Delete);
    EditPaste1 = makeAction("EditPaste1", QStringLiteral("&Paste"), QStringLiteral("&Paste"), QStringLiteral("Paste"),
                            QKeySequence(Qt::CTRL | Qt::Key_V), EditImageList::Paste);
    EditSelectAll1 = makeAction("EditSelectAll1", QStringLiteral("Select &All"), QStringLiteral("S&All"), QString(),
                                QKeySequence(), EditImageList::SelectAll);
    EditUndo1 = makeAction("EditUndo1", QStringLiteral("&Undo"), QStringLiteral("&Undo"), QString(),
                           QKeySequence(Qt::ALT | Qt::Key_Backspace), EditImageList::Undo);
    WindowClose1 = makeAction("WindowClose1", QStringLiteral("C&lose"), QStringLiteral("關閉"),
                              QStringLiteral("關閉當前活動窗體"), QKeySequence(), EditImageList::CloseWindow);

    // Binds a button to an action, so that text, icon and enabled state follow the action. The
    // object name is derived from it: EditCopy1 gives "btnEditCopy1".
    const auto addButton = [this](QAction* a) {
        auto* b = new QToolButton(ToolBar3);
        b->setObjectName(QStringLiteral("btn") + a->objectName());
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(60);
        ToolBar3->addWidget(b);
    };
    addButton(EditCopy1);
    addButton(EditCut1);
    addButton(EditDelete1);
    addButton(EditPaste1);
    ToolBar3->addSeparator();
    addButton(EditSelectAll1);
    addButton(EditUndo1);
    ToolBar3->addSeparator();
    addButton(WindowClose1);
    ToolBar3->addSeparator();

    // This button has no action behind it, so it carries its own tips; hintOf() then reads them
    // from the widget.
    ToolButton9 = new QToolButton(ToolBar3);
    ToolButton9->setObjectName(QStringLiteral("ToolButton9"));
    ToolButton9->setText(QStringLiteral("退出"));
    ToolButton9->setIcon(EditImageList::icon(EditImageList::Exit));
    ToolButton9->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButton9->setAutoRaise(true);
    ToolButton9->setMinimumWidth(60);
    ToolButton9->setToolTip(QStringLiteral("退出考勤系統"));
    ToolButton9->setStatusTip(QStringLiteral("退出考勤系統"));
    connect(ToolButton9, &QToolButton::clicked, this, &TMain_Frm::sbExitClick);
    ToolBar3->addWidget(ToolButton9);
    addToolBar(Qt::TopToolBarArea, ToolBar3);
}

// Makes six fixed-width panels. Panels 0, 2 and 4 hold captions, and panel 1 receives the hints.
// The array must be filled before ShowApplicationHint() or panelText() runs, as both dereference
// it.
void TMain_Frm::buildStatusBar()
{
    MainSBar = new QStatusBar(this);
    MainSBar->setObjectName(QStringLiteral("MainSBar"));
    MainSBar->setStatusTip(QStringLiteral("Show Status"));
    MainSBar->setToolTip(QStringLiteral("Show Status"));
    static const int widths[6] = {100, 150, 80, 150, 100, 200};
    static const char* const texts[6] = {"系   統  提  示", "", "用戶名稱", "", "當 前 窗 口", ""};
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(texts[i]), MainSBar);
        label->setObjectName(QStringLiteral("MainSBarPanel%1").arg(i));
        label->setFixedWidth(widths[i]);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        MainSBar->addWidget(label);
        m_panels[i] = label;
    }
    setStatusBar(MainSBar);
}

QString TMain_Frm::panelText(int index) const
{
    // An index outside 0 to 5 gives an empty string.
    return (index >= 0 && index < 6) ? m_panels[index]->text() : QString();
}

// ---- menu commands ----

void TMain_Frm::N27Click()
{
    // A window is created only when none is open; otherwise the click brings the present one to
    // the front.
    if (!ActiveQueryWindow) {
        auto* window = new TFrm_DataSearch(m_ctx);
        ActiveQueryWindow = window;
        // The area wraps the window in a frame that becomes its parent, which is why the cast of
        // parentWidget() below finds it.
        QMdiSubWindow* sub = m_mdi->addSubWindow(window);
        // Closing the frame deletes it together with the query window, rather than just hiding
        // both.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(windowIcon());
        // The query window may close itself; its frame goes with it.
        connect(window, &QObject::destroyed, sub, &QObject::deleteLater);
        m_querySub = sub;
        sub->showMaximized();
    }
    TFrm_DataSearch* window = ActiveQueryWindow;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        // A frame that was hidden is shown again before it is activated.
        if (!sub->isVisible())
            sub->showMaximized();
        m_mdi->setActiveSubWindow(sub);
        sub->raise();
    }
    window->show();
    window->activateWindow();
    updateActions();
}

void TMain_Frm::N17Click()
{
    m_ctx.ui->showMessage(HelpText);
}

void TMain_Frm::N54Click()
{
    m_ctx.ui->showAbout(QCoreApplication::applicationName(), QStringLiteral(QTOOL_VERSION));
}

void TMain_Frm::sbExitClick()
{
    close();
}

// ---- close confirmation ----

void TMain_Frm::closeEvent(QCloseEvent* e)
{
    // Once the application is ending, the window closes without a question and leaves it to others
    // to stop the event loop.
    if (m_terminated) {
        removeHintHandler();
        e->accept();
        return;
    }
    if (!m_ctx.ui->askYesNo(QStringLiteral("QOVA"), ClosePrompt)) {
        // After a refusal the window stays open, so the hint handler is left installed.
        e->ignore();
        return;
    }
    removeHintHandler();
    e->accept();
    // Ends the application even when another top-level window is visible.
    QCoreApplication::exit(0);
}

// ---- hints ----

void TMain_Frm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A window can be shown more than once; the flag in installHintHandler() keeps the later calls
    // from doing anything.
    installHintHandler(); // FormShow
}

void TMain_Frm::installHintHandler()
{
    if (m_hintInstalled)
        return;
    // On the application object the filter sees the events of every widget, including those in
    // other windows. It must be removed before this object goes, which the destructor and
    // closeEvent() see to.
    qApp->installEventFilter(this);
    m_hintInstalled = true;
}

void TMain_Frm::removeHintHandler()
{
    if (!m_hintInstalled)
        return;
    qApp->removeEventFilter(this);
    m_hintInstalled = false;
}

// "Copy" stays "Copy", "Cut|Cut the text" gives "Cut the text", and a hint ending in its only "|"
// gives an empty string.
QString TMain_Frm::longHint(const QString& hint)
{
    // QString holds characters, so a "|" inside a double-byte character
    // cannot be mistaken for one.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QString TMain_Frm::hintOf(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (auto* b = qobject_cast<const QToolButton*>(w); b && b->defaultAction()) {
            if (!b->defaultAction()->statusTip().isEmpty())
                return b->defaultAction()->statusTip();
            // Goes on to the parent without looking at the button's tool tip. The button of
            // EditDelete1, which has no hint, therefore passes the search on to ToolBar3 instead
            // of showing "Del".
            continue;
        }
        if (!w->statusTip().isEmpty())
            return w->statusTip();
        if (!w->toolTip().isEmpty())
            return w->toolTip();
    }
    return {};
}

// Must follow the same path as eventFilter() and ShowApplicationHint(), which together cut the
// hint twice: "a|b|c" becomes "b|c" and then "c".
QString TMain_Frm::hintPanelText(const QWidget* w)
{
    // The application's current hint is the long form; ShowApplicationHint
    // takes the long form of that once more.
    return longHint(longHint(hintOf(w)));
}

void TMain_Frm::ShowApplicationHint(const QString& hint)
{
    const QString text = longHint(hint);
    // Runs on every pointer move, so the label is touched only when the text changes.
    if (m_panels[1]->text() != text)
        m_panels[1]->setText(text);
}

bool TMain_Frm::event(QEvent* e)
{
    // The status bar's panels show hints through ShowApplicationHint only;
    // Qt's own status tips would overwrite them with a temporary message.
    if (e->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(e);
}

// Only observes: the hint is refreshed and the event then goes on to its receiver.
bool TMain_Frm::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
    case QEvent::HoverEnter: {
        // Objects that are not widgets, such as the native window objects, get mouse events too;
        // those are skipped here.
        if (!watched->isWidgetType())
            break;
        // Used for the leave and hover events; a move or an enter carries its own, more exact
        // position.
        QPoint global = QCursor::pos();
        if (e->type() == QEvent::MouseMove)
            global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        else if (e->type() == QEvent::Enter)
            global = static_cast<QEnterEvent*>(e)->globalPosition().toPoint();
        // Looks up the widget under the pointer instead of trusting the receiver, which may be one
        // that the pointer has just left. Outside the application's windows the lookup gives null,
        // the hint is empty and the panel is cleared.
        ShowApplicationHint(longHint(hintOf(QApplication::widgetAt(global))));
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- edit actions ----

void TMain_Frm::watchFocus(QWidget* now)
{
    // The old connections go first; otherwise controls visited earlier would go on triggering
    // updates, and returning to one would connect it twice.
    for (const auto& c : std::as_const(m_watchConnections))
        disconnect(c);
    m_watchConnections.clear();
    m_watched = now;
    const EditTarget t = EditTarget::of(now);
    const auto update = [this] { updateActions(); };
    if (t.line) {
        // QLineEdit has no signal for undo becoming available, so the text change stands in for
        // it.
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
    }
    // Also needed when the focus went to no edit control, or to nothing, so that the actions are
    // switched off.
    updateActions();
}

// Copy and Select All need no write access. A read-only field with selected text therefore offers
// those two, while Cut, Delete, Paste and Undo stay off.
void TMain_Frm::updateActions()
{
    const EditTarget t = EditTarget::of(QApplication::focusWidget());
    const bool writable = t.valid() && !t.readOnly();
    EditCopy1->setEnabled(t.hasSelection());
    EditCut1->setEnabled(writable && t.hasSelection());
    EditDelete1->setEnabled(writable && t.hasSelection());
    EditPaste1->setEnabled(writable && clipboardHasText());
    EditSelectAll1->setEnabled(t.hasText());
    EditUndo1->setEnabled(writable && t.canUndo());
    // Uses the current subwindow, not the active one, because there is no active one while the
    // application itself is inactive.
    WindowClose1->setEnabled(m_mdi->currentSubWindow() != nullptr);
}

void TMain_Frm::runEditAction(QAction* action)
{
    if (action == WindowClose1) {
        // Closes the active subwindow. If none is active but there is still a current one, as when
        // the application is not the active one, that one is closed directly.
        m_mdi->closeActiveSubWindow();
        if (QMdiSubWindow* sub = m_mdi->currentSubWindow(); sub && !m_mdi->activeSubWindow())
            sub->close();
        updateActions();
        return;
    }
    // The focus is read at the moment of the command. Clicking a tool button does not take the
    // focus, so the edit control still has it.
    const EditTarget t = EditTarget::of(QApplication::focusWidget());
    if (!t.valid())
        return;
    if (action == EditCopy1) {
        // The last branch uses rich without a test, because valid() has shown that one of the
        // three is set.
        t.line ? t.line->copy() : t.plain ? t.plain->copy() : t.rich->copy();
    } else if (action == EditCut1) {
        t.line ? t.line->cut() : t.plain ? t.plain->cut() : t.rich->cut();
    } else if (action == EditDelete1) {
        // del() removes the selection if there is one, else the character after the cursor;
        // updateActions() enables the action only with a selection.
        if (t.line)
            t.line->del();
        else if (t.plain)
            t.plain->textCursor().removeSelectedText();
        else
            t.rich->textCursor().removeSelectedText();
    } else if (action == EditPaste1) {
        t.line ? t.line->paste() : t.plain ? t.plain->paste() : t.rich->paste();
    } else if (action == EditSelectAll1) {
        t.line ? t.line->selectAll() : t.plain ? t.plain->selectAll() : t.rich->selectAll();
    } else if (action == EditUndo1) {
        t.line ? t.line->undo() : t.plain ? t.plain->undo() : t.rich->undo();
    }
    // Brings the actions up to date after the command, whether or not the control sent a signal
    // for it.
    updateActions();
}

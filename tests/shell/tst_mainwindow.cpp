/*
 * Drives a real MainWindow and checks its panels, menus, hints, child windows and closing. Each
 * test gets a new window on a new session and database, while the application object and its
 * clipboard are shared by them all. A function ending in _data fills the table whose rows the
 * function of the same name runs through one by one. Focus, closing and hints settle in the event
 * loop, so they are waited for with the QTRY_ macros. Menus and boxes run loops of their own, so a
 * timer started beforehand acts on them from inside. Boxes are recorded by a fake, except in the
 * last test, which opens real ones.
 */
#include "engine/ResultSet.h"
#include "engine/Session.h"
#include "shell/MainWindow.h"
#include "shell/QtUiServices.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportDialog.h"
#include "workbench/ui/ProgressWindow.h"
#include "workbench/ui/QueryWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // init() and cleanup() run around every row of a table as well, not just around every test
    // function.
    void init();
    void cleanup();
    void layout();
    void oneQueryWindowAtMost();
    void exportOpensDialogs();
    void closeConfirmation_data();
    void closeConfirmation();
    void noConfirmationAfterFailedStart();
    void hintText_data();
    void hintText();
    void hintFollowsPointer();
    void editActionsFollowFocusedEditor_data();
    void editActionsFollowFocusedEditor();
    void deleteKeyReachesEditorWhenUnavailable();
    void windowCloseNeedsChild();
    void helpShowsText();
    void menusFromKeyboard_data();
    void menusFromKeyboard();
    void boxesAboveProgressWindow_data();
    void boxesAboveProgressWindow();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MemoryDatabase> m_db;
    FakeUiServices m_ui;
    // Holds plain pointers to m_ui, m_session and m_db, so those have to outlive the window made
    // from it.
    AppContext m_ctx;
    std::unique_ptr<MainWindow> m_window;
};

void TestMainWindow::init()
{
    // The directory comes first, as the session's settings file is placed in it, and the window
    // last, as it takes the finished context.
    m_dir = std::make_unique<QTemporaryDir>();
    m_session = std::make_unique<Session>(m_dir->filePath(QStringLiteral("engine.ini")));
    m_db = std::make_unique<MemoryDatabase>(m_session.get());
    // Drops the calls and answers of the test before. The object stays where it is, so &m_ui holds
    // for every test.
    m_ui = FakeUiServices();
    m_ctx = AppContext{};
    m_ctx.ui = &m_ui;
    m_ctx.session = m_session.get();
    m_ctx.db = m_db.get();
    m_ctx.programPath = m_dir->filePath(QStringLiteral("qtool"));
    m_window = std::make_unique<MainWindow>(m_ctx);
    m_window->show();
    // The tests send mouse and key events and look at focus, which need a window that is really on
    // the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMainWindow::cleanup()
{
    // The reverse of init(): the window goes while the session and database it points to still
    // exist, and the directory goes last, with the files in it.
    m_window.reset();
    m_db.reset();
    m_session.reset();
    m_dir.reset();
}

void TestMainWindow::layout()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("你公司名稱－＞系統"));
    // The state is a set of flags, so only the maximized bit is tested.
    QVERIFY(m_window->windowState() & Qt::WindowMaximized);
    QCOMPARE(m_window->mdiArea()->background().color(), QColor(0x74, 0x74, 0x74));
    QCOMPARE(m_window->maintenanceButton()->text(), QStringLiteral("維護(&M)"));
    QCOMPARE(m_window->helpButton()->text(), QStringLiteral("幫助(&H)"));
    const QStringList panels{m_window->panelText(0), m_window->panelText(1), m_window->panelText(2),
                             m_window->panelText(3), m_window->panelText(4), m_window->panelText(5)};
    // Panels 0, 2 and 4 are fixed labels, each followed by the panel for its value, which starts
    // empty.
    QCOMPARE(panels, (QStringList{"系   統  提  示", "", "用戶名稱", "", "當 前 窗 口", ""}));
    QVERIFY(m_window->hintHandlerInstalled());
}

void TestMainWindow::oneQueryWindowAtMost()
{
    QMdiArea* mdi = m_window->mdiArea();
    // The settings' database goes with the window: it prepares statements
    // for it without asking the connection.
    m_window->setDatabaseKind(DatabaseKind::PostgreSql);
    m_window->openQueryWindow();
    // A QPointer turns null when its object is deleted. That lets the wait after close() tell a
    // destroyed window from a hidden one.
    QPointer<QueryWindow> first = m_window->queryWindow();
    QVERIFY(first);
    QCOMPARE(first->databaseKind(), DatabaseKind::PostgreSql);
    m_window->activateWindow();
    // A widget gets the keyboard focus only in the active window, so this has to come before the
    // look at focusWidget().
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), first->editor());
    // The second call has to leave the first window in place: still one subwindow, and the same
    // object in it.
    m_window->openQueryWindow();
    QCOMPARE(mdi->subWindowList().size(), 1);
    QCOMPARE(m_window->queryWindow(), first.data());
    QVERIFY(mdi->subWindowList().constFirst()->windowState() & Qt::WindowMaximized);

    mdi->subWindowList().constFirst()->close();
    QTRY_VERIFY(!first);
    QVERIFY(!m_window->queryWindow());
    QTRY_COMPARE(mdi->subWindowList().size(), 0);

    m_window->openQueryWindow();
    QVERIFY(m_window->queryWindow());
    QVERIFY(m_window->queryWindow() != first.data());
    QCOMPARE(mdi->subWindowList().size(), 1);
}

// Every press of the query window's Export opens another dialog, not modal,
// on that window's result.
void TestMainWindow::exportOpensDialogs()
{
    // The result is set up under the same statement text that the editor gets below.
    m_db->addResult(QStringLiteral("select * from emp"),
                    {MemoryDatabase::col(QStringLiteral("name"), FieldType::String)}, {{QStringLiteral("王小明")}});
    m_window->openQueryWindow();
    QueryWindow* query = m_window->queryWindow();
    query->editor()->setPlainText(QStringLiteral("select * from emp"));
    query->runStatement();
    // The statement may finish only after runStatement() has returned, so Export is pressed once
    // the result is open and the window idle.
    QTRY_VERIFY(query->result().isActive() && query->activity() == QueryWindow::Activity::Idle);
    QTest::mouseClick(query->exportButton(), Qt::LeftButton);
    QTest::mouseClick(query->exportButton(), Qt::LeftButton);
    // Finds the dialogs through the main window, so they also have to be its children or further
    // descendants.
    const QList<ExportDialog*> dialogs = m_window->findChildren<ExportDialog*>();
    QCOMPARE(dialogs.size(), 2);
    for (ExportDialog* d : dialogs)
        QVERIFY(d->isVisible() && !d->isModal());
}

void TestMainWindow::closeConfirmation_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes closes") << true;
    QTest::newRow("No keeps everything") << false;
}

void TestMainWindow::closeConfirmation()
{
    QFETCH(bool, yes);
    m_window->openQueryWindow();
    QPointer<QueryWindow> query = m_window->queryWindow();
    m_ui.clear(); // whatever the query window said on opening
    // The answer has to be in place before exitApplication(), which asks within the call.
    m_ui.answerYesNo(yes);

    m_window->exitApplication();

    QCOMPARE(m_ui.calls.size(), 1);
    QCOMPARE(m_ui.calls[0].kind, FakeUiServices::Kind::Question);
    QCOMPARE(m_ui.calls[0].caption, QStringLiteral("QOVA"));
    QCOMPARE(m_ui.calls[0].text, MainWindow::closePrompt);
    // Yes hides the window and takes the hint handler away; No leaves both as they were.
    QCOMPARE(m_window->isVisible(), !yes);
    QCOMPARE(m_window->hintHandlerInstalled(), !yes);
    // The query window is not closed on its own either way.
    QVERIFY(query);
    // Yes ended the application's loop, which leaves every later modal loop
    // returning at once; a loop of its own clears that.
    if (yes) {
        // The timer fires as soon as exec() below runs its loop and ends it again. Without it
        // exec() would not return.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
}

void TestMainWindow::noConfirmationAfterFailedStart()
{
    // Set before close(), this lets the window close with no question at all, so the fake records
    // no call.
    m_window->setApplicationTerminated(true);
    m_window->close();
    QCOMPARE(m_ui.calls.size(), 0);
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::hintText_data()
{
    // The widget column is an object name; an empty one stands for no widget, which is passed on
    // as a null pointer.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("expected");
    QTest::newRow("status bar") << "statusBar"
                                << "Show Status";
    QTest::newRow("status bar panel") << "statusPanel3"
                                      << "Show Status";
    QTest::newRow("exit button") << "exitButton"
                                 << "退出考勤系統";
    QTest::newRow("close action button") << "closeWindowActionButton"
                                         << "關閉當前活動窗體";
    QTest::newRow("copy button") << "copyActionButton"
                                 << "Copy";
    QTest::newRow("action without hint") << "deleteActionButton"
                                         << "";
    QTest::newRow("empty client area") << "mdiArea"
                                       << "";
    QTest::newRow("outside the program") << ""
                                         << "";
}

void TestMainWindow::hintText()
{
    QFETCH(QString, widget);
    QFETCH(QString, expected);
    const QWidget* w = widget.isEmpty() ? nullptr : m_window->findChild<QWidget*>(widget);
    // A name that finds nothing has to fail here. Otherwise the rows that expect an empty hint
    // could pass on a null pointer.
    QVERIFY(widget.isEmpty() || w);
    QCOMPARE(MainWindow::hintPanelText(w), expected);
}

void TestMainWindow::hintFollowsPointer()
{
    // Long forms: after the first "|", taken twice on the way to the panel.
    QCOMPARE(MainWindow::longHint(QStringLiteral("a|b|c")), QStringLiteral("b|c"));
    QWidget* exitButton = m_window->exitButton();
    exitButton->setStatusTip(QStringLiteral("a|b|c"));
    // One part goes at each step: "a|b|c" becomes "b|c", then "c".
    QCOMPARE(MainWindow::hintPanelText(exitButton), QStringLiteral("c"));

    // The hook: the pointer moving over a widget sets panel 1.
    QTest::mouseMove(m_window->statusBar());
    QTRY_COMPARE(m_window->panelText(1), QStringLiteral("Show Status"));
    // The viewport covers the inside of the MDI area, so it is the widget the pointer is over. It
    // has no hint, and the earlier text has to go.
    QTest::mouseMove(m_window->mdiArea()->viewport());
    QTRY_COMPARE(m_window->panelText(1), QString());
    QCOMPARE(m_window->panelText(0), QStringLiteral("系   統  提  示"));
}

void TestMainWindow::editActionsFollowFocusedEditor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("typed"); // typed in, so undo is possible
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QList<bool>>("enabled"); // copy cut delete paste selectAll undo

    QTest::newRow("empty editor") << "" << false << false << "" << QList<bool>{0, 0, 0, 0, 0, 0};
    QTest::newRow("text, no selection") << "select 1" << false << false << "" << QList<bool>{0, 0, 0, 0, 1, 0};
    // The selection allows copy, cut and delete, and the text allows select all. Paste is off as
    // the clipboard is empty, and undo is off as setPlainText() clears the undo history.
    QTest::newRow("selection") << "select 1" << true << false << "" << QList<bool>{1, 1, 1, 0, 1, 0};
    QTest::newRow("clipboard has text") << "" << false << false << "x" << QList<bool>{0, 0, 0, 1, 0, 0};
    // Typed keys enter the undo history, unlike text put in by setPlainText(), so here the last
    // flag is on.
    QTest::newRow("after typing") << "ab" << false << true << "" << QList<bool>{0, 0, 0, 0, 1, 1};
}

void TestMainWindow::editActionsFollowFocusedEditor()
{
    QFETCH(QString, text);
    QFETCH(bool, select);
    QFETCH(bool, typed);
    QFETCH(QString, clipboard);
    QFETCH(QList<bool>, enabled);

    // Set in every row, to empty text as well, because the clipboard outlives the window and would
    // carry over from the row before.
    QApplication::clipboard()->setText(clipboard);
    auto* editor = new QPlainTextEdit;
    // The subwindow takes the editor over, and the MDI area the subwindow, so both go with the
    // main window and need no delete here.
    auto* sub = m_window->mdiArea()->addSubWindow(editor);
    sub->show();
    m_window->mdiArea()->setActiveSubWindow(sub);
    editor->setFocus();
    // The actions follow the focused widget, so the editor has to have the focus before its state
    // is changed and read.
    QTRY_COMPARE(QApplication::focusWidget(), editor);
    if (typed)
        QTest::keyClicks(editor, text);
    else
        editor->setPlainText(text);
    if (select)
        editor->selectAll();

    // The same order as the "enabled" column; the two lists are compared place by place.
    const QList<bool> actual{m_window->copyAction()->isEnabled(),      m_window->cutAction()->isEnabled(),
                             m_window->deleteAction()->isEnabled(),    m_window->pasteAction()->isEnabled(),
                             m_window->selectAllAction()->isEnabled(), m_window->undoAction()->isEnabled()};
    QCOMPARE(actual, enabled);

    // No edit control in focus: nothing is available.
    m_window->exitButton()->setFocusPolicy(Qt::StrongFocus);
    m_window->exitButton()->setFocus();
    QTRY_VERIFY(!m_window->selectAllAction()->isEnabled());
    QVERIFY(!m_window->pasteAction()->isEnabled());
}

void TestMainWindow::deleteKeyReachesEditorWhenUnavailable()
{
    // Leaves no text from an earlier test to paste.
    QApplication::clipboard()->clear();
    auto* editor = new QPlainTextEdit;
    auto* sub = m_window->mdiArea()->addSubWindow(editor);
    sub->show();
    m_window->mdiArea()->setActiveSubWindow(sub);
    editor->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), editor);
    editor->setPlainText(QStringLiteral("abc"));
    // textCursor() returns a copy, so moving it has no effect on the editor until setTextCursor()
    // hands it back.
    QTextCursor c = editor->textCursor();
    c.setPosition(1);
    editor->setTextCursor(c);
    QVERIFY(!m_window->deleteAction()->isEnabled());
    // A disabled action does not take its shortcut, so the key goes to the editor itself. With the
    // cursor at 1 it removes the "b" of "abc".
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->toPlainText(), QStringLiteral("ac"));

    // With a selection the action is there and deletes it.
    editor->selectAll();
    QVERIFY(m_window->deleteAction()->isEnabled());
    m_window->deleteAction()->trigger();
    QCOMPARE(editor->toPlainText(), QString());
}

void TestMainWindow::windowCloseNeedsChild()
{
    QVERIFY(!m_window->closeWindowAction()->isEnabled());
    m_window->openQueryWindow();
    QTRY_VERIFY(m_window->closeWindowAction()->isEnabled());
    QPointer<QueryWindow> query = m_window->queryWindow();
    m_window->closeWindowAction()->trigger();
    // Waits until the child is really deleted; the action turns off again after that, as no child
    // is left.
    QTRY_VERIFY(!query);
    QTRY_VERIFY(!m_window->closeWindowAction()->isEnabled());
    QVERIFY(m_window->isVisible());
    // Closing a child asks nothing. The question belongs to leaving the program.
    QCOMPARE(m_ui.questions().size(), 0);
}

void TestMainWindow::helpShowsText()
{
    m_window->helpTopicsAction()->trigger();
    QCOMPARE(m_ui.messages(), QStringList{MainWindow::helpText});
    m_window->aboutAction()->trigger();
    // The list keeps the calls in order: the help text is entry 0 and the about box entry 1.
    QCOMPARE(m_ui.calls.size(), 2);
    QCOMPARE(m_ui.calls[1].kind, FakeUiServices::Kind::About);
}

namespace {

// While a box or dialog opened by show() is up: its parent and whether it
// is kept on top. Closes it.
struct OpenedBox {
    // Stays false when show() returns without a dialog. A null parent alone would not tell that
    // from a dialog that has no parent.
    bool seen = false;
    QWidget* parent = nullptr;
    bool onTop = false;
};

// show() does not return while its dialog is up, so the timer has to run first. It ticks inside
// the dialog's own loop, notes what is asked about and rejects the dialog, which lets show()
// return.
OpenedBox whileOpen(const std::function<void()>& show)
{
    OpenedBox box;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before reject(), so that no later tick acts on another dialog.
        poll.stop();
        // Read before reject(), as the dialog may be gone once show() goes on.
        box = {true, dialog->parentWidget(), dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)};
        dialog->reject();
    });
    poll.start();
    show();
    return box;
}

} // namespace

void TestMainWindow::menusFromKeyboard_data()
{
    QTest::addColumn<QString>("opener");  // "M", "H": Alt+letter; "click": the mouse on 維護
    QTest::addColumn<QList<int>>("keys"); // pressed in the open menu, in order
    QTest::addColumn<QString>("menu");    // the menu open afterwards, "" for none
    QTest::addColumn<QString>("active");  // its highlighted item, "" for none

    using L = QList<int>;
    // Opened by the keyboard, a menu has its first item highlighted at once. The mouse row below
    // expects none.
    QTest::newRow("Alt+M") << "M" << L{} << "maintenanceMenu"
                           << "exportDataAction";
    QTest::newRow("Alt+H") << "H" << L{} << "helpMenu"
                           << "helpTopicsAction";
    QTest::newRow("the mouse highlights nothing") << "click" << L{} << "maintenanceMenu"
                                                  << "";
    QTest::newRow("Right") << "M" << L{Qt::Key_Right} << "helpMenu"
                           << "helpTopicsAction";
    // There are two menus in the row, so Left from the first comes round to the last, the same one
    // that Right reaches.
    QTest::newRow("Left, round the row") << "M" << L{Qt::Key_Left} << "helpMenu"
                                         << "helpTopicsAction";
    QTest::newRow("Right, round the row") << "H" << L{Qt::Key_Right} << "maintenanceMenu"
                                          << "exportDataAction";
    QTest::newRow("Down moves on") << "M" << L{Qt::Key_Down} << "maintenanceMenu"
                                   << "languageAction";
    // Enter closes the menu, so both names stay empty. The empty menu name also tells the test to
    // expect a query window.
    QTest::newRow("Enter runs the first item") << "M" << L{Qt::Key_Return} << ""
                                               << "";
}

void TestMainWindow::menusFromKeyboard()
{
    QFETCH(QString, opener);
    QFETCH(QList<int>, keys);
    QFETCH(QString, menu);
    QFETCH(QString, active);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    // A menu runs its own event loop; it is driven from a timer.
    bool done = false;
    QString shownMenu, shownActive;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        // Looked up anew at every tick, as a key may have changed the menu. In the "Right" row the
        // first tick sends the key to maintenanceMenu; the next finds helpMenu, notes its names
        // and closes it.
        QMenu* open = m_window->maintenanceMenu()->isVisible() ? m_window->maintenanceMenu()
            : m_window->helpMenu()->isVisible()                ? m_window->helpMenu()
                                                               : nullptr;
        if (!open)
            return;
        if (!keys.isEmpty()) {
            const int key = keys.takeFirst();
            // Enter closes the menu and no later tick would find one open, so done is set here,
            // before the key is sent.
            if (key == Qt::Key_Return)
                done = true;
            QTest::keyClick(open, Qt::Key(key));
            return;
        }
        shownMenu = open->objectName();
        shownActive = open->activeAction() ? open->activeAction()->objectName() : QString();
        done = true;
        // Stopped before Escape, so that nothing is read or sent again while the menu closes.
        poll.stop();
        QTest::keyClick(open, Qt::Key_Escape);
    });
    poll.start();
    if (opener == QLatin1String("click"))
        QTest::mouseClick(m_window->maintenanceButton(), Qt::LeftButton);
    else
        QTest::keyClick(m_window.get(), opener == QLatin1String("M") ? Qt::Key_M : Qt::Key_H, Qt::AltModifier);
    // Holds whether the call above returned only after the menu closed or left it still to be
    // driven by the timer.
    QTRY_VERIFY(done);
    poll.stop();
    QTRY_VERIFY(!m_window->maintenanceMenu()->isVisible() && !m_window->helpMenu()->isVisible());
    QCOMPARE(shownMenu, menu);
    QCOMPARE(shownActive, active);
    // Enter on 導出數據 opens the query window.
    QCOMPARE(m_window->queryWindow() != nullptr, menu.isEmpty());
}

void TestMainWindow::boxesAboveProgressWindow_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("progress"); // 0 none, 1 showing, 2 hidden by 取 消
    // Every kind of box is tried with the progress window showing. The two rows after the loop
    // take a message as the contrast, where the box must not be tied to that window.
    for (const char* box : {"message", "error", "question", "file", "about"})
        QTest::newRow(box) << box << 1;
    QTest::newRow("message, no progress window") << "message" << 0;
    QTest::newRow("message, progress window hidden") << "message" << 2;
}

// A box opened while the progress window, kept on top, shows is its child and
// kept on top as well: otherwise it opens beneath it.
void TestMainWindow::boxesAboveProgressWindow()
{
    QFETCH(QString, box);
    QFETCH(int, progress);
    // Stays null in the row without a progress window; the comparison of parents below allows for
    // that.
    ProgressWindow* window = nullptr;
    if (progress > 0) {
        window = &m_window->exports().showProgressWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (progress == 2)
            window->cancelButton()->click();
    }
    // The real boxes are needed here, as parent and flags are read from the dialog itself; m_ui
    // only records calls.
    QtUiServices ui(QStringLiteral("qtool"));
    const OpenedBox opened = whileOpen([&] {
        if (box == QLatin1String("message"))
            ui.showMessage(QStringLiteral("ExportSuccessfully"));
        else if (box == QLatin1String("error"))
            ui.showError(QStringLiteral("Range check error."));
        else if (box == QLatin1String("question"))
            ui.askYesNo(QStringLiteral("QOVA"), MainWindow::closePrompt);
        else if (box == QLatin1String("file"))
            ui.runFileDialog(FileDialogRequest{});
        else
            ui.showAbout(QStringLiteral("qtool"), QStringLiteral("1"));
    });
    // Comes first, since a box that never opened has a null parent and no flag, and would pass the
    // rows that expect just that.
    QVERIFY(opened.seen);
    // Only a progress window that shows counts. Hidden, it must not be the parent, and the box is
    // not kept on top either.
    const bool above = progress == 1;
    if (above)
        QCOMPARE(opened.parent, window);
    else
        QVERIFY(!window || opened.parent != window);
    QCOMPARE(opened.onTop, above);
    m_window->exports().closeProgressWindow();
}

// Makes the application object and runs the slots. The class is declared in a .cpp file, so its
// moc output has to be included below it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

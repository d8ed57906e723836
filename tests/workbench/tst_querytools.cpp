/*
 * Drives the query window as an operator would, with keys, clicks and menu actions, and checks the
 * grid, clipboard, history, messages and dialogs. Fixture supplies canned results by statement
 * text and a temporary history file; a test opens the window, runs a statement, acts on it and
 * compares. Copying, fetching and sorting are activities that go on after the call that starts
 * them, so tests look at activity() first and then let the event loop run. Modal dialogs block
 * their caller, so whenModal() must be set up before the action that opens one. The clipboard and
 * default locale are shared by the whole process.
 */
#include "engine/Query.h"
#include "engine/Session.h"
#include "shell/MainWindow.h"
#include "shell/QtUiServices.h"
#include "shell/ReadableFileDialog.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"
#include "support/QueryWindowFixture.h"
#include "support/TestFiles.h"
#include "workbench/GridCopy.h"
#include "workbench/QueryHistory.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/FindBar.h"
#include "workbench/ui/GridCopyJob.h"
#include "workbench/ui/HistoryDialog.h"
#include "workbench/ui/QueryWindow.h"
#include "workbench/ui/QueryWindowTools.h"
#include "workbench/ui/ResultCellDelegate.h"
#include "workbench/ui/SqlHighlighter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace {

using T = FieldType;

// A query window over an in-memory database, its history in a temporary
// folder.
struct Fixture : MemoryWindowFixture {
    // The history path goes into the context before the window is opened. Results are looked up by
    // the statement's text, so a test that runs another statement adds its own result or error
    // first.
    Fixture()
    {
        ctx.historyPath = dir.filePath("data/qtool/history.sqlite3");
        db.setTableNames({{"dbo", "Emp"}});
        // The rows hold the awkward cases for copying: an empty name, a NULL id as a null
        // QVariant, and a name with a tab inside that needs quoting.
        db.addResult("select * from emp",
                     {MemoryDatabase::col("id", T::Integer), MemoryDatabase::col("name", T::String)},
                     {{1, QStringLiteral("王小明")}, {2, QString()}, {QVariant(), QStringLiteral("李\t大同")}});
        db.addResult("select 1", {MemoryDatabase::col("x", T::Integer)}, {{1}});
        // Two rows share the value 9 and their texts tell them apart, so a sort that swaps equal
        // values shows. NULL and 100 test that numbers are ordered by value.
        db.addResult("select * from nums", {MemoryDatabase::col("n", T::Integer), MemoryDatabase::col("t", T::String)},
                     {{10, "b"}, {9, "first 9"}, {QVariant(), "c"}, {100, ""}, {9, "second 9"}});
    }

    QueryWindow* open()
    {
        MemoryWindowFixture::open(QSize(900, 600));
        // Without objects.ini beside the program: said once, not our concern.
        ui.clear();
        return window;
    }

    // Rows of (n, "名n"): enough cells for a copy in steps, all fetched by
    // the statement's first block.
    static constexpr int kLargeRows = 30000;
    // Row n holds n and "名n", so a test can work out the expected text of a row from its number
    // alone. The count can be raised to leave rows for a second block.
    void addLargeResult(int count = kLargeRows)
    {
        QList<QVariantList> rows;
        rows.reserve(count);
        for (int n = 0; n < count; ++n)
            rows.append({n, QStringLiteral("名%1").arg(n)});
        db.addResult("select * from large",
                     {MemoryDatabase::col("n", T::Integer), MemoryDatabase::col("name", T::String)}, rows);
    }

    // Runs the large result and presses Ctrl+A and the copy key on the grid.
    void startLargeCopy(Qt::KeyboardModifiers copyKey = Qt::ControlModifier)
    {
        addLargeResult();
        // The block is larger than the result, so all rows are in the grid before Ctrl+A selects
        // them and no later fetch mixes with the copy.
        window->setBlockRows(kLargeRows + 1);
        run("select * from large");
        // A failed check returns from this helper only. Callers look at activity() themselves
        // right after the call and stop there.
        QCOMPARE(window->gridModel().rowCount(), kLargeRows);
        window->grid()->setFocus();
        QTest::keyClick(window->grid(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window->grid(), Qt::Key_C, copyKey);
    }

    QStringList historyTexts() const
    {
        QStringList out;
        for (const QueryHistory::Entry& e : QueryHistory(ctx.historyPath).entries())
            out << e.text;
        return out;
    }
};

// Both corners are inside the block: 0, 0, 1, 1 selects four cells. The selection is replaced
// first and the current cell moved afterwards with NoUpdate, as a plain setCurrentIndex() on the
// view would change the selection again.
void selectBlock(QTableView* grid, int top, int left, int bottom, int right)
{
    QAbstractItemModel* m = grid->model();
    grid->selectionModel()->select(QItemSelection(m->index(top, left), m->index(bottom, right)),
                                   QItemSelectionModel::ClearAndSelect);
    grid->selectionModel()->setCurrentIndex(m->index(top, left), QItemSelectionModel::NoUpdate);
}

QString clipboardText()
{
    return QApplication::clipboard()->text();
}

// Runs fn once the next modal dialog shows.
void whenModal(std::function<void(QWidget*)> fn)
{
    // The timer fires once an event loop runs, which is the dialog's own loop when the caller
    // blocks in it. Call this before the action that opens the dialog. fn must close the dialog,
    // or the blocked call does not return.
    QTimer::singleShot(0, qApp, [fn] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        fn(QApplication::activeModalWidget());
    });
}

// A menu text can carry its key after a tab: "複製\tCtrl+C" gives "複製".
QString captionOf(const QAction* a)
{
    return a->text().section(QLatin1Char('\t'), 0, 0);
}

} // namespace

class TestQueryTools : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test and each data row. The clipboard outlives the windows, so
    // without it a text left by the row before could satisfy a check.
    void init() { QApplication::clipboard()->clear(); }
    void copyKeys_data();
    void copyKeys();
    void gridMenu();
    void largeCopyInSteps_data();
    void largeCopyInSteps();
    void stoppedCopyLeavesClipboard_data();
    void stoppedCopyLeavesClipboard();
    void nothingReplacesRowsBeingCopied();
    void copyFollowsGridFetch();
    void editToolBarActsOnGrid();
    void keys_data();
    void keys();
    void find_data();
    void find();
    void historyKeepsRunsAndClose();
    void historyPutsTextBack();
    void historyRefusesTooLongLine();
    void historyTypingFilters_data();
    void historyTypingFilters();
    // A history failure is reported once in a run of the program, so this has to be the first test
    // here whose history cannot be written.
    void brokenHistoryReportedOnce();
    void refusalDetail_data();
    void refusalDetail();
    void errorPlaceMovesCursor_data();
    void errorPlaceMovesCursor();
    void nullAndNumbers();
    void highlighter_data();
    void highlighter();
    void accessibleNames();
    void headerSorts_data();
    void headerSorts();
    void sortsTypedValues_data();
    void sortsTypedValues();
    void stopDuringSortKeepsOrder();
    void nothingStartsWhileSorting();
    void fileDialogTimes();
    void boxesAreDialogs();
    void errorBoxShowsDetail();
};

void TestQueryTools::copyKeys_data()
{
    // An empty list has no corners to read, so the test takes it as the case for the Ctrl+A key.
    QTest::addColumn<QList<int>>("block"); // top, left, bottom, right; empty: Ctrl+A
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");

    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    // Rows end in a newline, the last one too. Row 2 has an empty name, so its line is "2", a tab
    // and nothing after it.
    QTest::newRow("block") << QList<int>{0, 0, 1, 1} << ctrl << QStringLiteral("1\t王小明\n2\t\n");
    QTest::newRow("block with names") << QList<int>{0, 1, 0, 1} << ctrlShift << QStringLiteral("name\n王小明\n");
    // NULL and the empty text both copy as nothing; a tab is quoted.
    QTest::newRow("Ctrl+A, everything") << QList<int>{} << ctrl << QStringLiteral("1\t王小明\n2\t\n\t\"李\t大同\"\n");
}

void TestQueryTools::copyKeys()
{
    QFETCH(QList<int>, block);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    Fixture f;
    QueryWindow* w = f.open();
    // Key events go by focus, and a window that is not yet active cannot give its grid the focus.
    QVERIFY(QTest::qWaitForWindowActive(w));
    f.run("select * from emp");
    w->grid()->setFocus();
    if (block.isEmpty())
        QTest::keyClick(w->grid(), Qt::Key_A, Qt::ControlModifier);
    else
        selectBlock(w->grid(), block[0], block[1], block[2], block[3]);
    QTest::keyClick(w->grid(), Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clipboardText(), text);
    // The copy offers two forms at once: tab-separated text and an HTML table.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data->hasHtml());
    QVERIFY(data->html().contains(QStringLiteral("<td>王小明</td>")));
    QVERIFY(w->statusBar()->currentMessage().startsWith(QStringLiteral("已複製")));
}

void TestQueryTools::gridMenu()
{
    Fixture f;
    QueryWindow* w = f.open();
    f.run("select * from emp");
    QMenu* menu = w->tools()->gridMenu();
    QStringList captions;
    // Separators are left out so that the comparison is about the captions and their order.
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            captions << captionOf(a);
    QCOMPARE(captions, (QStringList{"複製", "含欄名複製", "全選", "尋找…"}));

    // 全選 then 含欄名複製 through the menu's actions.
    menu->actions().at(2)->trigger();
    // These positions count separators, unlike the list of captions above: a separator added
    // before 全選 would move them while that comparison still passed.
    menu->actions().at(1)->trigger();
    QCOMPARE(clipboardText(), QStringLiteral("id\tname\n1\t王小明\n2\t\n\t\"李\t大同\"\n"));
}

void TestQueryTools::largeCopyInSteps_data()
{
    QTest::addColumn<bool>("withHeaders");
    QTest::newRow("Ctrl+C") << false;
    QTest::newRow("Ctrl+Shift+C, with the names") << true;
}

void TestQueryTools::largeCopyInSteps()
{
    QFETCH(bool, withHeaders);
    Fixture f;
    QueryWindow* w = f.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    f.startLargeCopy(withHeaders ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    // Under way, not done inside the key press: progress and 停止 show, the
    // clipboard waits for the last row.
    QCOMPARE(w->activity(), QueryWindow::Activity::Copying);
    QVERIFY(w->stopButton()->isVisible());
    QVERIFY(w->busyLabel()->isVisible());
    QVERIFY(w->busyLabel()->text().startsWith(QStringLiteral("複製中")));
    QVERIFY(clipboardText().isEmpty());

    // The copy goes on in steps from the event loop, which this wait keeps running. The long limit
    // leaves room for 30,000 rows on a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(w->activity(), QueryWindow::Activity::Idle, 20000);
    // Built here without the program's own copy code. Both %1 take the same number, so row 7 gives
    // "7", a tab, "名7" and a newline.
    QString expected = withHeaders ? QStringLiteral("n\tname\n") : QString();
    for (int n = 0; n < Fixture::kLargeRows; ++n)
        expected += QStringLiteral("%1\t名%1\n").arg(n);
    QCOMPARE(clipboardText(), expected);
    // 60,000 cells: under the HTML table's limit.
    QVERIFY(QApplication::clipboard()->mimeData()->html().contains(QStringLiteral("<td>名29999</td>")));
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("已複製 30,000 列 2 欄"));
    // The controls that showed the work must go with it; a stop button left visible would offer to
    // stop nothing.
    QVERIFY(!w->stopButton()->isVisible());
    QVERIFY(!w->busyLabel()->isVisible());
}

void TestQueryTools::stoppedCopyLeavesClipboard_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Esc") << false;
    QTest::newRow("停止") << true;
}

void TestQueryTools::stoppedCopyLeavesClipboard()
{
    QFETCH(bool, byButton);
    Fixture f;
    QueryWindow* w = f.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // A known text is put there first. With an empty clipboard, a stopped copy that cleared it
    // could not be told from one that left it alone.
    QApplication::clipboard()->setText(QStringLiteral("已在剪貼簿"));
    f.startLargeCopy();
    QCOMPARE(w->activity(), QueryWindow::Activity::Copying);
    // Stopped after its first step, in the middle of the rows.
    auto* job = w->findChild<GridCopyJob*>();
    QVERIFY(job);
    // -1 means that no progress has been seen; the job reports the number of rows done, which is
    // never negative.
    int stoppedAt = -1;
    // Only the first report presses the key or button. The stop is thus asked for from within the
    // job's own signal, and later reports must not ask again.
    connect(job, &GridCopyJob::progressed, w, [&](int done, int) {
        if (stoppedAt >= 0)
            return;
        stoppedAt = done;
        if (byButton)
            QTest::mouseClick(w->stopButton(), Qt::LeftButton);
        else
            QTest::keyClick(w->grid(), Qt::Key_Escape);
    });
    QTRY_VERIFY(stoppedAt >= 0);
    // Above 0 and below 30,000: some rows were done and some were not, so this was a stop in the
    // middle and not before the start or after the end.
    QVERIFY(stoppedAt > 0 && stoppedAt < Fixture::kLargeRows);
    // Compared without waiting, because the stop has to take effect within the key press or click.
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("已停止複製，剪貼簿沒有改變"));
    QVERIFY(!w->stopButton()->isVisible());
    // No step left to finish it later.
    QTest::qWait(100);
    QCOMPARE(clipboardText(), QStringLiteral("已在剪貼簿"));
    // A stopped copy frees the window for the next statement.
    QVERIFY(w->executeButton()->isEnabled());
}

void TestQueryTools::nothingReplacesRowsBeingCopied()
{
    Fixture f;
    QueryWindow* w = f.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QSignalSpy exportAsked(w, &QueryWindow::exportRequested);
    f.startLargeCopy();
    // Counted after the large select, so the comparisons below show statements added during the
    // copy and nothing from before.
    const qsizetype ran = f.db.executed().size();
    QCOMPARE(w->activity(), QueryWindow::Activity::Copying);
    QVERIFY(!w->executeButton()->isEnabled());
    QVERIFY(!w->exportButton()->isEnabled());
    QVERIFY(!w->loadSqlButton()->isEnabled());

    // F5, Ctrl+Enter, the command itself, a table from the tree, an export,
    // a sort: none starts while the copy reads the rows.
    w->editor()->setPlainText("select 1");
    QTest::keyClick(w->editor(), Qt::Key_F5);
    QTest::keyClick(w->editor(), Qt::Key_Return, Qt::ControlModifier);
    // Called directly as well, since a disabled button guards the click only; the command has to
    // refuse by itself.
    w->runStatement();
    w->requestExport();
    // Emitting the header's signal stands for a click on the first column.
    w->grid()->horizontalHeader()->sectionClicked(0);
    QCOMPARE(f.db.executed().size(), ran);
    QCOMPARE(exportAsked.size(), 0);
    // -1 is the unsorted state, with the rows in the database's order.
    QCOMPARE(w->gridModel().sortColumn(), -1);
    QCOMPARE(w->activity(), QueryWindow::Activity::Copying);

    QTRY_COMPARE_WITH_TIMEOUT(w->activity(), QueryWindow::Activity::Idle, 20000);
    // The editor's text was changed while the copy ran; the clipboard still holds the rows that
    // were selected.
    QVERIFY(clipboardText().startsWith(QStringLiteral("0\t名0\n1\t名1\n")));
    // Once it is done, the statement runs.
    f.run("select 1");
    // Exactly one more: the refused attempts were dropped and not queued to run after the copy.
    QCOMPARE(f.db.executed().size(), ran + 1);
    QCOMPARE(w->gridModel().rowCount(), 1);
}

void TestQueryTools::copyFollowsGridFetch()
{
    Fixture f;
    QueryWindow* w = f.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // 30,500 rows with a block of 30,000 leave 500 for the grid's next fetch.
    f.addLargeResult(Fixture::kLargeRows + 500);
    // The first block shows kLargeRows rows; the grid's next fetch waits.
    std::binary_semaphore fetchMayGo{0};
    // Says that fetches need not wait any longer. It is atomic because the test sets it while the
    // thread that fetches reads it.
    std::atomic<bool> released = false;
    // The first call brings the block shown at once and passes. From the second on, the fetch is
    // held, which keeps the window in Fetching for as long as the test needs.
    f.db.setBeforeFetch([&](int call) {
        if (call >= 2 && !released)
            fetchMayGo.acquire();
    });
    // If a check fails early, this lets the held fetch go, so the fixture can be torn down. The
    // exchange keeps it from releasing a second time after the normal path, as a binary semaphore
    // holds one at most.
    const auto release = qScopeGuard([&] {
        if (!released.exchange(true))
            fetchMayGo.release();
    });
    w->setBlockRows(Fixture::kLargeRows);
    f.run("select * from large");
    w->grid()->setFocus();
    QTest::keyClick(w->grid(), Qt::Key_A, Qt::ControlModifier);
    // This is the call a view makes when it is scrolled to its end. Made after Ctrl+A, it brings
    // rows that are not part of the selection.
    w->gridModel().fetchMore({});
    QCOMPARE(w->activity(), QueryWindow::Activity::Fetching);

    QTest::keyClick(w->grid(), Qt::Key_C, Qt::ControlModifier);
    // The copy key neither breaks off the fetch nor starts beside it. The request waits, and the
    // clipboard stays empty until the fetch is over.
    QCOMPARE(w->activity(), QueryWindow::Activity::Fetching);
    QVERIFY(clipboardText().isEmpty());
    // The flag is set before the semaphore is released. The other way round, a further fetch could
    // still see false and wait for a release that does not come.
    released = true;
    fetchMayGo.release();
    QTRY_VERIFY_WITH_TIMEOUT(!clipboardText().isEmpty(), 20000);
    QTRY_COMPARE(w->activity(), QueryWindow::Activity::Idle);
    // The rows selected when the copy was asked for, not those that came
    // after.
    QVERIFY(w->gridModel().rowCount() > Fixture::kLargeRows);
    // One newline a row and no line of names: 30,000, although the grid holds more rows by now.
    QCOMPARE(clipboardText().count(QLatin1Char('\n')), Fixture::kLargeRows);
    QVERIFY(clipboardText().endsWith(QStringLiteral("%1\t名%1\n").arg(Fixture::kLargeRows - 1)));
}

void TestQueryTools::editToolBarActsOnGrid()
{
    Fixture f;
    // The main window has its own copy and select-all actions; the tests above use the grid's keys
    // and menu.
    MainWindow main(f.ctx);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.openQueryWindow();
    QueryWindow* w = main.queryWindow();
    w->editor()->setPlainText("select * from emp");
    w->runStatement();
    QTRY_COMPARE(w->activity(), QueryWindow::Activity::Idle);
    w->grid()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w->grid());
    QVERIFY(main.selectAllAction()->isEnabled());
    // Nothing is selected yet, so there is nothing to copy, while selecting all is already
    // possible. The actions follow the selection of the focused grid.
    QVERIFY(!main.copyAction()->isEnabled());
    selectBlock(w->grid(), 1, 0, 1, 0);
    QVERIFY(main.copyAction()->isEnabled());
    // Triggering an action leaves the focus where it is, so the grid is still the widget acted on.
    main.copyAction()->trigger();
    QCOMPARE(clipboardText(), QStringLiteral("2\n"));
    main.selectAllAction()->trigger();
    main.copyAction()->trigger();
    // Three rows give three newlines. The clipboard held one line before, so the count also shows
    // that the second copy replaced it.
    QCOMPARE(clipboardText().count(QLatin1Char('\n')), 3);
    // The application-wide Ctrl+C and the grid's own give one copy, not an
    // ambiguous key.
    QApplication::clipboard()->clear();
    selectBlock(w->grid(), 0, 1, 0, 1);
    QTest::keyClick(w->grid(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardText(), QStringLiteral("王小明\n"));
}

void TestQueryTools::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("Ctrl+Return runs") << int(Qt::Key_Return) << int(Qt::ControlModifier) << "runs";
    // Qt has two keys for this: Key_Return on the main block and Key_Enter on the keypad, which
    // also sends the keypad modifier. A shortcut set for one does not answer to the other.
    QTest::newRow("Ctrl+Enter (keypad) runs")
        << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << "runs";
    QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << int(Qt::ControlModifier) << "save dialog";
    QTest::newRow("Ctrl+O loads") << int(Qt::Key_O) << int(Qt::ControlModifier) << "open dialog";
    QTest::newRow("Ctrl+F finds") << int(Qt::Key_F) << int(Qt::ControlModifier) << "find bar";
    QTest::newRow("Ctrl+H shows the history") << int(Qt::Key_H) << int(Qt::ControlModifier) << "history";
}

void TestQueryTools::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    Fixture f;
    QueryWindow* w = f.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->editor()->setPlainText("select * from emp");
    w->editor()->setFocus();
    bool historyShown = false;
    // Set up for this row alone. In the others no dialog is expected, and the timer's wait for one
    // would fail.
    if (outcome == "history")
        whenModal([&](QWidget* modal) {
            // The cast gives null for another kind of dialog, so a wrong one leaves the flag
            // false. Closing it either way lets the blocked key press return.
            historyShown = qobject_cast<HistoryDialog*>(modal) != nullptr;
            modal->close();
        });
    QTest::keyClick(w->editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    f.settle();

    // The result becomes active by running the statement, so the other keys must leave it
    // inactive.
    QCOMPARE(w->result().isActive(), outcome == "runs");
    // The key is the window's: the editor's text is unchanged.
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("select * from emp"));
    // The fake services record the request for a file instead of showing a dialog, so nothing
    // blocks here.
    const QList<FileDialogRequest> requests = f.ui.fileRequests();
    if (outcome == "save dialog" || outcome == "open dialog") {
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().mode,
                 outcome == "save dialog" ? FileDialogRequest::Mode::Save : FileDialogRequest::Mode::Open);
    } else {
        // This covers the other keys: none of them may ask for a file.
        QVERIFY(requests.isEmpty());
    }
    QCOMPARE(w->tools()->findBar()->isVisible(), outcome == "find bar");
    if (outcome == "find bar")
        QCOMPARE(QApplication::focusWidget(), w->tools()->findBar()->textEdit());
    QCOMPARE(historyShown, outcome == "history");
}

void TestQueryTools::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps"); // "n" next, "p" previous
    // One row number for each step. 王 and 大 stand in one name each, and the digit 2 in one id, so
    // a search that wraps comes back to the same row.
    QTest::addColumn<QList<int>>("rows");   // the current row after each, -1: not found
    QTest::addColumn<QString>("status");

    QTest::newRow("next, wraps to the top")
        << QStringLiteral("王") << QStringList{"n", "n"} << QList<int>{0, 0} << QString();
    QTest::newRow("next over rows") << QStringLiteral("大") << QStringList{"n"} << QList<int>{2} << QString();
    QTest::newRow("digits in the id column")
        << QStringLiteral("2") << QStringList{"n", "p"} << QList<int>{1, 1} << QString();
    // With nothing above the first row to find, the search goes round from the end and arrives at
    // row 0 again.
    QTest::newRow("previous from the top wraps")
        << QStringLiteral("王") << QStringList{"p"} << QList<int>{0} << QString();
    QTest::newRow("not found") << QStringLiteral("zzz") << QStringList{"n"} << QList<int>{-1}
                               << QStringLiteral("找不到「zzz」");
}

void TestQueryTools::find()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, rows);
    QFETCH(QString, status);
    Fixture f;
    QueryWindow* w = f.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    f.run("select * from emp");
    FindBar* bar = w->tools()->findBar();
    bar->activate();
    bar->textEdit()->setText(text);
    for (int i = 0; i < steps.size(); ++i) {
        // Taken before the key press, so a search without a match can be shown to leave the
        // current cell where it was.
        const QModelIndex before = w->grid()->currentIndex();
        // Enter finds the next, Shift+Enter the previous.
        QTest::keyClick(bar->textEdit(), Qt::Key_Return, steps.at(i) == "p" ? Qt::ShiftModifier : Qt::NoModifier);
        if (rows.at(i) < 0) {
            QCOMPARE(w->grid()->currentIndex(), before);
        } else {
            QCOMPARE(w->grid()->currentIndex().row(), rows.at(i));
            // The row alone would not show the column; the current cell itself must hold the text.
            QVERIFY(w->grid()->currentIndex().data().toString().contains(text));
        }
    }
    if (!status.isEmpty())
        QCOMPARE(bar->statusLabel()->text(), status);
    // Esc gives the grid back its focus.
    QTest::keyClick(bar->textEdit(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

void TestQueryTools::historyKeepsRunsAndClose()
{
    Fixture f;
    // The statement passes the window's own check and fails in the database, unlike the refused
    // one below, which does not get that far.
    f.db.addError("select nothing", EngineError(QStringLiteral("near \"nothing\": syntax error")));
    QueryWindow* w = f.open();
    f.run("select * from emp");
    f.run("selec 1 -- refused, never run");
    f.run("select nothing");
    f.run("select 1");
    // Drops the messages of the refusal and the error, so the last check sees only what closing
    // the window brings.
    f.ui.clear();
    // Typed after the last run, then the window closes.
    w->editor()->setPlainText("select * from\nemp where");
    // Deleting the window is what writes the Closed entry, so the history is read after it.
    delete w;

    const QList<QueryHistory::Entry> entries = QueryHistory(f.ctx.historyPath).entries();
    // Five texts and four entries: the refused statement is not kept, the failed one is.
    QCOMPARE(entries.size(), 4);
    // The editor separates lines with a single newline; the kept text has CRLF.
    QCOMPARE(entries.at(0).text, QStringLiteral("select * from\r\nemp where"));
    QCOMPARE(entries.at(0).outcome, QueryHistory::Entry::Outcome::Closed);
    QCOMPARE(entries.at(1).text, QStringLiteral("select 1"));
    QCOMPARE(entries.at(1).outcomeText(), QStringLiteral("1 筆"));
    QCOMPARE(entries.at(2).outcome, QueryHistory::Entry::Outcome::Error);
    QVERIFY2(entries.at(2).message.contains("syntax error"), qPrintable(entries.at(2).message));
    QCOMPARE(entries.at(3).text, QStringLiteral("select * from emp"));
    QCOMPARE(entries.at(3).rows, 3);
    QVERIFY(f.ui.errors().isEmpty());
}

void TestQueryTools::historyPutsTextBack()
{
    Fixture f;
    QueryWindow* w = f.open();
    f.run("select * from emp");
    f.run("select 1");
    w->editor()->setPlainText("work in progress");
    whenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<HistoryDialog*>(modal);
        QVERIFY(dialog);
        // The two statements that ran. The unfinished text in the editor is not in the list, as it
        // was neither run nor closed with.
        QCOMPARE(dialog->list()->topLevelItemCount(), 2);
        // The filter leaves one entry; Enter takes it.
        QTest::keyClicks(dialog->filterEdit(), "EMP");
        // Typed in capitals, the filter finds the lower-case text, and the preview moves to the
        // entry left.
        QCOMPARE(dialog->preview()->toPlainText(), QStringLiteral("select * from emp"));
        dialog->accept();
    });
    // The click blocks until the dialog is closed, so the text is back in the editor when it
    // returns.
    QTest::mouseClick(w->tools()->historyButton(), Qt::LeftButton);
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("select * from emp"));
    // As typing would: undone in one step.
    w->editor()->undo();
    // Putting the text back has to be an edit: setPlainText() would clear the undo history, and
    // the text being worked on would be lost.
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("work in progress"));
}

// A kept text with a line too long for the editor is neither shown in the
// preview nor put back: a box says why, the editor is as it was.
void TestQueryTools::historyRefusesTooLongLine()
{
    Fixture f;
    QueryHistory::Entry entry;
    entry.when = QDateTime::currentDateTime();
    // The quoted literal has 600,000 letters. With "select '" before it, 8 characters, and the
    // closing quote, the line is 600,009 long, over the editor's 500,000.
    entry.text = QStringLiteral("select '") + QString(600'000, QLatin1Char('x')) + QStringLiteral("'");
    // An empty answer means the entry was stored. The limit belongs to the editor, not to the
    // history.
    QVERIFY(!QueryHistory(f.ctx.historyPath).tryAdd(entry));
    QueryWindow* w = f.open();
    w->editor()->setPlainText("work in progress");
    // Carried out of the dialog and compared later: a failing comparison inside the callback would
    // return before accept() and leave the dialog open.
    QString preview;
    whenModal([&preview](QWidget* modal) {
        auto* dialog = qobject_cast<HistoryDialog*>(modal);
        QVERIFY(dialog);
        preview = dialog->preview()->toPlainText();
        dialog->accept();
    });
    QTest::mouseClick(w->tools()->historyButton(), Qt::LeftButton);
    // The system locale formats the numbers, so the expected text has the same group separators as
    // the message on the machine running the test.
    const QString tooLong = QStringLiteral("第 1 行有 %1 個字元，編輯器一行最多 %2 個字元")
                                .arg(QLocale::system().toString(600'009), QLocale::system().toString(500'000));
    // Preview and message box share the reason and differ in their ending and introduction.
    QCOMPARE(preview, tooLong + QStringLiteral("，不能顯示。"));
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("work in progress"));
    QCOMPARE(f.ui.messages(), QStringList{QStringLiteral("沒有放回編輯器：") + tooLong + QStringLiteral("。")});
}

void TestQueryTools::historyTypingFilters_data()
{
    QTest::addColumn<bool>("clickList"); // the operator clicked into the list first
    QTest::addColumn<QString>("typed");
    // With no match there is no current entry for Enter to take, and the dialog stays open.
    QTest::addColumn<QString>("chosen"); // empty: Enter takes nothing
    QTest::newRow("typed at once") << false << "dept"
                                   << "select * from dept";
    // The newest match, not the entry that was current before.
    QTest::newRow("first of several matches") << false << "emp"
                                              << "select name from emp";
    QTest::newRow("typed in the list") << true << "dept"
                                       << "select * from dept";
    QTest::newRow("no match") << false << "nowhere"
                              << "";
}

void TestQueryTools::historyTypingFilters()
{
    QFETCH(bool, clickList);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    // All entries have the same time, so their order comes from the list passed in and not from
    // sorting by time.
    const auto entry = [](const QString& text) {
        QueryHistory::Entry e;
        e.when = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
        e.text = text;
        return e;
    };
    // Newest first; "select 1" is current when the window opens.
    HistoryDialog dialog(
        {entry("select 1"), entry("select name from emp"), entry("select * from dept"), entry("select * from emp")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    if (clickList) {
        QTreeWidget* list = dialog.list();
        // The item's rectangle is in the viewport's coordinates, so the click is sent there. Item
        // 3 is "select * from emp", which the typed filter must then leave.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(3)).center());
        QCOMPARE(QApplication::focusWidget(), list);
    }
    // Typed to whatever has the focus. With the list focused, the letters still have to arrive in
    // the filter, the first one included.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(dialog.filterEdit()->text(), typed);
    // The focus is asked for again, because typing may have moved it from the list to the filter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (chosen.isEmpty()) {
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.chosenText(), QString());
        return;
    }
    // Enter closed the dialog as accepted, with the first entry that passed the filter: "emp"
    // matches two texts and the newer is taken.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosenText(), chosen);
}

void TestQueryTools::brokenHistoryReportedOnce()
{
    Fixture f;
    // A file where the history's folder should be.
    QVERIFY(TestFiles::writeFile(f.dir.filePath("blocked")));
    // The parent of the history file is now a plain file, so the folder cannot be made. The path
    // has to be set before the window is opened.
    f.ctx.historyPath = f.dir.filePath("blocked/history.sqlite3");
    QueryWindow* w = f.open();
    f.run("select * from emp");
    // A history that cannot be written does not stop the statement or hide its result.
    QVERIFY(w->result().isActive());
    f.run("select 1");
    QVERIFY(w->result().isActive());
    QTRY_COMPARE(f.ui.errors().size(), 1);
    // Gives a second report time to arrive. Without the wait, the count could be 1 merely because
    // the second run's report was still on its way.
    QTest::qWait(20);
    QCOMPARE(f.ui.errors().size(), 1);
    QVERIFY2(f.ui.errors().first().contains("blocked"), qPrintable(f.ui.errors().first()));
}

void TestQueryTools::refusalDetail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    QTest::newRow("no select") << QStringLiteral("update emp set id = 1") << QStringLiteral("語句中沒有 select");
    // The reason names the line within the statement, counted from 1.
    QTest::newRow("dashes on line 2") << QStringLiteral("select *\nfrom emp -- all")
                                      << QStringLiteral("第 2 行有 \"--\"（不可含註解）");
}

void TestQueryTools::refusalDetail()
{
    QFETCH(QString, text);
    QFETCH(QString, detail);
    Fixture f;
    f.open();
    f.run(text);
    // One box only. Its main text is the same for both rows and the detail carries the reason.
    QCOMPARE(f.ui.calls.size(), 1);
    QCOMPARE(f.ui.calls.first().text, QStringLiteral(" 只能執行查詢語句 ! "));
    QCOMPARE(f.ui.calls.first().detail, detail);
}

void TestQueryTools::errorPlaceMovesCursor_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("selectFrom"); // -1: no selection
    QTest::addColumn<QString>("statement");
    // Counted from 1 in the statement as sent, where a line ends in CRLF. In the first row "select
    // *" takes 1 to 8, the line end 9 and 10, and "frm" starts at 11. 0 means the database gave no
    // place.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("place");
    // Counted from 0 in the editor, where a line end is one character. Position 11 of the first
    // row becomes 9. In the second row, 11 is offset 10 in the selection, which starts at 9,
    // giving 19.
    QTest::addColumn<int>("cursor");

    QTest::newRow("whole text, line 2") << QStringLiteral("select *\nfrm emp") << -1
                                        << QStringLiteral("select *\r\nfrm emp") << 11
                                        << QStringLiteral("第 2 行第 1 字") << 9;
    // The selection starts on line 2: the place is the editor's.
    QTest::newRow("selection") << QStringLiteral("select 1\nselect 姓名 frm x") << 9
                               << QStringLiteral("select 姓名 frm x") << 11 << QStringLiteral("第 2 行第 11 字") << 19;
    QTest::newRow("no place: cursor stays")
        << QStringLiteral("select 2") << -1 << QStringLiteral("select 2") << 0 << QString() << 0;
}

void TestQueryTools::errorPlaceMovesCursor()
{
    QFETCH(QString, editor);
    QFETCH(int, selectFrom);
    QFETCH(QString, statement);
    QFETCH(int, position);
    QFETCH(QString, place);
    QFETCH(int, cursor);
    Fixture f;
    // The error is tied to the exact text expected to be sent, so CRLF line ends and the cut to
    // the selection are tested with it.
    f.db.addError(statement, EngineError(QStringLiteral("ERROR: syntax error"), QStringLiteral("42601"), 0, position));
    QueryWindow* w = f.open();
    w->editor()->setPlainText(editor);
    QTextCursor c(w->editor()->document());
    if (selectFrom >= 0) {
        // The anchor stays at selectFrom while the position moves to the end, which selects the
        // rest of the text.
        c.setPosition(selectFrom);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    // The cursor used so far is a copy; the editor has no selection until it is set here.
    w->editor()->setTextCursor(c);
    w->runStatement();
    f.settle();
    QCOMPARE(f.ui.errors().size(), 1);
    const QString message = f.ui.errors().first();
    QVERIFY2(message.contains("syntax error"), qPrintable(message));
    if (place.isEmpty()) {
        // The two characters are part of a place such as 第 2 行第 1 字, so their absence shows that
        // no place was made up.
        QVERIFY2(!message.contains(QStringLiteral("行第")), qPrintable(message));
    } else {
        QVERIFY2(message.contains(QStringLiteral("(") + place + QStringLiteral(")")), qPrintable(message));
    }
    // This includes the row without a place, where the cursor must still be at 0.
    if (selectFrom < 0 || !place.isEmpty())
        QCOMPARE(w->editor()->textCursor().position(), cursor);
}

void TestQueryTools::nullAndNumbers()
{
    Fixture f;
    QueryWindow* w = f.open();
    f.run("select * from emp");
    QAbstractItemModel* m = w->grid()->model();
    auto* delegate = qobject_cast<ResultCellDelegate*>(w->grid()->itemDelegate());
    QVERIFY(delegate);
    // Asks the delegate for the options it would paint with, so text, colour and alignment can be
    // compared without reading pixels. The option starts from the grid, which gives the palette to
    // compare the dimmed colour with.
    const auto shown = [&](int row, int column) {
        QStyleOptionViewItem option;
        option.initFrom(w->grid());
        delegate->initStyleOption(&option, m->index(row, column));
        return option;
    };
    // NULL: drawn "NULL", dimmed; the empty text stays empty; both copy as "".
    const QStyleOptionViewItem nullCell = shown(2, 0);
    QCOMPARE(nullCell.text, QStringLiteral("NULL"));
    QVERIFY(nullCell.palette.color(QPalette::Text) != w->grid()->palette().color(QPalette::Text));
    QCOMPARE(shown(1, 1).text, QString());
    // The word NULL exists only in the drawing. The model's text stays empty, and so a copy does
    // not contain the word.
    QCOMPARE(m->index(2, 0).data().toString(), QString());
    // Numbers right, texts left.
    QVERIFY(shown(0, 0).displayAlignment & Qt::AlignRight);
    QVERIFY(shown(0, 1).displayAlignment & Qt::AlignLeft);
    // An ordinary 1 is not marked as NULL; the role tells a missing value from an empty text,
    // which display text cannot.
    QVERIFY(m->index(0, 0).data(ResultGridModel::NullRole).toBool() == false);
}

void TestQueryTools::highlighter_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("kind"); // -1: none

    const int keyword = int(SqlHighlighter::Kind::Keyword);
    const int string = int(SqlHighlighter::Kind::String);
    const int comment = int(SqlHighlighter::Kind::Comment);
    const int number = int(SqlHighlighter::Kind::Number);
    // One text of six lines, so that a block comment and a string opened on one line reach into
    // the next. Each row below looks at a word in one line.
    const QStringList sql{"SELECT name, 12.5e3 FROM t -- from here",
                          "where a = 'it''s from' and b1 = 2",
                          "/* select",
                          "still comment */ select x.from",
                          "'open",
                          "from 'closed"};
    QTest::newRow("keyword") << sql << 0 << "SELECT" << keyword;
    // -1 means that no format covers the word, so it keeps the editor's own text colour.
    QTest::newRow("plain name") << sql << 0 << "name" << -1;
    QTest::newRow("number with exponent") << sql << 0 << "12.5e3" << number;
    QTest::newRow("line comment") << sql << 0 << "here" << comment;
    QTest::newRow("string with doubled quote") << sql << 1 << "from" << string;
    QTest::newRow("digit inside a name") << sql << 1 << "b1" << -1;
    QTest::newRow("number") << sql << 1 << "2" << number;
    QTest::newRow("block comment over lines") << sql << 3 << "still" << comment;
    QTest::newRow("after the block comment") << sql << 3 << "select" << keyword;
    // The word follows a dot, as a column's name would, so it is not coloured although it is
    // spelled like a keyword.
    QTest::newRow("qualified name is no keyword") << sql << 3 << "from" << -1;
    QTest::newRow("string over lines") << sql << 5 << "from" << string;
    // A line too long to colour is read for what it leaves open.
    const QString longLine = QStringLiteral("select '") + QString(SqlHighlighter::kMaxColouredLine, QLatin1Char('x'))
        + QStringLiteral("' from t /* open");
    // After the long line come the end of its comment, a line with nothing open, and a string
    // carried over a line end, to show that colouring recovers fully.
    const QStringList longSql{longLine, "still comment */ select 1", "select 2", "where 'open", "from"};
    QTest::newRow("long line: no colours") << longSql << 0 << "select" << -1;
    QTest::newRow("long line: its comment goes on") << longSql << 1 << "still" << comment;
    QTest::newRow("long line: after the comment") << longSql << 1 << "select" << keyword;
    QTest::newRow("short line: coloured") << longSql << 2 << "select" << keyword;
    QTest::newRow("short line: string goes on") << longSql << 4 << "from" << string;
}

void TestQueryTools::highlighter()
{
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(QString, word);
    QFETCH(int, kind);
    Fixture f;
    QueryWindow* w = f.open();
    w->editor()->setPlainText(lines.join('\n'));
    const QTextBlock block = w->editor()->document()->findBlockByNumber(line);
    // The last occurrence: earlier ones may sit in another kind of text.
    const int at = int(block.text().lastIndexOf(word));
    QVERIFY(at >= 0);
    // Stays invalid unless a format covers the whole word, which is how a word without colour is
    // recognised.
    QColor colour;
    // The highlighter puts its formats in the block's layout and leaves the document's own
    // character formats alone, so they are read from there.
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (r.start <= at && at + word.size() <= r.start + r.length)
            colour = r.format.foreground().color();
    SqlHighlighter* h = w->tools()->highlighter();
    if (kind < 0)
        QVERIFY2(!colour.isValid(), qPrintable(colour.name()));
    else
        QCOMPARE(colour, h->format(SqlHighlighter::Kind(kind)).foreground().color());
}

void TestQueryTools::accessibleNames()
{
    Fixture f;
    QueryWindow* w = f.open();
    QCOMPARE(w->editor()->accessibleName(), QStringLiteral("請輸入 SQL 語句"));
    QCOMPARE(w->tableTree()->accessibleName(), QStringLiteral("資料表"));
    QCOMPARE(w->grid()->accessibleName(), QStringLiteral("查詢結果"));
    MainWindow main(f.ctx);
    QCOMPARE(main.menuToolBar()->accessibleName(), QStringLiteral("選單工具列"));
    QCOMPARE(main.editToolBar()->accessibleName(), QStringLiteral("編輯工具列"));
    main.openExportDialog(w->exportSource());
    // Found by object name below the main window, as the dialog is not handed back by the call
    // that opens it.
    auto* list = main.findChild<QListWidget*>(QStringLiteral("typeList"));
    QVERIFY(list);
    QCOMPARE(list->accessibleName(), QStringLiteral("導出類型"));
    // A dialog: no minimise or maximise button.
    QWidget* dialog = list->window();
    // The hint combines the two buttons' flags, so the test fails if either one is set.
    QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));
    // Deleted here, while the main window and the query window whose result it would export are
    // still alive.
    delete dialog;
}

void TestQueryTools::headerSorts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("shown"); // column t, top to bottom

    // Numbers by value, NULL first; equal values keep the database's order.
    QTest::newRow("numbers up") << 0 << 1 << QStringList{"c", "first 9", "second 9", "b", ""};
    // Not the rows of "up" reversed: 100, 10, then the two nines still in the database's order,
    // and NULL last.
    QTest::newRow("numbers down") << 0 << 2 << QStringList{"", "b", "first 9", "second 9", "c"};
    QTest::newRow("texts up") << 1 << 1 << QStringList{"", "b", "c", "first 9", "second 9"};
    // The direction alternates, so odd clicks end ascending and even ones descending.
    QTest::newRow("third click: up again") << 1 << 3 << QStringList{"", "b", "c", "first 9", "second 9"};
}

void TestQueryTools::headerSorts()
{
    QFETCH(int, column);
    QFETCH(int, clicks);
    QFETCH(QStringList, shown);
    Fixture f;
    QueryWindow* w = f.open();
    // Two rows a block: a click before the rest is in fetches it, then sorts.
    w->setBlockRows(2);
    f.run("select * from nums");
    // Makes sure the case is the intended one: with everything fetched already, the sort would not
    // have to get the other rows first.
    QVERIFY(!w->result().allFetched());
    for (int i = 0; i < clicks; ++i) {
        // Wait for one click's sort before the next one: a sort asked for while another is running
        // is not started.
        w->tools()->sortByColumn(column);
        // The sort runs as an activity of its own, off the GUI thread.
        f.settle();
        QTRY_COMPARE(w->gridModel().sortColumn(), column);
    }
    QAbstractItemModel* m = w->grid()->model();
    QTRY_COMPARE(w->grid()->horizontalHeader()->sortIndicatorOrder(),
                 clicks % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
    QStringList texts;
    for (int r = 0; r < m->rowCount(); ++r)
        texts << m->index(r, 1).data().toString();
    // All five rows are compared, so this also shows that the three not yet fetched came in before
    // the sort.
    QCOMPARE(texts, shown);
    QVERIFY(w->grid()->horizontalHeader()->isSortIndicatorShown());
    // Copies follow the grid's order; a new result comes unsorted.
    selectBlock(w->grid(), 0, 1, 0, 1);
    w->tools()->copyCells(false);
    // The expected text goes through the same quoting as the copy, so the case holds for texts
    // that need quotes as well.
    QCOMPARE(clipboardText(), GridCopy::field(shown.first()) + QLatin1Char('\n'));
    f.run("select * from nums");
    // The new result must not keep the old column or its arrow, since its rows are in the
    // database's order again.
    QCOMPARE(w->gridModel().sortColumn(), -1);
    QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("b"));
    QVERIFY(!w->grid()->horizontalHeader()->isSortIndicatorShown());
}

void TestQueryTools::sortsTypedValues_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantList>("values"); // a null QVariant for NULL
    QTest::addColumn<int>("clicks");
    // Positions in the list of values. For 10, NULL, -3, 9 sorted up: NULL is 1, -3 is 2, 9 is 3
    // and 10 is 0.
    QTest::addColumn<QList<int>>("order"); // the database's rows, top to bottom

    const QVariant null;
    QTest::newRow("integers, NULL first")
        << int(T::Integer) << QVariantList{10, null, -3, 9} << 1 << QList<int>{1, 2, 3, 0};
    QTest::newRow("integers down, NULL last")
        << int(T::Integer) << QVariantList{10, null, -3, 9} << 2 << QList<int>{0, 3, 2, 1};
    // As texts, "10.5" would come before "9.25" because 1 sorts before 9; by value it comes last.
    QTest::newRow("decimals by value, not as text")
        << int(T::Bcd) << QVariantList{"10.5", "9.25", null, "-0.75"} << 1 << QList<int>{2, 3, 1, 0};
    QTest::newRow("dates") << int(T::Date)
                           << QVariantList{QDate(2024, 12, 1), null, QDate(2023, 1, 31), QDate(2024, 2, 29)} << 1
                           << QList<int>{1, 2, 3, 0};
    // Traditional Chinese collates by strokes: 王 4, 李 7, 張 11.
    QTest::newRow("Chinese texts") << int(T::String) << QVariantList{"張三", "王五", null, "李四"} << 1
                                   << QList<int>{2, 1, 3, 0};
    QTest::newRow("Chinese texts down") << int(T::String) << QVariantList{"張三", "王五", null, "李四"} << 2
                                        << QList<int>{0, 3, 1, 2};
}

void TestQueryTools::sortsTypedValues()
{
    QFETCH(int, type);
    QFETCH(QVariantList, values);
    QFETCH(int, clicks);
    QFETCH(QList<int>, order);
    const QLocale before;
    // Set before the fixture is built, so the window and its sort use the Taiwan collation on a
    // machine with another locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    // Declared before the fixture and so run after it is gone: the window lives wholly under one
    // locale, and a failed check restores the old one too.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    Fixture f;
    QList<QVariantList> rows;
    for (const QVariant& v : values)
        rows.append({v});
    f.db.addResult("select v from t", {MemoryDatabase::col("v", FieldType(type))}, rows);
    QueryWindow* w = f.open();
    f.run("select v from t");
    // The texts as the grid shows them, in the database's order. The expected list is picked from
    // these by position, so the test does not depend on how dates or decimals are displayed.
    const QStringList unsorted = f.column(0);
    for (int i = 0; i < clicks; ++i) {
        w->tools()->sortByColumn(0);
        // The activity changes within the call, before the event loop runs, which closes the gap
        // in which another command could start.
        QCOMPARE(w->activity(), QueryWindow::Activity::Sorting);
        f.settle();
    }
    QStringList expected;
    for (int row : order)
        expected << unsorted.at(row);
    QCOMPARE(f.column(0), expected);
    QCOMPARE(w->grid()->horizontalHeader()->sortIndicatorOrder(),
             clicks % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TestQueryTools::stopDuringSortKeepsOrder()
{
    Fixture f;
    QueryWindow* w = f.open();
    f.run("select * from nums");
    w->tools()->sortByColumn(0);
    f.settle();
    // Kept as the order that a stopped sort must leave untouched.
    const QStringList ascending = f.column(1);
    QCOMPARE(ascending, (QStringList{"c", "first 9", "second 9", "b", ""}));
    // The second click would reverse it; Esc stops the sort at once.
    w->tools()->sortByColumn(0);
    QCOMPARE(w->activity(), QueryWindow::Activity::Sorting);
    // Time for the worker to finish and post its answer, which only the
    // event loop takes: the stop below then meets an answer on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QTest::keyClick(w, Qt::Key_Escape);
    // The stop does not wait for the worker; the window is free as soon as the key press returns.
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("已停止排序，順序沒有改變"));
    QCOMPARE(f.column(1), ascending);
    // Neither the model's direction nor the header's arrow may run ahead of the rows: both still
    // say ascending.
    QVERIFY(!w->gridModel().sortDescending());
    QCOMPARE(w->grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    QVERIFY(w->executeButton()->isEnabled());
    // The stopped sort's answer comes first and is dropped: the next sort
    // shows its own.
    w->tools()->sortByColumn(1);
    f.settle();
    // If the late answer were taken for this sort's, column 0 in descending order would show here
    // instead.
    QCOMPARE(w->gridModel().sortColumn(), 1);
    QCOMPARE(f.column(1), (QStringList{"", "b", "c", "first 9", "second 9"}));
}

void TestQueryTools::nothingStartsWhileSorting()
{
    Fixture f;
    QueryWindow* w = f.open();
    QSignalSpy exportAsked(w, &QueryWindow::exportRequested);
    f.run("select * from nums");
    const qsizetype ran = f.db.executed().size();
    w->tools()->sortByColumn(1);
    QCOMPARE(w->activity(), QueryWindow::Activity::Sorting);
    QVERIFY(!w->executeButton()->isEnabled());
    QVERIFY(!w->exportButton()->isEnabled());
    QVERIFY(!w->recordCountButton()->isEnabled());
    QVERIFY(!w->loadSqlButton()->isEnabled());
    // Closing is held back as well, unlike a stop, which Esc still offers during a sort.
    QVERIFY(!w->closeButton()->isEnabled());

    // F5, Ctrl+Enter, the command itself, an export, a count, another
    // sort, a fetch: none starts while the rows are being ordered.
    w->editor()->setPlainText("select 1");
    QTest::keyClick(w->editor(), Qt::Key_F5);
    QTest::keyClick(w->editor(), Qt::Key_Return, Qt::ControlModifier);
    // The disabled buttons do not protect these direct calls; each command has to look at the
    // activity itself.
    w->runStatement();
    w->requestExport();
    w->showRecordCount();
    w->tools()->sortByColumn(0);
    // The export's own entry point refuses too, not only the button that asks for it.
    QVERIFY(!w->exportSource().startExport({}));
    QCOMPARE(f.db.executed().size(), ran);
    QCOMPARE(exportAsked.size(), 0);
    // The attempts are refused silently: no message box interrupts the sort.
    QVERIFY(f.ui.calls.isEmpty());
    QCOMPARE(w->activity(), QueryWindow::Activity::Sorting);

    f.settle();
    // Column 1, the sort that was running, and not column 0, which was asked for in between.
    QCOMPARE(w->gridModel().sortColumn(), 1);
    QCOMPARE(f.column(1), (QStringList{"", "b", "c", "first 9", "second 9"}));
    f.run("select 1");
    // One more statement in all, so nothing refused above was kept to run later.
    QCOMPARE(f.db.executed().size(), ran + 1);
}

void TestQueryTools::fileDialogTimes()
{
    // Under zh_TW the locale's short format holds a day-period letter Qt
    // prints as a literal "B".
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    QTemporaryDir dir;
    QFile file(dir.filePath("a.sql"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An evening hour, so a 12-hour clock or a day-period letter would show in the text.
    const QDateTime when(QDate(2024, 3, 5), QTime(20, 52));
    // The time can be set only on an open file. Nothing is written afterwards, so closing keeps
    // it.
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    QFileDialog dialog(nullptr, QString(), dir.path());
    ReadableFileDialog::prepare(dialog);
    // The view is found by the object name it has in Qt's own file dialog; a native dialog has no
    // such child.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view);
    QAbstractItemModel* model = view->model();
    QModelIndex cell;
    // The file system model fills in from the event loop, so the row is waited for. Column 3 is
    // the date of modification.
    QTRY_VERIFY((cell = model->index(0, 3, view->rootIndex())).isValid());
    QTRY_COMPARE(model->index(0, 3, view->rootIndex()).data().toString(), QStringLiteral("2024/03/05 20:52"));
    // Size, type and date are as wide as their contents, so the longer date is not cut off.
    for (int c = 1; c <= 3; ++c)
        QCOMPARE(view->header()->sectionResizeMode(c), QHeaderView::ResizeToContents);
    QLocale::setDefault(QLocale::c());
}

void TestQueryTools::boxesAreDialogs()
{
    QtUiServices ui(QStringLiteral("Qtool"));
    // Copied out while the box is open, because it is gone when the call that shows it returns.
    // The checks come later, so a failing one cannot leave the box open.
    Qt::WindowFlags flags;
    int width = 0;
    int titleWidth = 0;
    whenModal([&](QWidget* box) {
        flags = box->windowFlags();
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        box->close();
    });
    // Blocks until the callback above closes the box.
    ui.showDetailedMessage(QStringLiteral(" 只能執行查詢語句 ! "), QStringLiteral("語句中沒有 select"));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // Room for the title beside the title bar's buttons.
    QVERIFY2(width >= titleWidth + 100, qPrintable(QString::number(width)));
}

// The database's further words are the error box's smaller text.
void TestQueryTools::errorBoxShowsDetail()
{
    QtUiServices ui(QStringLiteral("Qtool"));
    // Starts as no icon, so a box of another class, whose values are not read, fails the
    // comparison below.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString detail;
    whenModal([&](QWidget* box) {
        // The close stands outside this condition: even an unexpected box must go away, or the
        // call below would not return.
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            icon = message->icon();
            text = message->text();
            detail = message->informativeText();
        }
        box->close();
    });
    ui.showDetailedError(QStringLiteral("MainData: ERROR: boom."),
                         QStringLiteral("DETAIL:  the detail\nHINT:  the hint"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(text, QStringLiteral("MainData: ERROR: boom."));
    // Both lines arrive unchanged and apart from the main text, which holds only the error itself.
    QCOMPARE(detail, QStringLiteral("DETAIL:  the detail\nHINT:  the hint"));
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestQueryTools)
#include "tst_querytools.moc"

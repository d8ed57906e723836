/*
 * Drives a query window from end to end over an in-memory database with scripted dialogs, and
 * checks what the user would see and what reaches the database or the disk. Most tests build a
 * Fixture, queue results and dialog answers before they are needed, open the window, run a
 * statement, and let background work settle before they look at the grid, the labels or the
 * recorded dialog calls. HeldExport imitates a running export: its worker blocks on a semaphore
 * until the test lets it go. Results longer than one block arrive in later fetches, so tests on
 * widths, counts and budgets pump the event loop until the window is idle. Two tests need no
 * window and check plain functions: the result label's text and the grid's memory budget.
 */
#include "common/Cp950.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "engine/Session.h"
#include "export/ExportSource.h"
#include "export/QueryRowSource.h"
#include "support/FakeUiServices.h"
#include "support/MemoryDatabase.h"
#include "support/QueryWindowFixture.h"
#include "support/TestFiles.h"
#include "workbench/GridBudget.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/QueryWindow.h"
#include "workbench/ui/SqlHighlighter.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <limits>
#include <memory>
#include <new>
#include <semaphore>

// QVariant must know these types before they can serve as columns of a test table, since addColumn
// and QFETCH go through it. The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(ColumnInfo)
Q_DECLARE_METATYPE(DatabaseKind)
Q_DECLARE_METATYPE(ConnectionProfile)

namespace {

using T = FieldType;

// One query window over an in-memory database, with objects.ini beside a
// pretend program in a temporary folder.
struct Fixture : MemoryWindowFixture {
    // An empty list leaves objects.ini unwritten, which is how missingDescriptions gets a missing
    // file. The default key is lower case while the table is T_qj, and the tree is still expected
    // to show the description, so keys must match without regard to case.
    explicit Fixture(const QStringList& objectsIni = {QStringLiteral("t_qj=leave records")})
    {
        if (!objectsIni.isEmpty())
            writeObjectsIni(objectsIni);
        // Listed in the reverse of the order expected in the tree (Emp, T_qj, x--y). The "--" in
        // "x--y" is what makes a SELECT generated for that table a refused statement.
        db.setTableNames({{"dbo", "x--y"}, {"dbo", "T_qj"}, {"dbo", "Emp"}});
        // Two spaces follow SELECT because that is how the window writes the statement when a
        // table is opened from the tree.
        db.addResult("SELECT  * FROM T_qj",
                     {MemoryDatabase::col("id", T::Integer), MemoryDatabase::col("kind", T::String)},
                     {{1, QStringLiteral("事假")}, {2, QStringLiteral("病假")}});
        // Tests also reach this result with "SELECT  * FROM Emp" and with a trailing CR LF, so
        // they count on a lookup that ignores case and spacing. The third name is NULL, which the
        // grid shows as empty text.
        db.addResult("select * from emp", {MemoryDatabase::col("name", T::String)},
                     {{QStringLiteral("王小明")}, {QStringLiteral("李大同")}, {QVariant()}});
        // One column and no rows: a result that is open yet empty, which the window must tell
        // apart from no result at all.
        db.addResult("select * from empty", {MemoryDatabase::col("x", T::Integer)}, {});
        // Carried out without a result set, so the window has nothing to open and reports an error
        // although the statement ran.
        db.addNoResult("insert into t2 select * from t1");
    }
};

// Takes direct children only, in the order shown, so a comparison with a list checks the sorting
// as well as the names.
QStringList captions(const QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// The caption must match in full, with the description: "T_qj" alone does not find "T_qj<leave
// records>". Gives null when nothing matches, so callers check before they use the node.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& caption)
{
    const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// An export that holds the window in its export state until released.
struct HeldExport {
    // Starts at 0, so the first acquire blocks until finish() releases it.
    std::binary_semaphore release{0};
    // Written by the task's done callback and polled by finish() on the test's thread. It is a
    // plain bool, so the tests rely on done being called on that same thread.
    bool done = false;

    // The task's callbacks capture this object, so it must outlive the export: a test that starts
    // one has to reach finish() before the object goes out of scope. Gives false when the window
    // does not accept the task.
    bool start(QueryWindow& window)
    {
        ExportTask task;
        task.write = [this](Query& rows, ProgressSink&, const std::atomic<bool>&) {
            // Blocks the thread that runs write. It must therefore not be the test's own thread,
            // which would never get as far as finish().
            release.acquire();
            // A row number past the end brings the walk to the last row and fetches whatever was
            // still missing. exportWalkEndsOnLastRow depends on this: 3000 rows held, and row 2999
            // current.
            rows.seek(std::numeric_limits<int>::max());
        };
        task.done = [this] { done = true; };
        return window.startExport(std::move(task));
    }
    bool finish()
    {
        release.release();
        // Waits with the event loop running, because done arrives through it. Gives false on
        // timeout, so callers wrap the call in QVERIFY.
        return QTest::qWaitFor([&] { return done; });
    }
};

// A .SQL file in CP950 in the fixture's folder.
QString writeSqlFile(Fixture& fx, const QString& name, const QString& text)
{
    const QString path = fx.dir.filePath(name);
    // An empty path stands for a failed write. The dialog would then answer with no file, and the
    // test fails on the missing text instead of reading a stale file.
    return TestFiles::writeFile(path, Cp950::encode(text)) ? path : QString();
}

// One long line of SQL, with a short one after it: "select 'xxx…' as a",
// "from emp".
QString longLineSql(qsizetype length)
{
    // The first line is 14 characters longer than the argument: 8 for "select '" and 6 for "' as
    // a". So 300,000 gives a line of 300,014, the figure the tests compare with.
    return QStringLiteral("select '") + QString(length, QLatin1Char('x')) + QStringLiteral("' as a\r\nfrom emp");
}

// An endless result: n, and a text.
void addEndless(MemoryDatabase& db)
{
    // The generator gets the row's number from 0, so the value in column n equals the row index.
    // Tests use that to tell which row they are looking at, even after sorting.
    db.addEndlessResult("select n from forever",
                        {MemoryDatabase::col("n", T::LargeInt), MemoryDatabase::col("t", T::String)}, [](qint64 n) {
                            return QVariantList{n, QStringLiteral("列%1").arg(n)};
                        });
}

qsizetype heldCost(const QueryWindow& w)
{
    // The same sum the budget is measured in: bytes of cached values plus a fixed charge for each
    // row fetched. Without the row charge, many tiny rows would seem to cost almost nothing.
    return w.result().cacheBytes() + qsizetype(w.result().fetchedRowCount()) * GridBudget::kRowBytes;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A text no test expects, so a file that was never written shows up as such in the failure and
    // cannot pass for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Qt Test runs the private slots in the order declared here, and runs a slot once for each row of
// the _data slot of the same name. Tests that need a window build their own Fixture, so no result,
// file or dialog answer carries over from one row to the next.
class TestQueryWindow : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void resultLabel_data();
    void resultLabel();
    void resultTextFormat_data();
    void resultTextFormat();
    void oneMessageAtATime();
    void title_data();
    void title();
    void tree();
    void missingDescriptions();
    void tableListingFails();
    void doubleClick_data();
    void doubleClick();
    void execute_data();
    void execute();
    void refusedStatementKeepsResult();
    void doubledColonByKind_data();
    void doubledColonByKind();
    void selectionRunsAlone();
    void shiftEnterIsALineBreak_data();
    void shiftEnterIsALineBreak();
    void recordCount_data();
    void recordCount();
    void exportButton_data();
    void exportButton();
    void saveNames_data();
    void saveNames();
    void saveBytes_data();
    void saveBytes();
    void saveFails();
    void loadSql_data();
    void loadSql();
    void closeAndReopen_data();
    void closeAndReopen();
    void exportRunningLocksWindow();
    void gridIsLazy();
    void columnsFitWidestValue_data();
    void columnsFitWidestValue();
    void exportWalkEndsOnLastRow();
    void blockExportKeepsCurrentRow_data();
    void blockExportKeepsCurrentRow();
    void decimalColumnsWiden_data();
    void decimalColumnsWiden();
    void accessibleTexts_data();
    void accessibleTexts();
    void loadSqlLongLine();
    void loadSqlRefusesTooLongLine();
    void loadSqlManyLines();
    void pasteLongLine();
    void gridBudgetFromMemory();
    void gridStopsAtBudget();
    void countAndExportPastBudget();
    void gridFetchOutOfMemory();
};

void TestQueryWindow::resultLabel_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("rows"); // the label's text before " · "
    QTest::newRow("empty result") << "select * from empty" << QStringLiteral("0 列");
    QTest::newRow("complete") << "select * from emp" << QStringLiteral("3 列");
    // The 100 comes from setBlockRows(100) in the test: the first block is shown and the endless
    // result is left unfinished.
    QTest::newRow("partial") << "select n from forever" << QStringLiteral("已取 100 列（未取完）");
    QTest::newRow("error") << "select nothing" << QStringLiteral("執行失敗");
}

void TestQueryWindow::resultLabel()
{
    QFETCH(QString, sql);
    QFETCH(QString, rows);
    Fixture fx;
    // Results and errors must be registered before the statement runs; an unregistered statement
    // comes back as an invalid object name.
    addEndless(fx.db);
    fx.db.addError("select nothing", EngineError(QStringLiteral("near \"nothing\": syntax error")));
    QueryWindow* w = fx.open();
    w->setBlockRows(100);
    fx.run(sql);
    const QString text = w->resultLabel()->text();
    // The time varies from run to run, so only its form is checked: digits, a point, two decimals.
    // The space before the dot is optional because the text for an unfinished result ends in a
    // full-width bracket and has none.
    QVERIFY2(QRegularExpression(QRegularExpression::escape(rows) + QStringLiteral(" ?· \\d+\\.\\d\\d 秒"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QVERIFY(w->resultLabel()->isVisible());
    // The label and a status bar message are never wanted together; oneMessageAtATime covers the
    // change from one to the other.
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
    if (sql.contains("forever")) {
        // A fetch for the grid brings more: the count follows.
        w->gridModel().fetchMore({});
        fx.settle();
        // Read after settling and not assumed to be 200, since the grid may ask for further blocks
        // by itself once rows arrive.
        const int held = w->result().fetchedRowCount();
        QVERIFY(held > 100);
        QVERIFY2(w->resultLabel()->text().startsWith(
                     QStringLiteral("已取 %1 列（未取完）").arg(QLocale(QLocale::English).toString(held))),
                 qPrintable(w->resultLabel()->text()));
    }
}

void TestQueryWindow::resultTextFormat_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // 210 ms becomes 0.21 seconds, and the thousands separator is a comma whatever the system's
    // locale.
    QTest::newRow("thousands") << qint64(1024) << false << qint64(210)
                               << QStringLiteral("已取 1,024 列（未取完）· 0.21 秒");
    QTest::newRow("nothing came") << qint64(0) << true << qint64(50) << QStringLiteral("0 列 · 0.05 秒");
    // Long runs stay in seconds and are not turned into minutes: 61234 ms gives 61.23.
    QTest::newRow("millions") << qint64(1000000) << true << qint64(61234) << QStringLiteral("1,000,000 列 · 61.23 秒");
}

void TestQueryWindow::resultTextFormat()
{
    QFETCH(qint64, rows);
    QFETCH(bool, complete);
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(QueryWindow::resultText(QueryWindow::Outcome::Rows, rows, complete, ms), text);
}

void TestQueryWindow::oneMessageAtATime()
{
    Fixture fx;
    addEndless(fx.db);
    // An endless result keeps the count busy for as long as the test likes, so the cancel below
    // cannot lose a race against a count that has already finished.
    QueryWindow* w = fx.open();
    w->setBlockRows(100);
    fx.run("select n from forever");
    // A count of an endless result runs until stopped.
    w->showRecordCount();
    w->cancelRunning();
    fx.settle();
    // The message of the cancelled count takes the place of the result label, which must be hidden
    // while the message shows.
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("已取消"));
    QVERIFY(!w->resultLabel()->isVisible());
    // The running time replaces the stale message instead of painting over it.
    w->showRecordCount();
    // The busy label is waited for because it need not appear the moment the count starts. Once it
    // shows, the old "cancelled" message must be gone.
    QVERIFY(QTest::qWaitFor([&] { return w->busyLabel()->isVisible(); }));
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
    // The second count has to be stopped and settled as well, or the next statement would start
    // while the window is still busy.
    w->cancelRunning();
    fx.settle();
    // And a run that ends says what came, not what was stopped before.
    fx.run("select * from emp");
    QVERIFY(w->statusBar()->currentMessage().isEmpty());
    QVERIFY(w->resultLabel()->isVisible());
    QVERIFY(w->resultLabel()->text().startsWith(QStringLiteral("3 列")));
}

void TestQueryWindow::title_data()
{
    QTest::addColumn<ConnectionProfile>("profile");
    QTest::addColumn<QString>("title");
    ConnectionProfile pg;
    pg.kind = DatabaseKind::PostgreSql;
    pg.host = "127.0.0.1";
    pg.port = "5432";
    pg.database = "qova";
    pg.user = "qtool";
    pg.password = "s3cret";
    // User, host, port and database all appear, with the port after a comma.
    QTest::newRow("PostgreSQL") << pg << QStringLiteral("導出數據 — qtool@127.0.0.1,5432/qova");
    ConnectionProfile mssql;
    // No port and no kind are set: the kind defaults to SQL Server, and the title leaves out the
    // comma together with the port.
    mssql.host = "db01";
    mssql.database = "HR";
    mssql.user = "sa";
    mssql.password = "s3cret";
    QTest::newRow("SQL Server, default port") << mssql << QStringLiteral("導出數據 — sa@db01/HR");
    ConnectionProfile sqlite;
    sqlite.kind = DatabaseKind::Sqlite;
    sqlite.database = "/data/demo.db";
    sqlite.databaseFile = "/data/demo.db";
    // Only the file name is shown, not its folder: "/data/demo.db" becomes "demo.db".
    QTest::newRow("SQLite file") << sqlite << QStringLiteral("導出數據 — demo.db");
    // With nothing to tell, the dash is dropped too and the bare title remains.
    QTest::newRow("nothing known") << ConnectionProfile() << QStringLiteral("導出數據");
}

void TestQueryWindow::title()
{
    QFETCH(ConnectionProfile, profile);
    QFETCH(QString, title);
    Fixture fx;
    fx.db.setProfile(profile);
    QueryWindow* w = fx.open();
    QCOMPARE(w->windowTitle(), title);
    // The profile carries a password next to the parts that are shown, and the title must not let
    // it through.
    QVERIFY(!w->windowTitle().contains("s3cret"));
}

void TestQueryWindow::layout()
{
    Fixture fx;
    // Built by hand and not through fx.open(), because the title differs before and after the
    // first show and both have to be seen.
    QueryWindow* w = new QueryWindow(fx.ctx);
    fx.window = w;
    QCOMPARE(w->windowTitle(), QStringLiteral("數據搜索"));
    w->show();
    QCOMPARE(w->windowTitle(), QStringLiteral("導出數據"));
    QStringList hints;
    // The order of this list must match the expected hints below. The accessible name equals the
    // tool tip, so a screen reader gets the same words.
    for (QToolButton* b : {w->loadSqlButton(), w->saveSqlButton(), w->executeButton(), w->exportButton(),
                           w->recordCountButton(), w->printButton(), w->closeButton()}) {
        hints << b->toolTip();
        QCOMPARE(b->size(), QSize(23, 22));
        QCOMPARE(b->accessibleName(), b->toolTip());
    }
    // The captions are compared letter for letter, spacing and spelling included; a change to one
    // in the window needs the same change here.
    QCOMPARE(
        hints,
        (QStringList{"Load SQL", "Save SQL", "Excute ( F5 )", "Export", QStringLiteral("記錄條數"), "Print", "Close"}));
    QCOMPARE(w->result().objectName(), QStringLiteral("MainData"));
    // A new window has no open result and has asked the user nothing.
    QVERIFY(!w->result().isActive());
    QVERIFY(w->editor()->toPlainText().isEmpty());
    QVERIFY(fx.ui.calls.isEmpty());
    // Focus can only be checked in an active window, hence the wait before the editor is expected
    // to have it.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(QApplication::focusWidget(), w->editor());
}

void TestQueryWindow::tree()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    QCOMPARE(w->tableTree()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w->tableTree()->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("Ov_tem->DBName"));
    QCOMPARE(captions(root), QStringList{"Tables"});
    // T_qj carries its description in angle brackets, while tables without an entry in objects.ini
    // show the bare name. The order is sorted, not the one in which the database listed them.
    QCOMPARE(captions(root->child(0)), (QStringList{"Emp", "T_qj<leave records>", "x--y"}));
    QVERIFY(!root->isExpanded());
    QVERIFY(!root->icon(0).isNull());
    QVERIFY(fx.ui.calls.isEmpty());
}

void TestQueryWindow::missingDescriptions()
{
    // The empty list keeps the fixture from writing objects.ini.
    Fixture fx(QStringList{});
    auto* w = new QueryWindow(fx.ctx);
    fx.window = w;
    // Reported while the window is created, before it shows.
    const QString expected = "Cannot open file \"" + fx.dir.filePath("objects.ini") + "\". ";
    QCOMPARE(fx.ui.errors().size(), 1);
    QVERIFY2(fx.ui.errors().first().startsWith(expected), qPrintable(fx.ui.errors().first()));
    w->show();
    // The table listing runs in the background after the show. Waiting for it proves that neither
    // the listing nor the show reports the missing file a second time.
    QVERIFY(QTest::qWaitFor([&] { return !w->databaseBusy(); }));
    QCOMPARE(fx.ui.errors().size(), 1);
    QVERIFY(w->isVisible());
    // Without descriptions the tables are still listed, by name alone.
    QCOMPARE(captions(w->tableTree()->topLevelItem(0)->child(0)), (QStringList{"Emp", "T_qj", "x--y"}));
}

void TestQueryWindow::tableListingFails()
{
    Fixture fx;
    // Set before the window opens, since the listing is the first thing that needs the connection.
    fx.db.setOpenError(EngineError("Unable to connect: server is gone"));
    QueryWindow* w = fx.open();
    // The window adds the full stop: the engine's text ends without one.
    QCOMPARE(fx.ui.errors(), QStringList{"Unable to connect: server is gone."});
    QTreeWidgetItem* root = w->tableTree()->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("Ov_tem->DBName"));
    // The two fixed nodes stay after a failed listing, so the tree keeps its shape and merely has
    // no tables in it.
    QCOMPARE(root->child(0)->text(0), QStringLiteral("Tables"));
    QCOMPARE(root->child(0)->childCount(), 0);
}

void TestQueryWindow::doubleClick_data()
{
    QTest::addColumn<bool>("byEnter");     // else a double-click
    QTest::addColumn<QString>("selected"); // empty: nothing selected
    QTest::addColumn<bool>("onEmptyArea");
    QTest::addColumn<QString>("editor"); // expected editor text afterwards
    QTest::addColumn<int>("rows");       // -1: MainData closed

    // The emp result has three rows, so 3 shows that the generated statement found it.
    QTest::newRow("bare caption") << false << "Emp" << false << "SELECT  * FROM Emp" << 3;
    QTest::newRow("caption with description") << false << "T_qj<leave records>" << false << "SELECT  * FROM T_qj" << 2;
    // What counts is the selected node, not the spot clicked: a double-click below the last node
    // still opens the selected table.
    QTest::newRow("selected node, click on empty area")
        << false << "T_qj<leave records>" << true << "SELECT  * FROM T_qj" << 2;
    // The name is quoted because it is no plain identifier, but quoting does not save it: the
    // statement still contains "--" and is refused. The text stays in the editor and, as nothing
    // ran before, no result is open.
    QTest::newRow("name with -- is refused, text kept") << false << "x--y" << false << "SELECT  * FROM \"x--y\"" << -1;
    // The Tables and root nodes stand for no table, so the editor's "typed" must survive
    // untouched.
    QTest::newRow("Tables node") << false << "Tables" << false << "typed" << -1;
    QTest::newRow("root node") << false << "Ov_tem->DBName" << false << "typed" << -1;
    QTest::newRow("nothing selected") << false << "" << true << "typed" << -1;
    QTest::newRow("Enter on a table") << true << "T_qj<leave records>" << false << "SELECT  * FROM T_qj" << 2;
    QTest::newRow("Enter on the Tables node") << true << "Tables" << false << "typed" << -1;
    QTest::newRow("Enter, nothing selected") << true << "" << false << "typed" << -1;
}

void TestQueryWindow::doubleClick()
{
    QFETCH(bool, byEnter);
    QFETCH(QString, selected);
    QFETCH(bool, onEmptyArea);
    QFETCH(QString, editor);
    QFETCH(int, rows);

    Fixture fx;
    QueryWindow* w = fx.open();
    // Tall enough to leave room under the five expanded nodes. Without that room, the point near
    // the bottom edge would fall on a node and the empty-area cases would test nothing.
    w->resize(900, 600);
    w->tableTree()->expandAll();
    w->editor()->setPlainText("typed");
    // Five pixels in from the lower left corner of the viewport; used as it is unless a node is to
    // be clicked.
    QPoint at(5, w->tableTree()->viewport()->height() - 5);
    if (!selected.isEmpty()) {
        QTreeWidgetItem* node = findNode(w->tableTree(), selected);
        QVERIFY(node);
        // Making the node current also selects it, which both Enter and a click on the empty area
        // depend on.
        w->tableTree()->setCurrentItem(node);
        if (!onEmptyArea)
            at = w->tableTree()->visualItemRect(node).center();
    }
    if (byEnter) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->tableTree()->setFocus();
        QTest::keyClick(w->tableTree(), Qt::Key_Return);
    } else {
        QTest::mouseDClick(w->tableTree()->viewport(), Qt::LeftButton, {}, at);
    }
    fx.settle();

    QCOMPARE(w->editor()->toPlainText(), editor);
    // The message has a space at either end, and the comparison is exact.
    const QStringList refused{QStringLiteral(" 只能執行查詢語句 ! ")};
    QCOMPARE(fx.ui.messages(), editor.contains("--") ? refused : QStringList{});
    if (rows < 0) {
        QVERIFY(!w->result().isActive());
    } else {
        QVERIFY(w->result().isActive());
        QCOMPARE(w->gridModel().rowCount(), rows);
        // The statement sent must be the very text put in the editor, so the user sees what ran.
        QCOMPARE(fx.db.executed().last(), editor);
    }
}

void TestQueryWindow::execute_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("errors");
    // Empty headers double as the expectation that no result is open: the test compares isActive()
    // with this list.
    QTest::addColumn<QStringList>("headers"); // empty: MainData closed, grid empty
    QTest::addColumn<QStringList>("firstColumn");
    QTest::addColumn<bool>("reachesDatabase");

    // The third value is NULL and is expected as empty text.
    QTest::newRow("result replaces the previous one")
        << "select * from emp" << QStringList{} << QStringList{"name"}
        << QStringList{QStringLiteral("王小明"), QStringLiteral("李大同"), ""} << true;
    QTest::newRow("empty result") << "select * from empty" << QStringList{} << QStringList{"x"} << QStringList{}
                                  << true;
    QTest::newRow("unknown table empties the grid")
        << "select * from nowhere" << QStringList{"MainData: Invalid object name 'select * from nowhere'."}
        << QStringList{} << QStringList{} << true;
    // An INSERT that takes its rows from a SELECT gets past the query check and reaches the
    // database, unlike the UPDATE in refusedStatementKeepsResult. The error is about the result
    // set that did not come, not about the statement.
    QTest::newRow("no result set: carried out, reported, grid empty")
        << "insert into t2 select * from t1" << QStringList{"Error creating cursor handle."} << QStringList{}
        << QStringList{} << true;
}

void TestQueryWindow::execute()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, firstColumn);
    QFETCH(bool, reachesDatabase);

    Fixture fx;
    QueryWindow* w = fx.open();
    // A first result of two rows goes in so that something is there to be replaced or emptied;
    // without it, an empty grid would prove nothing.
    fx.run("SELECT  * FROM T_qj");
    QCOMPARE(w->gridModel().rowCount(), 2);
    const qsizetype before = fx.db.executed().size();

    fx.run(sql);
    QCOMPARE(fx.ui.errors(), errors);
    QVERIFY(fx.ui.messages().isEmpty());
    // Compares counts and not contents, so the first statement is left out of the answer.
    QCOMPARE(fx.db.executed().size() > before, reachesDatabase);
    if (reachesDatabase)
        QCOMPARE(fx.db.executed().last(), sql);
    // After a failure the previous result must be closed, not left showing under the new
    // statement.
    QCOMPARE(w->result().isActive(), !headers.isEmpty());
    ResultGridModel& m = w->gridModel();
    QStringList gotHeaders, gotColumn;
    for (int c = 0; c < m.columnCount(); ++c)
        gotHeaders << m.headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < m.rowCount(); ++r)
        gotColumn << m.index(r, 0).data().toString();
    QCOMPARE(gotHeaders, headers);
    QCOMPARE(gotColumn, firstColumn);
}

void TestQueryWindow::refusedStatementKeepsResult()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    fx.run("select * from emp");
    // A refused statement must stop before the database. An unchanged count proves it, where the
    // last statement alone would not.
    const qsizetype before = fx.db.executed().size();
    fx.run("update emp set name = 'x'");
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral(" 只能執行查詢語句 ! ")});
    QVERIFY(fx.ui.errors().isEmpty());
    // Refusal and failure differ here: a refused statement leaves the open result as it was, while
    // one that fails at the database closes it (see execute).
    QCOMPARE(fx.db.executed().size(), before);
    QVERIFY(w->result().isActive());
    QCOMPARE(w->result().sql(), QStringLiteral("select * from emp"));
    QCOMPARE(w->gridModel().rowCount(), 3);
    // The refusal message is still recorded; clearing it lets the count's message be compared on
    // its own.
    fx.ui.clear();
    w->showRecordCount();
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("記錄總數為 : 3")});
}

void TestQueryWindow::doubledColonByKind_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("sent");
    // For SQLite a doubled colon is the escape for a single one, so one colon is sent; the other
    // two kinds have a use for "::" and get it unchanged.
    QTest::newRow("SQLite: an escaped colon") << DatabaseKind::Sqlite << "select a:b from emp";
    QTest::newRow("PostgreSQL: a cast") << DatabaseKind::PostgreSql << "select a::b from emp";
    QTest::newRow("SQL Server: a scope") << DatabaseKind::SqlServer << "select a::b from emp";
}

// The window goes by the kind it was given, not by the connection's
// profile (here SQL Server's, the default).
void TestQueryWindow::doubledColonByKind()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, sent);
    Fixture fx;
    // The result is registered under the text expected at the database. A wrong conversion
    // therefore also raises an error box, which the empty call list catches.
    fx.db.addResult(sent, {MemoryDatabase::col("n", T::Integer)}, {{1}});
    QueryWindow* w = fx.open();
    w->setDatabaseKind(kind);
    fx.run("select a::b from emp");
    QVERIFY(fx.ui.calls.isEmpty());
    QCOMPARE(fx.db.executed().last(), sent);
}

void TestQueryWindow::selectionRunsAlone()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    w->editor()->setPlainText("delete from emp\nselect * from emp\n");
    QTextCursor c = w->editor()->textCursor();
    // "delete from emp" has 15 characters and the line break is one more, so position 16 is where
    // the SELECT begins.
    c.setPosition(16);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    w->editor()->setTextCursor(c);
    // F5 goes to the editor as a key, so the window must be active and the editor focused before
    // it is pressed.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->editor()->setFocus();
    QTest::keyClick(w->editor(), Qt::Key_F5);
    fx.settle();
    QVERIFY(fx.ui.calls.isEmpty());
    // The first line must not run, and the break at the end of the selection goes out as CR LF
    // like the others.
    QCOMPARE(fx.db.executed(), QStringList{"select * from emp\r\n"});
    QCOMPARE(w->gridModel().rowCount(), 3);
}

void TestQueryWindow::shiftEnterIsALineBreak_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("breakModifiers");
    QTest::addColumn<bool>("selectAll");
    QTest::newRow("Enter") << Qt::KeyboardModifiers() << false;
    QTest::newRow("Shift+Enter") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    // Selected text is read from the editor by another path than the whole text, so the soft break
    // has to be turned into CR LF there as well.
    QTest::newRow("Shift+Enter in the selection") << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
}

// Whichever Enter broke the line, the database and the .SQL file get CR LF.
void TestQueryWindow::shiftEnterIsALineBreak()
{
    QFETCH(Qt::KeyboardModifiers, breakModifiers);
    QFETCH(bool, selectAll);
    Fixture fx;
    // Registered with CR LF, the form both kinds of Enter have to arrive in.
    fx.db.addResult("select *\r\nfrom emp", {MemoryDatabase::col("name", T::String)}, {{QStringLiteral("王小明")}});
    QueryWindow* w = fx.open();
    QTest::keyClicks(w->editor(), "select *");
    // With Shift, Qt's editor puts in a line separator (U+2028) and stays in the same block; a
    // plain Enter begins a new block.
    QTest::keyClick(w->editor(), Qt::Key_Return, breakModifiers);
    QTest::keyClicks(w->editor(), "from emp");
    if (selectAll)
        w->editor()->selectAll();
    w->runStatement();
    fx.settle();
    QVERIFY(fx.ui.calls.isEmpty());
    QCOMPARE(fx.db.executed(), QStringList{"select *\r\nfrom emp"});
    QCOMPARE(w->gridModel().rowCount(), 1);
    fx.ui.answerFile(fx.dir.filePath("q.sql"));
    w->saveSql();
    QCOMPARE(readFile(fx.dir.filePath("q.sql")), QByteArray("select *\r\nfrom emp"));
}

void TestQueryWindow::recordCount_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QStringList>("messages");
    // With no result open the command stays silent; it does not report 0. An open but empty result
    // does report 0.
    QTest::newRow("closed") << QStringList{} << QStringList{};
    QTest::newRow("open") << QStringList{"select * from emp"} << QStringList{QStringLiteral("記錄總數為 : 3")};
    QTest::newRow("empty") << QStringList{"select * from empty"} << QStringList{QStringLiteral("記錄總數為 : 0")};
    // The failed statement closed the first result, so its 3 rows must not be counted any more.
    QTest::newRow("after a failed execute")
        << QStringList{"select * from emp", "select * from nowhere"} << QStringList{};
}

void TestQueryWindow::recordCount()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, messages);
    Fixture fx;
    QueryWindow* w = fx.open();
    for (const QString& s : statements)
        fx.run(s);
    // Drops the error box of the failed statement, so that only what the count says is compared.
    fx.ui.clear();
    w->showRecordCount();
    fx.settle();
    QCOMPARE(fx.ui.messages(), messages);
}

void TestQueryWindow::exportButton_data()
{
    QTest::addColumn<QString>("sql"); // empty: nothing run
    QTest::addColumn<int>("requestsAfterTwoPresses");
    QTest::newRow("closed") << "" << 0;
    // An open result without rows counts as nothing to export: the button asks for no dialog, just
    // as when no result is open.
    QTest::newRow("open but empty") << "select * from empty" << 0;
    QTest::newRow("rows") << "select * from emp" << 2;
}

// Each press with rows asks the host for an export dialog on this window's
// result (the main window's tests check the dialogs it opens).
void TestQueryWindow::exportButton()
{
    QFETCH(QString, sql);
    QFETCH(int, requestsAfterTwoPresses);
    Fixture fx;
    QueryWindow* w = fx.open();
    if (!sql.isEmpty())
        fx.run(sql);
    QSignalSpy requests(w, &QueryWindow::exportRequested);
    QTest::mouseClick(w->exportButton(), Qt::LeftButton);
    // The second press must ask again. The window does not hold the button back because a dialog
    // was requested before.
    QTest::mouseClick(w->exportButton(), Qt::LeftButton);
    QCOMPARE(requests.size(), requestsAfterTwoPresses);
    // Compared by address: the export works on the window's own result, not on a copy.
    QCOMPARE(&w->exportSource().result(), &w->result());
}

void TestQueryWindow::saveNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // The suffix is added in capitals, and only when the name does not already end in .sql in
    // either case.
    QTest::newRow("no extension") << "query"
                                  << "query.SQL";
    QTest::newRow("lower .sql") << "query.sql"
                                << "query.sql";
    QTest::newRow("upper .SQL") << "QUERY.SQL"
                                << "QUERY.SQL";
    // A foreign extension is kept and the suffix goes after it, so the file ends up as
    // notes.txt.SQL.
    QTest::newRow("other extension") << "notes.txt"
                                     << "notes.txt.SQL";
}

void TestQueryWindow::saveNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    Fixture fx;
    QueryWindow* w = fx.open();
    w->editor()->setPlainText("select 1");
    // The answer must be queued before the button is pressed, because the save asks for the file
    // at once.
    fx.ui.answerFile(fx.dir.filePath(chosen));
    QTest::mouseClick(w->saveSqlButton(), Qt::LeftButton);
    const auto requests = fx.ui.fileRequests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].mode, FileDialogRequest::Mode::Save);
    QCOMPARE(requests[0].filter, QStringLiteral("SQL File( *.sql ) (*.sql)"));
    // The dialog is given no suffix to add, since the window completes the name itself after the
    // answer.
    QVERIFY(requests[0].defaultSuffix.isEmpty());
    QVERIFY(!requests[0].confirmOverwrite);
    // The fixture's objects.ini matches none of these patterns, so the list must hold exactly the
    // one file written, under its final name.
    QCOMPARE(QDir(fx.dir.path()).entryList({"*.sql", "*.SQL", "*.txt"}, QDir::Files), QStringList{written});
    QCOMPARE(readFile(fx.dir.filePath(written)), QByteArray("select 1"));
    QVERIFY(fx.ui.errors().isEmpty());
}

void TestQueryWindow::saveBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectFrom"); // -1: no selection
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("answer"); // to the question, when asked: yes keeps CP950
    QTest::newRow("lines joined by CR LF")
        << "select *\nfrom t" << -1 << QByteArray("select *\r\nfrom t") << QStringList() << QStringList() << true;
    // Position 9 is the start of "from t", yet both lines are saved: saving takes the whole text,
    // unlike running, which takes the selection.
    QTest::newRow("selection plays no role")
        << "select *\nfrom t" << 9 << QByteArray("select *\r\nfrom t") << QStringList() << QStringList() << true;
    // CR LF goes between lines and not after the last one. The empty last line therefore yields
    // one CR LF at the end, and a text without it yields none.
    QTest::newRow("trailing empty line") << "select 1\n"
                                         << -1 << QByteArray("select 1\r\n") << QStringList() << QStringList() << true;
    // The line separator and the ordinary line break come out alike, so three lines give two CR
    // LF.
    QTest::newRow("line separator (Shift+Enter)")
        << QStringLiteral("select *\u2028from t\nwhere 1") << -1 << QByteArray("select *\r\nfrom t\r\nwhere 1")
        << QStringList() << QStringList() << true;
    // Each of these characters takes two bytes in CP950. In a C++ literal a hex escape runs on
    // over following hex digits, so keep that in mind when adding text right after one.
    QTest::newRow("CP950") << QStringLiteral("select 姓名\nfrom 員工") << -1
                           << QByteArray("select \xa9\x6d\xa6\x57\r\nfrom \xad\xfb\xa4\x75") << QStringList()
                           << QStringList() << true;
    // Names how many characters are affected, and the line and the character. The character sits
    // in the second line of the sample text below.
    const QString question
        = QStringLiteral("有 1 個字元無法以 Big5 (CP950) 表示：第 2 行「堃」。\n\n"
                         "以 Big5 儲存，這些字元寫成「?」？\n選「否」則以 UTF-8 儲存，字元全部保留。");
    // Answering yes keeps CP950 and writes a question mark for the character it lacks.
    QTest::newRow("characters CP950 lacks: asked, kept as CP950")
        << QStringLiteral("select *\nfrom t where n = '堃'") << -1 << QByteArray("select *\r\nfrom t where n = '?'")
        << QStringList() << QStringList{question} << true;
    // Answering no writes UTF-8 with a byte-order mark in front, and the character survives as its
    // three bytes.
    QTest::newRow("characters CP950 lacks: asked, saved as UTF-8")
        << QStringLiteral("select *\nfrom t where n = '堃'") << -1
        << QByteArray("\xef\xbb\xbfselect *\r\nfrom t where n = '\xe5\xa0\x83'") << QStringList()
        << QStringList{question} << false;
}

void TestQueryWindow::saveBytes()
{
    QFETCH(QString, text);
    QFETCH(int, selectFrom);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, told);
    QFETCH(QStringList, asked);
    QFETCH(bool, answer);
    Fixture fx;
    QueryWindow* w = fx.open();
    w->editor()->setPlainText(text);
    // Queued for every row, asked or not; the comparison of the questions at the end shows whether
    // it was used.
    fx.ui.answerYesNo(answer);
    if (selectFrom >= 0) {
        QTextCursor c = w->editor()->textCursor();
        c.setPosition(selectFrom);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        w->editor()->setTextCursor(c);
        // Guards the case itself: if the selection were empty, the row would prove nothing about
        // ignoring it.
        QVERIFY(!w->editorSelectedText().isEmpty());
    }
    fx.ui.answerFile(fx.dir.filePath("q.sql"));
    w->saveSql();
    QCOMPARE(readFile(fx.dir.filePath("q.sql")), bytes);
    QCOMPARE(fx.ui.messages(), told);
    QCOMPARE(fx.ui.questions(), asked);
}

void TestQueryWindow::saveFails()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    w->editor()->setPlainText("select 1");
    // The folder does not exist and saving must not create it, so opening the file fails.
    const QString target = fx.dir.filePath("missing/folder/q.sql");
    fx.ui.answerFile(target);
    w->saveSql();
    QCOMPARE(fx.ui.errors().size(), 1);
    QVERIFY2(fx.ui.errors().first().startsWith("Cannot create file \"" + target + "\". "),
             qPrintable(fx.ui.errors().first()));
    // A failed save must leave the text in the editor, where it may be the only copy.
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("select 1"));
}

void TestQueryWindow::loadSql_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    // The expected encoding is read silently: the empty status means that nothing is said about
    // it.
    QTest::newRow("CP950") << QByteArray("select \xa9\x6d\xa6\x57\r\nfrom emp")
                           << QStringLiteral("select 姓名\r\nfrom emp") << QString();
    // What other editors write; the status bar says how it was read.
    const QString utf8 = QStringLiteral("「in.sql」不是 Big5 (CP950) 文字，已以 UTF-8 讀入");
    // The bytes hold a bare LF, yet the text comes back with CR LF: line ends are made uniform
    // whatever the file used.
    QTest::newRow("UTF-8") << QByteArray("select \xe5\xa7\x93\xe5\x90\x8d\nfrom emp")
                           << QStringLiteral("select 姓名\r\nfrom emp") << utf8;
    // The byte-order mark is taken off and must not turn up as a character in front of the
    // statement.
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xef\xbb\xbfselect '\xe5\xa0\x83'") << QStringLiteral("select '堃'") << utf8;
}

void TestQueryWindow::loadSql()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, status);
    Fixture fx;
    QueryWindow* w = fx.open();
    const QString path = fx.dir.filePath("in.sql");
    QVERIFY(TestFiles::writeFile(path, bytes));
    fx.ui.answerFile(path);
    w->loadSql();
    QCOMPARE(fx.ui.fileRequests().first().mode, FileDialogRequest::Mode::Open);
    QCOMPARE(w->editorWholeText(), text);
    QCOMPARE(w->statusBar()->currentMessage(), status);
    // Loading only fills the editor; it must not run the statement.
    QVERIFY(!w->result().isActive());
}

void TestQueryWindow::closeAndReopen_data()
{
    QTest::addColumn<bool>("inMdi");
    QTest::addColumn<bool>("viaButton"); // else the frame's own close
    QTest::addColumn<bool>("exportRunning");
    QTest::newRow("alone, Close button") << false << true << false;
    QTest::newRow("alone, close event") << false << false << false;
    QTest::newRow("MDI, Close button") << true << true << false;
    QTest::newRow("MDI, subwindow closed") << true << false << false;
    QTest::newRow("MDI, subwindow closed during an export") << true << false << true;
}

void TestQueryWindow::closeAndReopen()
{
    QFETCH(bool, inMdi);
    QFETCH(bool, viaButton);
    QFETCH(bool, exportRunning);

    Fixture fx;
    QMdiArea mdi;
    auto* w = new QueryWindow(fx.ctx);
    fx.window = w;
    // The export source belongs to the window. This guarded pointer turns null when the source
    // goes, which is how an open export dialog can notice that its window has closed.
    QPointer<ExportSource> source = &w->exportSource();
    QPointer<QMdiSubWindow> sub;
    if (inMdi) {
        // As the main window wraps it.
        sub = mdi.addSubWindow(w);
        // Closing the frame deletes it together with the window inside. The connection below
        // covers the other way round: when the window goes first, by its own button, the frame
        // follows.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        connect(w, &QObject::destroyed, sub, &QObject::deleteLater);
        mdi.show();
        sub->showMaximized();
    } else {
        w->show();
    }
    fx.run("select * from emp");
    HeldExport held;
    if (exportRunning)
        QVERIFY(held.start(*w));
    // Set up after the run, so that only the closing of this result is counted and not one that
    // happened while the statement ran.
    QSignalSpy closed(&w->result(), &ResultSet::closed);
    const auto closeIt = [&] {
        if (viaButton)
            w->closeWindow();
        else if (inMdi)
            sub->close();
        else
            w->close();
    };
    // With an export running this first attempt must be refused; without one it closes the window
    // for good.
    closeIt();
    if (exportRunning) {
        QCoreApplication::processEvents();
        // processEvents() may leave deferred deletions waiting. Sending them here makes a window
        // that was wrongly marked for deletion disappear before the checks below, not after them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!fx.window.isNull());
        QVERIFY(!sub.isNull() && sub->isVisible());
        QVERIFY(w->result().isActive());
        QVERIFY(held.finish());
        // The same action succeeds once the export has ended, so the refusal was not permanent.
        closeIt();
    }
    // Exactly one: the refused attempt must not have closed the result, and the closing must not
    // report it twice.
    QCOMPARE(closed.size(), 1);
    QTRY_VERIFY(fx.window.isNull());
    // Already null in the cases without an MDI frame, where it passes at once.
    QTRY_VERIFY(sub.isNull());
    // An export dialog on the window now says it has closed.
    QVERIFY(source.isNull());

    // A second window over the same fixture begins empty: no text, result or rows are left behind
    // by the first, and the tree is filled anew.
    QueryWindow* again = fx.open();
    QVERIFY(again->editor()->toPlainText().isEmpty());
    QVERIFY(!again->result().isActive());
    QCOMPARE(again->gridModel().rowCount(), 0);
    QCOMPARE(captions(again->tableTree()->topLevelItem(0)->child(0)),
             (QStringList{"Emp", "T_qj<leave records>", "x--y"}));
}

void TestQueryWindow::exportRunningLocksWindow()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    w->tableTree()->expandAll();
    fx.run("select * from emp");
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->editor()->setFocus();
    HeldExport held;
    QVERIFY(held.start(*w));
    QVERIFY(!w->executeButton()->isEnabled());
    QVERIFY(!w->loadSqlButton()->isEnabled());
    QVERIFY(!w->closeButton()->isEnabled());

    // The editor still takes text during an export; only running it is locked. The three attempts
    // that follow use the direct call, the key and the tree.
    w->editor()->setPlainText("SELECT  * FROM T_qj");
    w->runStatement();
    QTest::keyClick(w->editor(), Qt::Key_F5);
    w->tableTree()->setCurrentItem(findNode(w->tableTree(), "Emp"));
    w->runSelectedTable();
    // close() gives false because the window ignores the close event while the export reads its
    // result.
    QVERIFY(!w->close());
    QCoreApplication::processEvents();
    QVERIFY(!fx.window.isNull());
    // None of the attempts may have replaced the result that the export is working on.
    QCOMPARE(w->result().sql(), QStringLiteral("select * from emp"));
    QCOMPARE(w->gridModel().rowCount(), 3);

    QVERIFY(held.finish());
    // The lock goes with the export. F5 now runs a different statement, whose two rows show that
    // it was not merely queued from before.
    QVERIFY(w->executeButton()->isEnabled());
    w->editor()->setPlainText("SELECT  * FROM T_qj");
    QTest::keyClick(w->editor(), Qt::Key_F5);
    fx.settle();
    QCOMPARE(w->result().sql(), QStringLiteral("SELECT  * FROM T_qj"));
    QCOMPARE(w->gridModel().rowCount(), 2);
}

void TestQueryWindow::gridIsLazy()
{
    Fixture fx;
    QList<QVariantList> rows;
    // The first column holds the row's own number, so a value tells which row it came from.
    for (int i = 0; i < 5000; ++i)
        rows.append(QVariantList{i, QStringLiteral("列%1").arg(i)});
    fx.db.addResult("select * from big", {MemoryDatabase::col("n", T::Integer), MemoryDatabase::col("t", T::String)},
                    rows);
    QueryWindow* w = fx.open();
    fx.run("select * from big");
    ResultGridModel& m = w->gridModel();
    const int first = m.rowCount();
    // The first block must leave rows outstanding, otherwise nothing below would show that later
    // ones come on demand.
    QVERIFY(first > 0 && first < 5000);
    QCOMPARE(first, w->result().fetchedRowCount());
    QCOMPARE(m.index(first - 1, 1).data().toString(), QStringLiteral("列%1").arg(first - 1));
    QVERIFY(m.canFetchMore({}));
    m.fetchMore({});
    // The rows come from the worker.
    QTRY_VERIFY(m.rowCount() > first);
    QCOMPARE(m.rowCount(), w->result().fetchedRowCount());
    fx.settle();
    w->grid()->scrollToBottom();
    // Counting reads to the end. Within the budget the rows read are kept, which is why the grid
    // holds all 5000 afterwards; countAndExportPastBudget shows the other case.
    w->showRecordCount();
    fx.settle();
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("記錄總數為 : 5000")});
    QCOMPARE(m.rowCount(), 5000);
    QVERIFY(!m.canFetchMore({}));
    QCOMPARE(m.index(4999, 0).data().toString(), QStringLiteral("4999"));
}

void TestQueryWindow::columnsFitWidestValue_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QVariant>("early"); // every row but the last
    QTest::addColumn<QVariant>("late");  // the last row, long after the first block
    QTest::addColumn<bool>("fits");

    const QDateTime midnight(QDate(2024, 1, 2), QTime(0, 0));
    QTest::newRow("integer") << MemoryDatabase::col("id", T::Integer) << QVariant(7) << QVariant(149999) << true;
    QTest::newRow("small integer") << MemoryDatabase::col("n", T::SmallInt) << QVariant(1) << QVariant(-32768) << true;
    // One above the lowest 64-bit value, because 9223372036854775808 does not fit the type as a
    // positive literal before the minus applies. Both texts are 20 characters long, so the width
    // is the same.
    QTest::newRow("large integer") << MemoryDatabase::col("n", T::LargeInt) << QVariant(1)
                                   << QVariant(Q_INT64_C(-9223372036854775807)) << true;
    QTest::newRow("float") << MemoryDatabase::col("f", T::Float) << QVariant(1.5) << QVariant(-1.23456789012345e-300)
                           << true;
    // The widest value the type allows: 8 digits before the point and 2 after make the precision
    // of 10, plus the sign.
    QTest::newRow("decimal(10,2)") << MemoryDatabase::col("d", T::Bcd, 10, 2) << QVariant("1.50")
                                   << QVariant("-99999999.99") << true;
    // Precision 20 with 6 decimals leaves 14 digits before the point. The value is passed as text
    // because a double could not hold all 20 digits.
    QTest::newRow("decimal(20,6), all decimals shown")
        << MemoryDatabase::col("d", T::FmtBcd, 20, 6) << QVariant("1") << QVariant("-99999999999999.999999") << true;
    QTest::newRow("date") << MemoryDatabase::col("d", T::Date) << QVariant(QDate(2024, 1, 1))
                          << QVariant(QDate(2024, 12, 28)) << true;
    QTest::newRow("time") << MemoryDatabase::col("t", T::Time) << QVariant(QTime(1, 0)) << QVariant(QTime(23, 59, 59))
                          << true;
    // The rows in the first block are at midnight and may show a date alone, so a width taken from
    // them would cut off the time of the last row.
    QTest::newRow("date-time: seconds after dates alone")
        << MemoryDatabase::col("at", T::DateTime) << QVariant(midnight)
        << QVariant(QDateTime(QDate(2024, 12, 28), QTime(23, 58, 58))) << true;
    QTest::newRow("truth value") << MemoryDatabase::col("b", T::Boolean) << QVariant(true) << QVariant(false) << true;
    // A text column is the counter-case: no type tells how wide 40 letters W will be, so the width
    // from the first rows stays and the late value does not fit.
    QTest::newRow("text: sized by the first rows")
        << MemoryDatabase::col("s", T::String) << QVariant("a") << QVariant(QString(40, QLatin1Char('W'))) << false;
}

// Columns are sized when the result opens, from the rows fetched by then; a
// number, date or time fetched later still fits.
void TestQueryWindow::columnsFitWidestValue()
{
    QFETCH(ColumnInfo, column);
    QFETCH(QVariant, early);
    QFETCH(QVariant, late);
    QFETCH(bool, fits);
    Fixture fx;
    // Row 2999 is the only one with the late value and lies well beyond the first block, so it
    // cannot influence the initial width.
    QList<QVariantList> rows(2999, QVariantList{early});
    rows.append(QVariantList{late});
    fx.db.addResult("select * from wide", {column}, rows);
    QueryWindow* w = fx.open();
    fx.run("select * from wide");
    // Read before further rows are fetched, since the claim is about the width chosen when the
    // result opened.
    const int width = w->grid()->columnWidth(0);
    // Each fetch runs in the background and ends before the next starts.
    while (w->gridModel().canFetchMore({}) || w->activity() != QueryWindow::Activity::Idle) {
        w->gridModel().fetchMore({});
        QTest::qWait(1);
    }
    const QModelIndex last = w->gridModel().index(2999, 0);
    QCOMPARE(last.data().toString().isEmpty(), false);
    QStyleOptionViewItem option;
    option.initFrom(w->grid());
    option.widget = w->grid();
    // The delegate's own size hint is the measure, with the grid's font and style, and not a guess
    // from the number of characters.
    const int needed = w->grid()->itemDelegate()->sizeHint(option, last).width();
    // Compared with fits in both directions: the text row fails if the column turns out wide
    // enough after all.
    QVERIFY2((width >= needed) == fits,
             qPrintable(QStringLiteral("%1: %2 wide, %3 needed").arg(last.data().toString()).arg(width).arg(needed)));
}

// The grid's current row is where an export's walk over the rows ended; the
// rows it fetched on the way show.
void TestQueryWindow::exportWalkEndsOnLastRow()
{
    Fixture fx;
    QList<QVariantList> rows;
    for (int i = 0; i < 3000; ++i)
        rows.append(QVariantList{i});
    fx.db.addResult("select * from big", {MemoryDatabase::col("n", T::Integer)}, rows);
    QueryWindow* w = fx.open();
    fx.run("select * from big");
    // Opening a result puts the grid on its first row, which gives the walk a different row to
    // move to.
    QTRY_COMPARE(w->grid()->currentIndex().row(), 0);
    QVERIFY(w->gridModel().rowCount() < 3000);
    HeldExport held;
    QVERIFY(held.start(*w));
    QCOMPARE(w->activity(), QueryWindow::Activity::Exporting);
    // Releasing the export lets it seek past the end, which fetches the remaining rows and leaves
    // the query on the last one.
    QVERIFY(held.finish());
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    QCOMPARE(w->gridModel().rowCount(), 3000);
    QVERIFY(w->result().allFetched());
    QTRY_COMPARE(w->grid()->currentIndex().row(), 2999);
}

void TestQueryWindow::blockExportKeepsCurrentRow_data()
{
    QTest::addColumn<int>("current");
    QTest::newRow("first row") << 0;
    QTest::newRow("a middle row") << 7;
    // Worked out in the test, since the number of rows in the first block is not fixed here.
    QTest::newRow("last row held") << -1;
}

// An export that reads the blocks, as XLSX and CSV do, leaves the cursor on
// the first row: the grid stays where it was.
void TestQueryWindow::blockExportKeepsCurrentRow()
{
    QFETCH(int, current);
    Fixture fx;
    QList<QVariantList> rows;
    for (int i = 0; i < 3000; ++i)
        rows.append(QVariantList{i});
    fx.db.addResult("select * from big", {MemoryDatabase::col("n", T::Integer)}, rows);
    QueryWindow* w = fx.open();
    fx.run("select * from big");
    QTRY_COMPARE(w->grid()->currentIndex().row(), 0);
    // Uses the number of rows held now; later fetches make the grid longer, but the chosen row
    // keeps its number.
    if (current < 0)
        current = w->gridModel().rowCount() - 1;
    w->grid()->setCurrentIndex(w->gridModel().index(current, 0));
    // The last row asks for the next block first.
    QTRY_COMPARE(w->activity(), QueryWindow::Activity::Idle);
    bool done = false;
    ExportTask task;
    task.write = [](Query& query, ProgressSink&, const std::atomic<bool>&) {
        // Reads block by block and not by moving the query from row to row. The walk in HeldExport
        // moves the grid to the end; this one must not.
        QueryRowSource source(query);
        while (source.nextBlock()) {
        }
    };
    task.done = [&done] { done = true; };
    QVERIFY(w->startExport(std::move(task)));
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QCOMPARE(w->gridModel().rowCount(), 3000);
    // All rows have been added by now, and still the current row is the one chosen before the
    // export.
    QCOMPARE(w->grid()->currentIndex().row(), current);
}

void TestQueryWindow::decimalColumnsWiden_data()
{
    QTest::addColumn<ColumnInfo>("column");
    QTest::addColumn<QString>("late");

    // No precision is given, so the type tells nothing about the width, unlike decimal(10,2) in
    // columnsFitWidestValue.
    QTest::newRow("numeric without precision") << MemoryDatabase::col("avg", T::FmtBcd) << QStringLiteral("1249992.5");
    QTest::newRow("decimals beyond the first block")
        << MemoryDatabase::col("d", T::FmtBcd) << QStringLiteral("-12345678901234567890.123456789");
}

// A decimal whose width no type tells widens its column once it arrives:
// no digit is cut to "…".
void TestQueryWindow::decimalColumnsWiden()
{
    QFETCH(ColumnInfo, column);
    QFETCH(QString, late);
    Fixture fx;
    QList<QVariantList> rows(2999, QVariantList{QStringLiteral("1")});
    rows.append(QVariantList{late});
    fx.db.addResult("select * from wide", {column}, rows);
    QueryWindow* w = fx.open();
    fx.run("select * from wide");
    // Both conditions are needed: a fetch may still be delivering rows when the model has no more
    // to ask for. The short wait lets the event loop hand over what the worker brought.
    while (w->gridModel().canFetchMore({}) || w->activity() != QueryWindow::Activity::Idle) {
        w->gridModel().fetchMore({});
        QTest::qWait(1);
    }
    const QModelIndex last = w->gridModel().index(2999, 0);
    // Compared as text in full, so digits lost on the way through a floating-point number would
    // show.
    QCOMPARE(last.data().toString(), late);
    QStyleOptionViewItem option;
    option.initFrom(w->grid());
    option.widget = w->grid();
    const int needed = w->grid()->itemDelegate()->sizeHint(option, last).width();
    // The width is read after the fetches here, because this column is meant to grow when the wide
    // value arrives.
    QVERIFY2(w->grid()->columnWidth(0) >= needed,
             qPrintable(QStringLiteral("%1 wide, %2 needed").arg(w->grid()->columnWidth(0)).arg(needed)));
}

void TestQueryWindow::accessibleTexts_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<bool>("fetchAll");
    QTest::addColumn<QString>("description");

    // Only the ending is given, since the number of rows in the first block is not fixed; the test
    // checks the number against the grid separately.
    QTest::newRow("more to come") << 3000 << false << QStringLiteral("（未取完）");
    QTest::newRow("all fetched") << 3000 << true << QStringLiteral("已取 3,000 列（已取完）");
    // Three rows fit in the first block, so the result counts as complete without a further fetch.
    QTest::newRow("small result") << 3 << false << QStringLiteral("已取 3 列（已取完）");
}

// A NULL reads "NULL" to a screen reader, an empty text nothing; the grid
// tells the rows fetched and whether more come.
void TestQueryWindow::accessibleTexts()
{
    QFETCH(int, rowCount);
    QFETCH(bool, fetchAll);
    QFETCH(QString, description);
    Fixture fx;
    QList<QVariantList> rows;
    // A NULL and an empty text side by side: they look alike in the grid and must differ in what
    // is read out.
    rows.append(QVariantList{QVariant(), QString()});
    for (int i = 1; i < rowCount; ++i)
        rows.append(QVariantList{i, QStringLiteral("x")});
    fx.db.addResult("select * from t", {MemoryDatabase::col("n", T::Integer), MemoryDatabase::col("s", T::String)},
                    rows);
    QueryWindow* w = fx.open();
    fx.run("select * from t");
    QTRY_VERIFY(w->gridModel().rowCount() > 0);
    QTRY_COMPARE(w->activity(), QueryWindow::Activity::Idle);
    if (fetchAll) {
        while (w->gridModel().canFetchMore({}) || w->activity() != QueryWindow::Activity::Idle) {
            w->gridModel().fetchMore({});
            QTest::qWait(1);
        }
    }
    QCOMPARE(w->gridModel().index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("NULL"));
    // Empty text stays empty; reading it as "NULL" would claim that the value is missing.
    QCOMPARE(w->gridModel().index(0, 1).data(Qt::AccessibleTextRole).toString(), QString());
    if (rowCount > 1)
        QCOMPARE(w->gridModel().index(1, 1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("x"));
    QVERIFY2(w->grid()->accessibleDescription().endsWith(description), qPrintable(w->grid()->accessibleDescription()));
    if (!fetchAll)
        QVERIFY(w->grid()->accessibleDescription().startsWith(
            QStringLiteral("已取 %1 列").arg(QLocale(QLocale::English).toString(w->gridModel().rowCount()))));
}

// A line of 300,000 characters is taken as it is in the file, wrapped
// anywhere and without colours (each would lay out in time that grows with
// the square of the line, or colour it on every keystroke), and runs as it
// is; the short line after it is coloured.
void TestQueryWindow::loadSqlLongLine()
{
    Fixture fx;
    const QString text = longLineSql(300'000);
    // Registered under the complete statement, so a line that was cut or broken on its way would
    // find no result.
    fx.db.addResult(text, {MemoryDatabase::col("a", T::String)}, {{QStringLiteral("x")}});
    QueryWindow* w = fx.open();
    QVERIFY(!w->editor()->wrapsAnywhere());
    fx.ui.answerFile(writeSqlFile(fx, "long.sql", text));
    w->loadSql();
    QCOMPARE(fx.ui.calls.size(), 1); // the file dialog, no box
    QCOMPARE(w->editorWholeText(), text);
    QVERIFY(w->editor()->wrapsAnywhere());
    const QTextBlock first = w->editor()->document()->firstBlock();
    // A block's length counts its separator, hence the minus one. The 14 are the characters around
    // the run of x.
    QCOMPARE(first.length() - 1, 300'000 + 14);
    // No formats means that the highlighter left this line alone, while the next one has some: the
    // decision is made per line and not for the whole document.
    QVERIFY(first.layout()->formats().isEmpty());
    QVERIFY(!first.next().layout()->formats().isEmpty());
    w->runStatement();
    fx.settle();
    QCOMPARE(fx.db.executed().last(), text);
    QCOMPARE(w->gridModel().rowCount(), 1);
    // Short lines again: wrapped at word boundaries.
    w->editor()->selectAll();
    // Typing replaces the selection, so the long line is gone and the wrapping has to go back
    // without a new file being loaded.
    QTest::keyClicks(w->editor(), "select 1");
    QVERIFY(!w->editor()->wrapsAnywhere());
}

// A line longer than the editor takes: the file is not loaded, a box names
// it and its longest line, the editor is as it was.
void TestQueryWindow::loadSqlRefusesTooLongLine()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    w->editor()->setPlainText("select 1");
    const QString text = QStringLiteral("select 2\r\n") + longLineSql(3'000'000);
    const QString path = writeSqlFile(fx, "huge.sql", text);
    fx.ui.answerFile(path);
    w->loadSql();
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("select 1"));
    QCOMPARE(fx.ui.messages().size(), 1);
    // Numbers in this box follow the system's locale, unlike the result label, which always groups
    // with commas.
    const QLocale locale = QLocale::system();
    // The length reported is the whole line, 3,000,000 plus the 14 characters around it, against a
    // limit of 500,000.
    QCOMPARE(fx.ui.messages().first(),
             QStringLiteral("沒有載入 %1：第 2 行有 %2 個字元，編輯器一行最多 %3 個字元。")
                 .arg(QDir::toNativeSeparators(path), locale.toString(3'000'014), locale.toString(500'000)));
    // The box also tells the user another way to run such a file, by the command-line export.
    QVERIFY(fx.ui.calls.last().detail.contains("qtool-export --sql"));
    QVERIFY(!w->editor()->wrapsAnywhere());
}

// Megabytes of short lines: as they are, wrapped at word boundaries.
void TestQueryWindow::loadSqlManyLines()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    QString text = QStringLiteral("select");
    // Ends at the first length of 4,000,000 or more. A single arg(i) fills all three %1, so each
    // line has its own names and value.
    for (int i = 0; text.size() < 4'000'000; ++i)
        text += QStringLiteral("\r\n  c%1 + 12.5 as \"列%1\", '值 %1' /* x */,").arg(i);
    text += QStringLiteral("\r\n  1 from t");
    fx.ui.answerFile(writeSqlFile(fx, "lines.sql", text));
    w->loadSql();
    // Only the file dialog: the limit is on one line's length, and the size of the file alone
    // raises no box.
    QCOMPARE(fx.ui.calls.size(), 1);
    QCOMPARE(w->editorWholeText(), text);
    QVERIFY(!w->editor()->wrapsAnywhere());
}

// A paste that would make a line too long is refused with a box, the
// editor as it was; a long one it takes wraps anywhere, and undone, the
// editor wraps at word boundaries again.
void TestQueryWindow::pasteLongLine()
{
    Fixture fx;
    QueryWindow* w = fx.open();
    w->editor()->setPlainText("select 1");
    w->editor()->moveCursor(QTextCursor::End);
    // The paste alone is exactly as long as a line may be. The eight characters already on the
    // line push it over, so the check has to look at the resulting line and not at the clipboard.
    QApplication::clipboard()->setText(QString(SqlEditor::kMaxLineLength, QLatin1Char('y')));
    w->editor()->paste(); // with "select 1" before it: one character too many
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("select 1"));
    QCOMPARE(fx.ui.messages().size(), 1);
    QVERIFY2(fx.ui.messages().first().startsWith(QStringLiteral("沒有貼上：貼上後第 1 行有 ")),
             qPrintable(fx.ui.messages().first()));
    QApplication::clipboard()->setText(QStringLiteral("\n") + QString(20'000, QLatin1Char('y')));
    w->editor()->paste();
    QCOMPARE(fx.ui.messages().size(), 1);
    QCOMPARE(w->editor()->document()->blockCount(), 2);
    QVERIFY(w->editor()->wrapsAnywhere());
    // One undo takes back the whole paste, and the wrapping must follow the text as it is after
    // that.
    w->editor()->undo();
    QCOMPARE(w->editor()->toPlainText(), QStringLiteral("select 1"));
    QVERIFY(!w->editor()->wrapsAnywhere());
}

void TestQueryWindow::gridBudgetFromMemory()
{
    using GridBudget::Memory;
    constexpr qint64 mb = 1 << 20;
    // With no limit known, nothing holds the budget down and it takes its upper bound.
    QCOMPARE(GridBudget::bytesFor(Memory{}), GridBudget::kMostBytes);
    Memory small;
    small.physical = 4096 * mb;
    // An eighth of the physical memory: 4096 MB / 8 = 512 MB.
    QCOMPARE(GridBudget::bytesFor(small), 512 * mb);
    Memory capped = small;
    capped.addressLimit = 2048 * mb;
    capped.addressUsed = 600 * mb;
    // For the address space a quarter of what is still free counts: (2048 - 600) / 4 = 362 MB,
    // which is less than the 512 MB from physical memory.
    QCOMPARE(GridBudget::bytesFor(capped), 362 * mb);
    capped.dataLimit = 1000 * mb;
    capped.dataUsed = 200 * mb;
    // The smallest figure wins: (1000 - 200) / 4 = 200 MB for data, below the 362 MB for
    // addresses.
    QCOMPARE(GridBudget::bytesFor(capped), 200 * mb);
    // More used than allowed leaves a negative remainder, which must end at the lower bound and
    // not in a negative budget.
    capped.addressUsed = capped.addressLimit + 1;
    QCOMPARE(GridBudget::bytesFor(capped), GridBudget::kLeastBytes);
    Memory group;
    group.groupLimit = 1024 * mb;
    // A group's limit is treated like physical memory: 1024 MB / 8 = 128 MB.
    QCOMPARE(GridBudget::bytesFor(group), 128 * mb);
    QVERIFY(GridBudget::defaultBytes() >= GridBudget::kLeastBytes);
}

// Ctrl+End on an endless result: the grid stops at its budget, on the last
// row it holds, says so in the status bar, and the window is idle; sorting
// works on the rows held, scrolling fetches no more.
void TestQueryWindow::gridStopsAtBudget()
{
    Fixture fx;
    addEndless(fx.db);
    QueryWindow* w = fx.open();
    const qsizetype budget = 256 * 1024;
    w->setGridByteBudget(budget);
    fx.run("select n from forever");
    // The first block lies within the budget, so nothing is said about a limit yet.
    QVERIFY(!w->gridLimitLabel()->isVisible());
    QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
    fx.settle();
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    const ResultGridModel& m = w->gridModel();
    // The number depends on what a row costs, so it is read from the model and used in the checks
    // that follow.
    const int rows = m.rowCount();
    QVERIFY(w->result().capped());
    QVERIFY(!w->result().allFetched());
    // Capped and not all fetched: more rows exist, but the model must stop offering them or the
    // view would go on asking.
    QVERIFY(!m.canFetchMore({}));
    // The fetch goes on until the budget is reached, so the cost ends at or just above it and not
    // below.
    QVERIFY2(heldCost(*w) >= budget, qPrintable(QString::number(heldCost(*w))));
    // At most about a row more than the budget.
    QVERIFY2(heldCost(*w) < budget + 2048, qPrintable(QString::number(heldCost(*w))));
    QTRY_COMPARE(w->grid()->currentIndex().row(), rows - 1);
    QCOMPARE(m.index(rows - 1, 1).data().toString(), QStringLiteral("列%1").arg(rows - 1));
    QVERIFY(w->gridLimitLabel()->isVisible());
    // The budget of 256 KB is shown in whole megabytes and so appears as 0 MB. The row count uses
    // the system's locale.
    QCOMPARE(w->gridLimitLabel()->text(),
             QStringLiteral("表格只顯示前 %1 列（上限 0 MB），導出不受此限").arg(QLocale::system().toString(rows)));
    // Again: nothing more comes.
    QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
    w->grid()->scrollToBottom();
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    // A capped result sorts: it holds all it will.
    w->sortByColumn(0);
    QTRY_COMPARE(m.sortColumn(), 0);
    w->sortByColumn(0);
    QTRY_VERIFY(m.sortDescending());
    QCOMPARE(m.index(0, 0).data().toString(), QString::number(rows - 1));
    QCOMPARE(m.rowCount(), rows);
    QVERIFY(fx.ui.calls.isEmpty());
    // A new statement: no limit said.
    fx.run("SELECT  * FROM T_qj");
    // The cap belongs to one result; the next statement starts without it although the byte budget
    // itself stays set.
    QVERIFY(!w->gridLimitLabel()->isVisible());
    QVERIFY(!w->result().capped());
}

// The record count reads past the budget without holding the rows and
// counts them all; an export after it runs the statement again and has
// every row, the grid still within its budget.
void TestQueryWindow::countAndExportPastBudget()
{
    Fixture fx;
    QList<QVariantList> rows;
    for (int i = 0; i < 20'000; ++i)
        rows.append(QVariantList{i});
    fx.db.addResult("select * from big", {MemoryDatabase::col("n", T::Integer)}, rows);
    QueryWindow* w = fx.open();
    // Far too little for 20,000 rows even when each holds a single number, so the count is bound
    // to pass it.
    const qsizetype budget = 64 * 1024;
    w->setGridByteBudget(budget);
    fx.run("select * from big");
    w->showRecordCount();
    fx.settle();
    QCOMPARE(fx.ui.messages(), QStringList{QStringLiteral("記錄總數為 : 20000")});
    const int held = w->gridModel().rowCount();
    QVERIFY2(held < 20'000, qPrintable(QString::number(held)));
    QVERIFY(w->result().capped());
    QVERIFY(w->gridLimitLabel()->isVisible());
    // Asked again: known.
    w->showRecordCount();
    // The answer comes without settling first, because the total is known from the first count and
    // nothing has to be read again.
    QCOMPARE(fx.ui.messages().size(), 2);
    QCOMPARE(fx.ui.messages().last(), QStringLiteral("記錄總數為 : 20000"));

    const int runs = int(fx.db.executed().size());
    int exported = 0;
    bool done = false;
    ExportTask task;
    task.write = [&exported](Query& q, ProgressSink&, const std::atomic<bool>&) {
        // The comma makes the seek happen before eof() is asked, so the question is about the row
        // just sought. The loop ends at the first row past the end, after 20,000 steps.
        for (int row = 0; q.seek(row), !q.eof(); ++row)
            ++exported;
    };
    task.done = [&done] { done = true; };
    QVERIFY(w->startExport(std::move(task)));
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QCOMPARE(exported, 20'000);
    // One more statement than before: the rows past the budget were not kept, so the export has to
    // run the query again to get them.
    QCOMPARE(fx.db.executed().size(), runs + 1);
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    // The export's rows must not end up in the grid: its cost, its cap and the limit label are as
    // they were before.
    QVERIFY(heldCost(*w) < budget + 2048);
    QVERIFY(w->result().capped());
    QVERIFY(w->gridLimitLabel()->isVisible());
}

// An allocation that fails while rows come for the grid ends the fetch
// with a box; the rows held stay, the grid stops there, the window idles.
void TestQueryWindow::gridFetchOutOfMemory()
{
    Fixture fx;
    addEndless(fx.db);
    // Fetch calls count from 1. Three blocks of 100 rows arrive and the fourth fetch throws, which
    // gives the 300 rows expected below.
    fx.db.setBeforeFetch([](int call) {
        if (call == 4)
            throw std::bad_alloc();
    });
    QueryWindow* w = fx.open();
    w->setBlockRows(100);
    fx.run("select n from forever");
    // Ctrl+End on an endless result keeps fetching, so the failing call is certain to be reached.
    QTest::keyClick(w->grid(), Qt::Key_End, Qt::ControlModifier);
    fx.settle();
    QCOMPARE(w->activity(), QueryWindow::Activity::Idle);
    QCOMPARE(w->result().fetchedRowCount(), 300);
    QCOMPARE(w->gridModel().rowCount(), 300);
    QCOMPARE(fx.ui.errors(),
             QStringList{QStringLiteral("記憶體不足，已停止取回資料：表格保留已取回的 300 列，導出不受此限。")});
    // Running out of memory ends in the same state as reaching the budget: capped, nothing more to
    // fetch, and the label shown.
    QVERIFY(w->result().capped());
    QVERIFY(!w->gridModel().canFetchMore({}));
    QVERIFY(w->gridLimitLabel()->isVisible());
    // The jump to the end finishes on the last row that did arrive.
    QTRY_COMPARE(w->grid()->currentIndex().row(), 299);
}

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in this .cpp, so its moc file has to be included after it.
QTEST_MAIN(TestQueryWindow)
#include "tst_querywindow.moc"

// The query window on the real databases: SQLite always, PostgreSQL and the
// stand-in SQL Server when their servers are running.
#include "common/Cp950.h"
#include "engine/ResultSet.h"
#include "support/ExportTestKit.h"
#include "support/FakeUiServices.h"
#include "support/LinkRelay.h"
#include "support/QueryWindowFixture.h"
#include "support/TestDatabases.h"
#include "support/TestFiles.h"
#include "workbench/GridBudget.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportCoordinator.h"
#include "workbench/ui/ExportDialog.h"
#include "workbench/ui/ParameterPrompt.h"
#include "workbench/ui/QueryWindow.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

// The leave table: canned on the stand-in SQL Server, created elsewhere.
QString leaveTable(const QString& db)
{
    // The tests compare this spelling with the tree caption, while the constructor of Window
    // writes the key in lower case. For "T_qj" the file holds "t_qj" and the caption must still
    // show "T_qj".
    return db == "sqlserver" ? "T_qj" : "wb_leave";
}

// An empty list means there is nothing to create, and Window then leaves the connection unopened.
// The drops come first so that a repeated run starts from the same rows. wb_t2 stays empty, and
// the two rows of wb_t1 are what the insert test counts later.
QStringList setup(const QString& db)
{
    if (db == "sqlserver")
        return {};
    // PostgreSQL has no nvarchar type, so the text column differs by database.
    const QString text = TestDatabases::isSqlite(db) ? "nvarchar(50)" : "varchar(50)";
    return {"drop table if exists wb_leave",
            "create table wb_leave (id int, memo " + text + ")",
            "insert into wb_leave values (1, '事假')",
            "insert into wb_leave values (2, '病假')",
            "drop table if exists wb_t1",
            "drop table if exists wb_t2",
            "create table wb_t1 (a int)",
            "create table wb_t2 (a int)",
            "insert into wb_t1 values (1)",
            "insert into wb_t1 values (2)"};
}

struct Window : QueryWindowFixture {
    QTemporaryDir dir;
    FakeUiServices ui;
    TestDatabases::Connection c;
    QueryWindow* w = nullptr;

    // readOnly: the window's session is read-only; its tables are made
    // through a writable connection first. login: another user and
    // password, for a window that makes no tables.
    explicit Window(const QString& db, bool readOnly = false,
                    const std::optional<std::pair<QString, QString>>& login = std::nullopt)
    {
        TestFiles::writeFile(
            dir.filePath("objects.ini"),
            Cp950::encode("[tables]\r\n" + leaveTable(db).toLower() + QStringLiteral("=請假記錄\r\n")));
        c = TestDatabases::connection(db, login.has_value());
        if (login) {
            TestDatabases::change(*c.database, [&](ConnectionProfile& p) {
                p.user = login->first;
                p.password = login->second;
            });
        } else if (!setup(db).isEmpty()) {
            c.database->open();
            TestDatabases::run(*c.database, setup(db));
        }
        if (readOnly)
            c = TestDatabases::connection(db, true);
        ctx.ui = &ui;
        ctx.session = c.session.get();
        ctx.db = c.database.get();
        ctx.programPath = dir.filePath("qtool");
        settleMs = 120000;
        window = new QueryWindow(ctx);
        w = window;
        // As the main window gives it, from the settings.
        w->setDatabaseKind(TestDatabases::profile(db).kind);
        tester = std::make_unique<QAbstractItemModelTester>(&w->gridModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        w->resize(1000, 700);
        w->show();
        (void)QTest::qWaitFor([&] { return !w->databaseBusy(); }, 60000);
    }
    // A new window on the same connection, which lists the tables anew.
    void reopen()
    {
        destroyWindow();
        window = w = new QueryWindow(ctx);
        w->show();
        (void)QTest::qWaitFor([&] { return !w->databaseBusy(); });
    }
    ~Window() override
    {
        // The window goes before the connection it reads.
        destroyWindow();
    }
};

// wb_big: 200,000 rows (x, '列 ' || x), made on the database itself
// (fewer where TestDatabases::bigResultRows says).
void addBigTableRows()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QStringList>("create");
    QTest::addColumn<int>("rows");
    const auto sqliteBig = [](int rows) {
        return QStringList{"drop table if exists wb_big",
                           QString("create table wb_big as with recursive c(x) as (select 1 union all "
                                   "select x + 1 from c where x < %1) select x, '列 ' || x as label from c")
                               .arg(rows)};
    };
    for (const char* db : {"sqlite", "sqlite-odbc"}) {
        const int rows = TestDatabases::bigResultRows(db, 200000);
        QTest::newRow(db) << db << sqliteBig(rows) << rows;
    }
    QTest::newRow("postgresql") << "postgresql"
                                << QStringList{"drop table if exists wb_big",
                                               "create table wb_big as select x, '列 ' || x as label from "
                                               "generate_series(1, 200000) as g(x)"}
                                << 200000;
}

// Statements that keep the database busy for many seconds: the whole
// statement (slow), or the rows after the first few thousand (slowRows).
// The stand-in SQL Server answers at once; it has no slow statement.
void addSlowRows()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("slow");
    // On PostgreSQL x up to 5000 passes without a sleep; the other 55,000 rows cost at least 0.5
    // ms each, about 27 seconds. A length is never negative, so the condition drops no row and
    // just adds time.
    QTest::addColumn<QString>("slowRows");
    const QString counter = "with recursive c(x) as (select 1 union all select x + 1 from c where x < 500000000) ";
    // slowRows gives 1 to 2000 quickly, then a row at each 100 million, 2005 in all. After row
    // 2000 the database must step through almost 100 million values to find the next.
    QTest::newRow("sqlite") << "sqlite" << counter + "select count(*) from c"
                            << counter + "select x from c where x <= 2000 or x % 100000000 = 0";
    // The driver reads 4096 rows at a time, each read after the first takes
    // seconds. psqlODBC's SQLCancel stops a running statement but not a
    // read of rows: a count stops after the read under way.
    QTest::newRow("postgresql") << "postgresql"
                                << "select pg_sleep(120)"
                                << "select x from generate_series(1, 60000) as g(x) "
                                   "where x <= 5000 or length(cast(pg_sleep(0.0005) as text)) >= 0";
}

// A timer on the GUI thread that notes whether it fired while the window's
// result was busy with the database.
struct BusyTicks {
    QTimer timer;
    bool tickedWhileBusy = false;
    explicit BusyTicks(QueryWindow* w)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, w] {
            if (w->activity() != QueryWindow::Activity::Idle)
                tickedWhileBusy = true;
        });
        timer.start();
    }
};

// One row for each known database, whether or not its server runs; each test checks that itself
// with QTOOL_REQUIRE_DATABASE.
void addDatabaseRows()
{
    QTest::addColumn<QString>("db");
    for (const QString& name : TestDatabases::names())
        QTest::newRow(qPrintable(name)) << name;
}

// 執行全部 on the editor's text, its answers waited for.
void runScript(QueryWindowFixture& win, const QString& text)
{
    win.window->editor()->setPlainText(text);
    win.window->runScript();
    win.settle();
}

QStringList tabNames(const QueryWindow& w)
{
    QStringList names;
    for (int i = 0; i < w.resultPages()->count(); ++i)
        names << w.resultPages()->tabText(i);
    return names;
}

// A statement's end: SQL Server's batches end at a line of GO as well.
QString statementEnd(const QString& db)
{
    return db == "sqlserver" ? "\nGO\n" : ";\n";
}

} // namespace

class TestQueryWindowDb : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the first test and its data function, so the databases are
    // prepared before names() is asked for rows.
    void initTestCase() { TestDatabases::prepare(); }

    // A login the read-only session cannot hold back is named in the
    // status bar once connected, for as long as the window is open.
    void sessionWarning_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("superuser");
        for (const QString db : {"postgresql", "postgresql-odbc"}) {
            QTest::newRow(qPrintable(db + ": the test login")) << db << false;
            QTest::newRow(qPrintable(db + ": a superuser")) << db << true;
        }
    }

    void sessionWarning()
    {
        QFETCH(QString, db);
        QFETCH(bool, superuser);
        QTOOL_REQUIRE_DATABASE(db);
        std::pair<QString, QString> login{TestDatabases::user(db), TestDatabases::password(db)};
        if (superuser) {
            if (qEnvironmentVariable("QTOOL_TEST_PG_SUPERUSER").isEmpty()) {
                if (TestDatabases::required())
                    QFAIL("QTOOL_TEST_PG_SUPERUSER is not set");
                QSKIP("QTOOL_TEST_PG_SUPERUSER is not set (scripts/test.sh makes one)");
            }
            login = {qEnvironmentVariable("QTOOL_TEST_PG_SUPERUSER"),
                     qEnvironmentVariable("QTOOL_TEST_PG_SUPERUSER_PASSWORD")};
        }
        Window win(db, false, login);
        const auto warningLabel = [&] { return win.w->statusBar()->findChild<QLabel*>("sessionWarning"); };
        // The table list has been read by now; what it hands over comes next.
        if (superuser)
            QVERIFY(QTest::qWaitFor([&] { return warningLabel() != nullptr; }, 60000));
        else
            QTest::qWait(200);
        QLabel* warning = warningLabel();
        QCOMPARE(warning != nullptr, superuser);
        if (warning) {
            QVERIFY2(warning->text().contains("此登入是超級使用者"), qPrintable(warning->text()));
            // A message of the window's own does not cover it.
            win.run("select 1");
            QVERIFY(warning->isVisible());
        }
    }

    // After the server went away and came back, the next F5 connects again,
    // says so, and shows its rows.
    void reconnectsAfterLostConnection()
    {
        // ThreadSanitizer's runtime fails its own check when this process
        // forks the relay with threads running.
        if (TestDatabases::builtWithThreadSanitizer())
            QSKIP("starts a relay process, which ThreadSanitizer cannot follow");
        QTOOL_REQUIRE_DATABASE("postgresql");
        LinkRelay relay(qEnvironmentVariable("QTOOL_TEST_PG_HOST") + ":" + qEnvironmentVariable("QTOOL_TEST_PG_PORT"));
        QVERIFY(relay.port() > 0);
        Window win("postgresql", true);
        // From here on through the relay, connecting on the window's worker.
        win.c.database->close();
        TestDatabases::change(*win.c.database, [&](ConnectionProfile& p) {
            p.host = "127.0.0.1";
            p.port = QString::number(relay.port());
        });
        win.c.database->forgetPasswordOnceConnected();
        win.run("select 1 as n");
        QCOMPARE(win.column(0), QStringList{"1"});

        relay.down();
        QVERIFY(relay.up());
        win.run("select 2 as n union all select 3");
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        // Told just after the answer that came with it.
        QTRY_COMPARE(win.w->statusBar()->currentMessage(), QStringLiteral("連線已中斷，已重新連線"));
        QCOMPARE(win.column(0), (QStringList{"2", "3"}));
    }

    void treeDoubleClickRunsTable_data() { addDatabaseRows(); }
    void treeDoubleClickRunsTable()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        const QString caption = leaveTable(db) + QStringLiteral("<請假記錄>");
        const auto found = win.w->tableTree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->parent()->text(0), QStringLiteral("Tables"));
        win.w->tableTree()->expandAll();
        win.w->tableTree()->setCurrentItem(found.first());
        QTest::mouseDClick(win.w->tableTree()->viewport(), Qt::LeftButton, {},
                           win.w->tableTree()->visualItemRect(found.first()).center());
        win.settle();
        QCOMPARE(win.w->editor()->toPlainText(), "SELECT  * FROM " + leaveTable(db));
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.w->gridModel().headerData(1, Qt::Horizontal).toString(), QStringLiteral("memo"));
        QCOMPARE(win.column(1), (QStringList{QStringLiteral("事假"), QStringLiteral("病假")}));
    }

    void statementWithoutResultRunsThenFails_data() { addDatabaseRows(); }
    void statementWithoutResultRunsThenFails()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        // A good result comes first, so that the zero rows and columns checked below prove the
        // failed statement cleared the grid.
        win.run("SELECT  * FROM " + leaveTable(db));
        QCOMPARE(win.w->gridModel().rowCount(), 2);
        win.run(db == "sqlserver" ? "insert into t2 select * from t1" : "insert into wb_t2 select * from wb_t1");
        QCOMPARE(win.ui.errors(), QStringList{"Error creating cursor handle."});
        QVERIFY(!win.w->result().isActive());
        QCOMPARE(win.w->gridModel().rowCount(), 0);
        QCOMPARE(win.w->gridModel().columnCount(), 0);
        if (db == "sqlserver")
            return; // the stand-in keeps no rows
        // The error above does not mean the insert was skipped. wb_t1 has two rows, so 2 shows it
        // ran exactly once: no run would give 0, two runs 4.
        win.run("select count(*) from wb_t2");
        QCOMPARE(win.column(0), QStringList{"2"});
    }

    // What the server says besides its message is the box's smaller text.
    void databaseDetailInBox_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("detail");
        QTest::newRow("postgresql")
            << "postgresql"
            << "DETAIL:  the detail\nHINT:  the hint\nCONTEXT:  PL/pgSQL function qt_fail() line 1 at RAISE";
        // psqlODBC puts DETAIL into its message and gives no more.
        QTest::newRow("postgresql-odbc") << "postgresql-odbc"
                                         << "";
    }

    void databaseDetailInBox()
    {
        QFETCH(QString, db);
        QFETCH(QString, detail);
        QTOOL_REQUIRE_DATABASE(db);
        {
            TestDatabases::Connection writable = TestDatabases::connection(db);
            TestDatabases::run(*writable.database,
                               {"create or replace function qt_fail() returns int language plpgsql as $$ begin "
                                "raise exception 'boom' using detail = 'the detail', hint = 'the hint'; end $$"});
        }
        Window win(db, true);
        win.run("select qt_fail()");
        QCOMPARE(win.ui.calls.size(), 1);
        const FakeUiServices::Call& box = win.ui.calls.constFirst();
        QCOMPARE(box.kind, FakeUiServices::Kind::Error);
        QVERIFY2(box.text.startsWith("MainData: ") && box.text.contains("boom"), qPrintable(box.text));
        QCOMPARE(box.detail, detail);
        win.run("select 1/0");
        QCOMPARE(win.ui.calls.size(), 2);
        QCOMPARE(win.ui.calls.constLast().detail, QString());
    }

    // F5 on a statement with a parameter asks for its value: 取消 gives
    // the error it gave before there was a dialog, 確定 runs the statement
    // with the value bound, in the window's read-only session.
    void parameterValueFromDialog_data() { addDatabaseRows(); }
    void parameterValueFromDialog()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db, true);
        auto* prompt = win.w->findChild<ParameterPrompt*>("parameterPrompt");
        QVERIFY(prompt);
        // The stand-in SQL Server's canned leave table answers no
        // parameters; its file's staff table does.
        const QString sql
            = db == "sqlserver" ? "select name from staff where id = :v" : "select memo from wb_leave where id = :v";
        win.w->editor()->setPlainText(sql);
        win.w->runStatement();
        QVERIFY(prompt->dialog());
        prompt->dialog()->reject();
        QTRY_COMPARE(win.ui.errors(), QStringList{"MainData: No value for parameter 'v'"});
        QVERIFY(!win.w->result().isActive());

        win.w->runStatement();
        QVERIFY(prompt->dialog());
        prompt->dialog()->field(0)->setText("2");
        prompt->dialog()->accept();
        QTRY_VERIFY(win.w->result().isActive());
        win.settle();
        QCOMPARE(win.ui.errors().size(), 1);
        QCOMPARE(win.column(0), QStringList{db == "sqlserver" ? "abc" : "病假"});
        QCOMPARE(win.w->editor()->toPlainText(), sql);
    }

    // PostgreSQL's own cast reaches it from the editor as typed.
    void castRuns_data()
    {
        QTest::addColumn<QString>("db");
        QTest::newRow("postgresql") << "postgresql";
        QTest::newRow("postgresql-odbc") << "postgresql-odbc";
    }
    void castRuns()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        win.run("select now()::date as d, '12'::int + 1 as n");
        QCOMPARE(win.ui.errors(), QStringList());
        QCOMPARE(win.column(1), QStringList{"13"});
    }

    void oddTableNameIsQuoted_data()
    {
        QTest::addColumn<QString>("db");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("sqlite-odbc") << "sqlite-odbc";
        QTest::newRow("postgresql") << "postgresql";
    }
    void oddTableNameIsQuoted()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        TestDatabases::run(*win.c.database,
                           {"drop table if exists \"wb odd; x\"", "create table \"wb odd; x\" (a int)",
                            "insert into \"wb odd; x\" values (7)"});
        win.reopen();
        const auto found = win.w->tableTree()->findItems("wb odd; x", Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        win.w->tableTree()->setCurrentItem(found.first());
        win.w->runSelectedTable();
        win.settle();
        QCOMPARE(win.w->editor()->toPlainText(), QStringLiteral("SELECT  * FROM \"wb odd; x\""));
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.column(0), QStringList{"7"});
    }

    // Each table holds one row, its own name. A name cut at its "." or
    // "<" would open the other table of the pair.
    void quotedTableNamesOpenTheirOwnTable_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("statement");
        const QList<std::pair<QString, QString>> names{{"a.b", "SELECT  * FROM \"a.b\""},
                                                       {"Emp<x", "SELECT  * FROM \"Emp<x\""},
                                                       {"order", "SELECT  * FROM \"order\""},
                                                       {"x@y#z", "SELECT  * FROM \"x@y#z\""}};
        for (const QString& db : TestDatabases::names()) {
            for (const auto& [name, statement] : names)
                QTest::addRow("%s, %s", qPrintable(db), qPrintable(name)) << db << name << statement;
        }
    }
    void quotedTableNamesOpenTheirOwnTable()
    {
        QFETCH(QString, db);
        QFETCH(QString, name);
        QFETCH(QString, statement);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        if (db != "sqlserver") {
            // The Emp a cut name finds is PostgreSQL's emp.
            const QString emp = TestDatabases::isPostgres(db) ? "emp" : "Emp";
            QStringList create;
            for (const QString& table :
                 {QString("a.b"), QString("b"), QString("Emp<x"), emp, QString("order"), QString("x@y#z")}) {
                const QString quoted = '"' + table + '"';
                create << "drop table if exists " + quoted << "create table " + quoted + " (name varchar(20))"
                       << "insert into " + quoted + " values ('" + table + "')";
            }
            TestDatabases::run(*win.c.database, create);
            win.reopen();
        }
        const auto found = win.w->tableTree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        win.w->tableTree()->setCurrentItem(found.first());
        win.w->runSelectedTable();
        win.settle();
        QCOMPARE(win.w->editor()->toPlainText(), statement);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.column(0), QStringList{name});
    }

    void largeResultIsLazy_data() { addBigTableRows(); }
    void largeResultIsLazy()
    {
        QFETCH(QString, db);
        QFETCH(QStringList, create);
        QFETCH(int, rows);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        TestDatabases::run(*win.c.database, create);
        win.run("select * from wb_big order by x");
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        const ResultSet& q = win.w->result();
        ResultGridModel& m = win.w->gridModel();
        const int first = q.fetchedRowCount();
        QVERIFY2(first > 0 && first <= 10000, qPrintable(QString::number(first)));
        QCOMPARE(m.rowCount(), first);
        QCOMPARE(m.index(0, 1).data().toString(), QStringLiteral("列 1"));
        QVERIFY(m.canFetchMore({}));
        m.fetchMore({});
        QTRY_VERIFY(q.fetchedRowCount() > first);
        win.settle();
        QVERIFY(q.fetchedRowCount() < rows);
        QCOMPARE(m.rowCount(), q.fetchedRowCount());
        QCOMPARE(m.index(m.rowCount() - 1, 0).data().toString(), QString::number(m.rowCount()));
        win.w->showRecordCount();
        win.settle();
        QCOMPARE(win.ui.messages(), QStringList{QStringLiteral("記錄總數為 : %1").arg(rows)});
        QCOMPARE(m.rowCount(), rows);
    }

    // A read-only window on SQLite: a result still being read holds its
    // read lock (in rollback-journal mode another program cannot take the
    // write lock); the next run lets it go, and a text that would keep the
    // lock past its run is refused.
    void readOnlyWindowLetsLocksGo_data()
    {
        QTest::addColumn<QString>("db");
        for (const char* db : {"sqlite", "sqlite-odbc"})
            QTest::newRow(db) << db;
    }
    void readOnlyWindowLetsLocksGo()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        {
            TestDatabases::Connection writable = TestDatabases::connection(db);
            TestDatabases::run(*writable.database,
                               {"drop table if exists wb_big",
                                "create table wb_big as with recursive c(x) as (select 1 union all select x + 1 "
                                "from c where x < 50000) select x from c"});
        }
        Window win(db, true);
        const auto writerLocks = [] {
            sqlite3* other = nullptr;
            sqlite3_open_v2(QFile::encodeName(TestDatabases::sqliteFile()).constData(), &other, SQLITE_OPEN_READWRITE,
                            nullptr);
            const bool locked = sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close_v2(other);
            return locked;
        };
        QVERIFY(writerLocks());
        win.run("select x from wb_big");
        QVERIFY(win.w->gridModel().canFetchMore({}));
        QVERIFY(!writerLocks());
        win.run("pragma locking_mode = exclusive /* select */");
        QCOMPARE(win.ui.errors().size(), 1);
        QVERIFY2(win.ui.errors().constFirst().contains("not authorized"), qPrintable(win.ui.errors().join('\n')));
        QVERIFY(writerLocks());
        win.run("select count(*) from wb_big");
        QCOMPARE(win.column(0), QStringList{"50000"});
        QVERIFY(writerLocks());
    }

    // Ctrl+End fetches the rest on the worker and lands on the real last
    // row, in the column it started from.
    void ctrlEndShowsLastRow_data() { addBigTableRows(); }
    void ctrlEndShowsLastRow()
    {
        QFETCH(QString, db);
        QFETCH(QStringList, create);
        QFETCH(int, rows);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        TestDatabases::run(*win.c.database, create);
        win.run("select * from wb_big order by x");
        ResultGridModel& m = win.w->gridModel();
        QTableView* grid = win.w->grid();
        QVERIFY(m.rowCount() < rows);
        grid->setCurrentIndex(m.index(0, 1));
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(grid->currentIndex().row(), rows - 1, 60000);
        QCOMPARE(grid->currentIndex().column(), 1);
        QCOMPARE(m.rowCount(), rows);
        QCOMPARE(grid->currentIndex().data().toString(), QStringLiteral("列 %1").arg(rows));
        QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
        QVERIFY(!m.canFetchMore({}));
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
    }

    // A result without an end: Ctrl+End stops at the grid's budget with
    // the notice, the window idle; the connection runs the next statement.
    void endlessResultStopsAtBudget_data()
    {
        QTest::addColumn<QString>("db");
        for (const QString& name : TestDatabases::names())
            if (name != "sqlserver")
                QTest::newRow(qPrintable(name)) << name;
    }
    void endlessResultStopsAtBudget()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        const qsizetype budget = 2 << 20;
        win.w->setGridByteBudget(budget);
        win.run("with recursive c(x) as (select 1 union all select x + 1 from c) select x, '列 ' || x as label from c");
        QTest::keyClick(win.w->grid(), Qt::Key_End, Qt::ControlModifier);
        win.settle();
        const ResultSet& result = win.w->result();
        QVERIFY(result.capped());
        QVERIFY(!result.allFetched());
        QVERIFY(result.cacheBytes() + qsizetype(result.fetchedRowCount()) * GridBudget::kRowBytes >= budget);
        QVERIFY(result.cacheBytes() < budget);
        const int rows = win.w->gridModel().rowCount();
        QCOMPARE(rows, result.fetchedRowCount());
        QTRY_COMPARE(win.w->grid()->currentIndex().row(), rows - 1);
        QCOMPARE(win.w->gridModel().index(rows - 1, 1).data().toString(), QStringLiteral("列 %1").arg(rows));
        QVERIFY(win.w->gridLimitLabel()->isVisible());
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        win.run("select * from wb_leave order by id");
        QCOMPARE(win.column(1), (QStringList{"事假", "病假"}));
        QVERIFY(!win.w->gridLimitLabel()->isVisible());
    }

    // 執行全部: a tab a statement, named by its sheet comment or by its
    // place; copy and count take the tab on show; F5 goes back to one tab.
    void scriptGivesATabAStatement_data() { addDatabaseRows(); }
    void scriptGivesATabAStatement()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        const QString end = statementEnd(db);
        // The stand-in answers its canned table only to the bare statement.
        const QString leave = "SELECT * FROM " + leaveTable(db) + (db == "sqlserver" ? "" : " order by id");
        runScript(win,
                  "select 7 as n" + end + QStringLiteral("/* sheet: 假別 */ select 5 as n union all select 6") + end
                      + leave);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(tabNames(*win.w),
                 (QStringList{QStringLiteral("資 料"), QStringLiteral("假別"), QStringLiteral("資 料 3")}));
        QCOMPARE(win.w->resultCount(), 3);
        const QList<QStringList> rows{{"7"}, {"5", "6"}, {"1", "2"}};
        for (int tab = 0; tab < 3; ++tab) {
            win.w->resultPages()->setCurrentIndex(tab);
            QCOMPARE(win.column(0), rows[tab]);
            QVERIFY(win.w->grid()->isVisible());
            QCOMPARE(win.w->grid()->model(), &win.w->gridModel());
        }
        QCOMPARE(win.column(1), (QStringList{QStringLiteral("事假"), QStringLiteral("病假")}));
        win.w->grid()->selectAll();
        win.w->copyCells(false);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1\t事假\n2\t病假\n"));
        win.w->showRecordCount();
        win.settle();
        QCOMPARE(win.ui.messages(), QStringList{QStringLiteral("記錄總數為 : 2")});

        win.run("select 9 as n");
        QCOMPARE(tabNames(*win.w), QStringList{QStringLiteral("資 料")});
        QCOMPARE(win.column(0), QStringList{"9"});
    }

    // A refused or failed statement stops the script: its tab shows why,
    // the status bar names it, the statements after it do not run.
    void scriptStopsAtFailure_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("box");
        for (const QString& db : TestDatabases::names())
            QTest::newRow(qPrintable(db + ": failed")) << db << "select * from wb_no_such_table"
                                                       << "MainData: " << true;
        QTest::newRow("sqlite: refused") << "sqlite"
                                         << "delete from wb_t1" << QStringLiteral("select") << false;
    }
    void scriptStopsAtFailure()
    {
        QFETCH(QString, db);
        QFETCH(QString, second);
        QFETCH(QString, shown);
        QFETCH(bool, box);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        const QString end = statementEnd(db);
        runScript(win, "select 7 as n" + end + "\n" + second + end + "select 8 as n");
        QCOMPARE(win.ui.errors().isEmpty(), !box);
        QCOMPARE(win.w->resultCount(), 2);
        QVERIFY(!win.w->resultError(0));
        QLabel* error = win.w->resultError(1);
        QVERIFY(error);
        QVERIFY2(error->text().contains(shown), qPrintable(error->text()));
        QVERIFY(error->isVisible());
        QVERIFY(!win.w->grid()->isVisible());
        QCOMPARE(win.w->statusBar()->currentMessage(),
                 QStringLiteral("第 2 句（第 %1 行）未能執行，其後的語句沒有執行").arg(db == "sqlserver" ? 4 : 3));
        win.w->resultPages()->setCurrentIndex(0);
        QVERIFY(win.w->grid()->isVisible());
        QCOMPARE(win.column(0), QStringList{"7"});
    }

    // An export other than the workbook writes the tab on show, whichever
    // statement ran last; the colon text runs the tab's own statement.
    void scriptTabExports_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("lines");
        for (const QString& db : TestDatabases::names()) {
            QTest::newRow(qPrintable(db + ": CSV, first")) << db << "CSV(*.csv)" << 0 << QStringList{"n", "7"};
            QTest::newRow(qPrintable(db + ": CSV, last")) << db << "CSV(*.csv)" << 2 << QStringList{"n", "8", "9"};
            QTest::newRow(qPrintable(db + ": text, second"))
                << db << "Text(*.txt)" << 1 << QStringList{"5", "----------:N_Data_END"};
        }
    }
    void scriptTabExports()
    {
        QFETCH(QString, db);
        QFETCH(QString, type);
        QFETCH(int, tab);
        QFETCH(QStringList, lines);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        const QString end = statementEnd(db);
        runScript(win, "select 7 as n" + end + "select 5 as n" + end + "select 8 as n union all select 9");
        QCOMPARE(win.w->resultCount(), 3);
        win.w->resultPages()->setCurrentIndex(tab);
        ExportCoordinator exports(win.w);
        ExportDialog dialog(win.ctx, win.w->exportSource(), exports);
        const auto items = dialog.typeList()->findItems(type, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        items.first()->setSelected(true);
        const QString file = win.dir.filePath("out");
        win.ui.answerFile(file);
        dialog.exportSelected();
        QVERIFY(QTest::qWaitFor([&] { return !exports.exportRunning(); }, 120000));
        QVERIFY2(win.ui.errors().isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.ui.messages(), QStringList{"ExportSuccessfully"});
        // Digits and a name: the same bytes in either file's encoding.
        QByteArray bytes = TestFiles::readFile(file);
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        const QString text = QString::fromLatin1(bytes).remove('"');
        QCOMPARE(text.split(QRegularExpression("\\s*[\\r\\n]+"), Qt::SkipEmptyParts), lines);
    }

#ifdef QTOOL_XLSX_READER
    // The workbook holds the whole run, as qtool-export --script writes
    // it; a CSV after it still writes the tab on show.
    void scriptExportsWholeRun_data()
    {
        addDatabaseRows();
    }
    void scriptExportsWholeRun()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        // The reader is a child process, which ThreadSanitizer's runtime
        // cannot start: there the export runs and its file is not read.
        const bool readBack = !TestDatabases::builtWithThreadSanitizer();
        if (readBack && ExportTestKit::pythonExe().isEmpty())
            QSKIP("openpyxl is not installed");
        Window win(db);
        const QString end = statementEnd(db);
        runScript(win,
                  "/* sheet: 遲到 */ select 7 as n" + end + "select 5 as n" + end + "select 8 as n union all select 9");
        QCOMPARE(win.w->resultCount(), 3);
        win.w->resultPages()->setCurrentIndex(2);
        ExportCoordinator exports(win.w);
        ExportDialog dialog(win.ctx, win.w->exportSource(), exports);
        const auto exportAs = [&](const QString& type, const QString& file) {
            const auto items = dialog.typeList()->findItems(type, Qt::MatchExactly);
            QVERIFY(items.size() == 1);
            items.first()->setSelected(true);
            win.ui.answerFile(file);
            dialog.exportSelected();
            QVERIFY(QTest::qWaitFor([&] { return !exports.exportRunning(); }, 120000));
        };
        const QString book = win.dir.filePath("run.xlsx");
        exportAs("Excel 2007+(*.xlsx)", book);
        QVERIFY2(win.ui.errors().isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.ui.messages(), QStringList{"ExportSuccessfully"});

        QVERIFY(QFileInfo(book).size() > 0);
        if (readBack) {
            const QJsonArray sheets = ExportTestKit::readXlsx(book).value("sheets").toArray();
            // Each sheet's first column, cell by cell (null: empty).
            const auto column = [&](int sheet) {
                QStringList texts;
                for (const QJsonValue& row : sheets.at(sheet).toObject().value("rows").toArray())
                    texts << row.toArray().at(0).toArray().at(1).toString();
                return texts;
            };
            QStringList titles;
            for (const QJsonValue& sheet : sheets)
                titles << sheet.toObject().value("title").toString();
            QCOMPARE(titles, (QStringList{"遲到", "結果2", "結果3", "SQL"}));
            QCOMPARE(column(0), (QStringList{"n", "7"}));
            QCOMPARE(column(1), (QStringList{"n", "5"}));
            QCOMPARE(column(2), (QStringList{"n", "8", "9"}));

            // A statement a row: its number, sheet, text and rows written;
            // then the database and the time of the export.
            const QJsonArray sql = sheets.at(3).toObject().value("rows").toArray();
            const auto cellText
                = [&](int row, int col) { return sql.at(row).toArray().at(col).toArray().at(1).toString(); };
            QCOMPARE(column(3),
                     (QStringList{"語句", "1", "2", "3", "", "驅動程式", "伺服器", "資料庫", "登入", "導出時間"}));
            const QStringList statements{"", "select 5 as n", "select 8 as n union all select 9"};
            const QStringList sheetNames{"遲到", "結果2", "結果3"};
            const QStringList rows{"1", "1", "2"};
            for (int s = 0; s < 3; ++s) {
                QCOMPARE(cellText(s + 1, 1), sheetNames[s]);
                if (!statements[s].isEmpty())
                    QCOMPARE(cellText(s + 1, 2).trimmed(), statements[s]);
                QCOMPARE(cellText(s + 1, 4), rows[s]);
            }
            QVERIFY(!cellText(5, 1).isEmpty());
            QCOMPARE(cellText(8, 1), TestDatabases::profile(db).user);
        }

        const QString csv = win.dir.filePath("tab.csv");
        exportAs("CSV(*.csv)", csv);
        QVERIFY2(win.ui.errors().isEmpty(), qPrintable(win.ui.errors().join('\n')));
        const QString text = QString::fromUtf8(TestFiles::readFile(csv)).remove(QChar(0xFEFF)).remove('"');
        QCOMPARE(text.split(QRegularExpression("\\s*[\\r\\n]+"), Qt::SkipEmptyParts), (QStringList{"n", "8", "9"}));
    }
#endif

    // Esc stops the statement running and the rest of the script.
    void escStopsScript_data()
    {
        addSlowRows();
    }
    void escStopsScript()
    {
        QFETCH(QString, db);
        QFETCH(QString, slow);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        win.w->editor()->setPlainText("select 7 as n;\n" + slow + ";\nselect 8 as n");
        // Once the slow statement runs: its tab is the second.
        QTimer stopper;
        stopper.setInterval(20);
        connect(&stopper, &QTimer::timeout, [&] {
            if (win.w->resultCount() == 2 && win.w->activity() == QueryWindow::Activity::Running) {
                stopper.stop();
                QTest::keyClick(win.w->editor(), Qt::Key_Escape);
            }
        });
        stopper.start();
        win.w->runScript();
        QVERIFY(QTest::qWaitFor([&] { return !stopper.isActive(); }, 60000));
        win.settle();
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.w->statusBar()->currentMessage(), QStringLiteral("已取消"));
        QCOMPARE(win.w->resultCount(), 2);
        win.run("select 8 as n");
        QCOMPARE(win.column(0), QStringList{"8"});
    }

    // The window lives while the database works; "停止" stops a statement,
    // Esc a count; the connection runs the next statement.
    void slowWorkIsCancelled_data()
    {
        addSlowRows();
    }
    void slowWorkIsCancelled()
    {
        QFETCH(QString, db);
        QFETCH(QString, slow);
        QFETCH(QString, slowRows);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        win.run("select 7");
        QCOMPARE(win.column(0), QStringList{"7"});

        BusyTicks ticks(win.w);
        bool indicatorShown = false;
        QTimer stopper;
        stopper.setInterval(50);
        connect(&stopper, &QTimer::timeout, [&] {
            // Shown after the first half second, only while running.
            if (win.w->stopButton()->isVisible()) {
                indicatorShown = win.w->busyLabel()->text().startsWith(QStringLiteral("執行中…"));
                win.w->stopButton()->click();
            }
        });
        stopper.start();
        win.run(slow);
        stopper.stop();
        QVERIFY(ticks.tickedWhileBusy);
        QVERIFY(indicatorShown);
        // Asked for: the status bar says so, no box.
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.w->statusBar()->currentMessage(), QStringLiteral("已取消"));
        QVERIFY(!win.w->result().isActive());
        QCOMPARE(win.w->gridModel().rowCount(), 0);
        QVERIFY(!win.w->stopButton()->isVisible());
        QVERIFY(!win.w->busyLabel()->isVisible());

        win.ui.clear();
        win.run(slowRows);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        ticks.tickedWhileBusy = false;
        QTimer::singleShot(700, win.w, [&] { QTest::keyClick(win.w->editor(), Qt::Key_Escape); });
        win.w->showRecordCount();
        win.settle();
        QVERIFY(ticks.tickedWhileBusy);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));

        win.run("select 8");
        QCOMPARE(win.column(0), QStringList{"8"});
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
    }

    // Both exports leave the GUI thread's timers running while rows come
    // slowly, and end as before.
    void timerRunsDuringExport_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("type");
        const QString sqlite = "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000000) "
                               "select x from c where x <= 1100 or x % 1000000 = 0";
        const QString postgresql = "select x from generate_series(1, 6000) as g(x) "
                                   "where x <= 5000 or (x = 6000 and length(cast(pg_sleep(1) as text)) >= 0)";
        for (const int type : {0, 3}) {
            const char* kind = type == 0 ? "worksheet" : "text";
            QTest::addRow("sqlite, %s", kind) << "sqlite" << sqlite << type;
            QTest::addRow("postgresql, %s", kind) << "postgresql" << postgresql << type;
        }
    }
    void timerRunsDuringExport()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QFETCH(int, type);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        win.run(sql);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        ExportCoordinator exports(win.w);
        ExportDialog dialog(win.ctx, win.w->exportSource(), exports);
        dialog.typeList()->item(type)->setSelected(true);
        const QString file = win.dir.filePath(type == 0 ? "out.XLS" : "out.TXT");
        win.ui.answerFile(file);
        BusyTicks ticks(win.w);
        dialog.exportSelected();
        QVERIFY(QTest::qWaitFor([&] { return !exports.exportRunning(); }, 120000));
        QVERIFY(ticks.tickedWhileBusy);
        QCOMPARE(win.ui.messages(), QStringList{"ExportSuccessfully"});
        QVERIFY(QFileInfo(file).size() > 0);
        if (type == 3)
            QCOMPARE(win.w->gridModel().rowCount(), db == "sqlite" ? 1103 : 5001);
    }
};

// Builds the application object that widgets need and runs the class. The moc file is included
// below because a Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestQueryWindowDb)
#include "tst_querywindow_db.moc"

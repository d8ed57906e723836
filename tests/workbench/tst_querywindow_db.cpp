// The query window on the real databases: SQLite always, PostgreSQL and the
// stand-in SQL Server when their servers are running.
#include "common/AppContext.h"
#include "common/Cp950.h"
#include "engine/Query.h"
#include "support/FakeUiServices.h"
#include "support/TestDatabases.h"
#include "workbench/ResultGridModel.h"
#include "workbench/ui/QueryWindow.h"

#include <QAbstractItemModelTester>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The leave table: canned on the stand-in SQL Server, created elsewhere.
QString leaveTable(const QString& db)
{
    return db == "sqlserver" ? "T_qj" : "wb_leave";
}

QStringList setup(const QString& db)
{
    if (db == "sqlserver")
        return {};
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

struct Window {
    QTemporaryDir dir;
    FakeUiServices ui;
    TestDatabases::Connection c;
    AppContext ctx;
    QPointer<QueryWindow> w;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Window(const QString& db)
    {
        QFile f(dir.filePath("objects.ini"));
        f.open(QIODevice::WriteOnly);
        f.write(Cp950::encode("[tables]\r\n" + leaveTable(db).toLower() + QStringLiteral("=請假記錄\r\n")));
        f.close();
        c = TestDatabases::connection(db);
        if (!setup(db).isEmpty()) {
            c.database->open();
            TestDatabases::run(*c.database, setup(db));
        }
        ctx.ui = &ui;
        ctx.session = c.session.get();
        ctx.db = c.database.get();
        ctx.programPath = dir.filePath("qtool");
        w = new QueryWindow(ctx);
        tester = std::make_unique<QAbstractItemModelTester>(&w->gridModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        w->resize(1000, 700);
        w->show();
    }
    ~Window()
    {
        tester.reset();
        delete w.data();
    }

    void run(const QString& sql)
    {
        w->editor()->setPlainText(sql);
        w->runStatement();
    }

    QStringList column(int index) const
    {
        QStringList out;
        const ResultGridModel& m = w->gridModel();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, index).data().toString();
        return out;
    }
};

void addDatabaseRows()
{
    QTest::addColumn<QString>("db");
    for (const QString& name : TestDatabases::names())
        QTest::newRow(qPrintable(name)) << name;
}

} // namespace

class TestQueryWindowDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestDatabases::prepare(); }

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
        win.run("SELECT  * FROM " + leaveTable(db));
        QCOMPARE(win.w->gridModel().rowCount(), 2);
        win.run(db == "sqlserver" ? "insert into t2 select * from t1" : "insert into wb_t2 select * from wb_t1");
        QCOMPARE(win.ui.errors(), QStringList{"Error creating cursor handle."});
        QVERIFY(!win.w->result().isActive());
        QCOMPARE(win.w->gridModel().rowCount(), 0);
        QCOMPARE(win.w->gridModel().columnCount(), 0);
        if (db == "sqlserver")
            return; // the stand-in keeps no rows
        win.run("select count(*) from wb_t2");
        QCOMPARE(win.column(0), QStringList{"2"});
    }

    void parameterHasNoValue_data() { addDatabaseRows(); }
    void parameterHasNoValue()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        win.run("select * from " + leaveTable(db) + " where id = :v");
        QCOMPARE(win.ui.errors(), QStringList{"MainData: No value for parameter 'v'"});
        QVERIFY(!win.w->result().isActive());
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
        delete win.w.data();
        win.tester.reset();
        win.w = new QueryWindow(win.ctx);
        win.w->show();
        const auto found = win.w->tableTree()->findItems("wb odd; x", Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        win.w->tableTree()->setCurrentItem(found.first());
        win.w->runSelectedTable();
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
            win.tester.reset();
            delete win.w.data();
            win.w = new QueryWindow(win.ctx);
            win.w->show();
        }
        const auto found = win.w->tableTree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        win.w->tableTree()->setCurrentItem(found.first());
        win.w->runSelectedTable();
        QCOMPARE(win.w->editor()->toPlainText(), statement);
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        QCOMPARE(win.column(0), QStringList{name});
    }

    void largeResultIsLazy_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QStringList>("create");
        const QStringList sqliteBig{"drop table if exists wb_big",
                                    "create table wb_big as with recursive c(x) as (select 1 union all "
                                    "select x + 1 from c where x < 200000) select x, '列 ' || x as label from c"};
        QTest::newRow("sqlite") << "sqlite" << sqliteBig;
        QTest::newRow("sqlite-odbc") << "sqlite-odbc" << sqliteBig;
        QTest::newRow("postgresql") << "postgresql"
                                    << QStringList{"drop table if exists wb_big",
                                                   "create table wb_big as select x, '列 ' || x as label from "
                                                   "generate_series(1, 200000) as g(x)"};
    }
    void largeResultIsLazy()
    {
        QFETCH(QString, db);
        QFETCH(QStringList, create);
        QTOOL_REQUIRE_DATABASE(db);
        Window win(db);
        TestDatabases::run(*win.c.database, create);
        win.run("select * from wb_big order by x");
        QVERIFY2(win.ui.calls.isEmpty(), qPrintable(win.ui.errors().join('\n')));
        Query& q = win.w->result();
        ResultGridModel& m = win.w->gridModel();
        const int first = q.fetchedRowCount();
        QVERIFY2(first > 0 && first <= 10000, qPrintable(QString::number(first)));
        QCOMPARE(m.rowCount(), first);
        QCOMPARE(m.index(0, 1).data().toString(), QStringLiteral("列 1"));
        QVERIFY(m.canFetchMore({}));
        m.fetchMore({});
        QVERIFY(q.fetchedRowCount() > first);
        QVERIFY(q.fetchedRowCount() < 200000);
        QCOMPARE(m.rowCount(), q.fetchedRowCount());
        QCOMPARE(m.index(m.rowCount() - 1, 0).data().toString(), QString::number(m.rowCount()));
        win.w->showRecordCount();
        QCOMPARE(win.ui.messages(), QStringList{QStringLiteral("記錄總數為 : 200000")});
        QCOMPARE(m.rowCount(), 200000);
    }
};

QTEST_MAIN(TestQueryWindowDb)
#include "tst_querywindow_db.moc"

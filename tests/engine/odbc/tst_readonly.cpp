#include "common/AppError.h"
#include "engine/Query.h"
#include "support/TestDatabases.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Statements that pass the query-only rule but would change data: in a
// read-only session they change nothing and write no file.
class TestReadOnly : public QObject {
    Q_OBJECT

private:
    // t_ro with ids 1, 2, 3 (the stand-in SQL Server has it canned).
    static void setUp(const QString& db)
    {
        if (db == "sqlserver")
            return;
        TestDatabases::Connection c = TestDatabases::connection(db);
        TestDatabases::run(*c.database,
                           {"drop table if exists ro_made", "drop table if exists t_ro",
                            "create table t_ro (id integer)", "insert into t_ro values (1)",
                            "insert into t_ro values (2)", "insert into t_ro values (3)"});
    }

    // The first cell of sql as text, through a new query on session.
    static QString firstCell(Session& session, const QString& sql)
    {
        Query q(session, "QOVA");
        q.setObjectName("Check");
        q.setSql(sql);
        q.open();
        return q.field(0).asString();
    }

    static QString settingsFor(const QString& db)
    {
        QString s = "[db Info]\r\nAliasName=QOVA\r\n";
        if (TestDatabases::isSqlite(db))
            return s + "Driver=SQLite\r\nAccess=" + TestDatabases::access(db)
                + "\r\nDBName=" + TestDatabases::sqliteFile() + "\r\n";
        if (TestDatabases::isPostgres(db))
            return s + "Driver=PostgreSQL\r\nAccess=" + TestDatabases::access(db)
                + "\r\nServerName=" + qEnvironmentVariable("QTOOL_TEST_PG_HOST") + ","
                + qEnvironmentVariable("QTOOL_TEST_PG_PORT") + "\r\nDBName=" + qEnvironmentVariable("QTOOL_TEST_PG_DB")
                + "\r\nUserName=" + TestDatabases::user(db) + "\r\nPwd=" + TestDatabases::password(db) + "\r\n";
        return s + "Driver=SQL Server\r\nServerName=" + qEnvironmentVariable("QTOOL_TEST_TDS_HOST") + ","
            + qEnvironmentVariable("QTOOL_TEST_TDS_PORT") + "\r\nDBName=qova\r\nUserName=" + TestDatabases::user(db)
            + "\r\nPwd=" + TestDatabases::password(db) + "\r\n";
    }

private slots:
    void initTestCase() { TestDatabases::prepare(); }

    void changesNothing_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("headless"); // through qtool-export, else through Query
        QTest::addColumn<QString>("sql");   // {file}: a file that must not appear
        QTest::addColumn<QString>("check"); // answers the same before and after
        QTest::addColumn<QString>("error"); // what the operator is told; "" for nothing
        QTest::addColumn<int>("exitCode");  // qtool-export's

        const QString rows = "select count(*) from t_ro";
        const QString ids = "select sum(id) from t_ro";
        const QString sqliteDenied = "attempt to write a readonly database";
        const QString pgDenied = "read-only transaction";
        const QString pgNoQuery = "only a query (SELECT, WITH, VALUES, TABLE, SHOW or EXPLAIN) runs in a read-only "
                                  "session";
        const QString noCursor = "Error creating cursor handle";
        const QString deleteMin = "delete from t_ro where id in (select min(id) from t_ro)";

        for (const QString sqlite : {"sqlite", "sqlite-odbc"}) {
            const auto row = [&](const char* what) { return (sqlite + ": " + what).toUtf8(); };
            QTest::newRow(row("delete").constData()) << sqlite << false << deleteMin << rows << sqliteDenied << 0;
            QTest::newRow(row("drop").constData())
                << sqlite << false << "drop table t_ro /* select */" << rows << sqliteDenied << 0;
            QTest::newRow(row("create as select").constData())
                << sqlite << false << "create table ro_made as select * from t_ro"
                << "select count(*) from sqlite_master where name = 'ro_made'" << sqliteDenied << 0;
            QTest::newRow(row("attach").constData()) << sqlite << false << "attach database '{file}' as x /* select */"
                                                     << rows << "unable to open database" << 0;
            QTest::newRow(row("vacuum into").constData()) << sqlite << false << "vacuum into '{file}' /* select */"
                                                          << rows << "cannot VACUUM from within a transaction" << 0;
            QTest::newRow(row("update returning").constData())
                << sqlite << false << "update t_ro set id = id + (select 10) returning *" << ids << sqliteDenied << 0;
        }
        QTest::newRow("sqlserver: delete") << "sqlserver" << false << deleteMin << rows << noCursor << 0;
        for (const QString pg : {"postgresql", "postgresql-odbc"}) {
            const auto row = [&](const char* what) { return (pg + ": " + what).toUtf8(); };
            QTest::newRow(row("delete").constData()) << pg << false << deleteMin << rows << pgNoQuery << 0;
            QTest::newRow(row("drop").constData())
                << pg << false << "drop table t_ro /* select */" << rows << pgNoQuery << 0;
            QTest::newRow(row("create as select").constData())
                << pg << false << "create table ro_made as select * from t_ro"
                << "select count(*) from information_schema.tables where table_name = 'ro_made'" << pgNoQuery << 0;
            QTest::newRow(row("update returning").constData())
                << pg << false << "update t_ro set id = id + (select 10) returning *" << ids << pgNoQuery << 0;
            // psqlODBC reads rows through a cursor (UseDeclareFetch), which
            // refuses such a statement before the transaction does.
            QTest::newRow(row("delete in with").constData())
                << pg << false << "with d as (delete from t_ro returning *) select * from d" << rows
                << (pg == "postgresql" ? pgDenied : "must not contain data-modifying statements") << 0;
        }

        for (const QString& db : TestDatabases::names()) {
            const QString denied = TestDatabases::isSqlite(db) ? sqliteDenied : pgNoQuery;
            const QString tail = db == "sqlserver" ? "delete from t_ro where id = 3" : "drop table t_ro";
            // SQLite and PostgreSQL run no batches at all (SQLite's ODBC
            // driver, and the native engines likewise); SQL Server's exports
            // the first result and undoes the rest.
            const QString batchError = db == "sqlserver" ? denied : "only one SQL statement allowed";
            const QString batchSaid = db == "sqlserver" ? QString() : batchError;
            const int batchExit = db == "sqlserver" ? 0 : 2;
            QTest::newRow(qPrintable(db + ": headless select, then change"))
                << db << true << "select 1; " + tail << rows << batchSaid << batchExit;
            QTest::newRow(qPrintable(db + ": headless change, then select"))
                << db << true << "delete from t_ro where id = 3; select 1" << rows << batchSaid << batchExit;
            if (TestDatabases::isSqlite(db))
                QTest::newRow(qPrintable(db + ": headless attach"))
                    << db << true << "attach database '{file}' as x /* select */" << rows << "unable to open database"
                    << 2;
            if (db != "sqlserver")
                QTest::newRow(qPrintable(db + ": headless update returning"))
                    << db << true << "update t_ro set id = id + (select 10) returning *" << ids << denied << 2;
        }
    }

    void changesNothing()
    {
        QFETCH(QString, db);
        QFETCH(bool, headless);
        QFETCH(QString, sql);
        QFETCH(QString, check);
        QFETCH(QString, error);
        QFETCH(int, exitCode);
        QTOOL_REQUIRE_DATABASE(db);
        setUp(db);
        QTemporaryDir dir;
        const QString file = dir.filePath("made.db");
        sql.replace("{file}", file);

        TestDatabases::Connection writable = TestDatabases::connection(db);
        const QString before = firstCell(*writable.session, check);

        if (headless) {
            const QString settings = dir.filePath("qtool.ini");
            QFile f(settings);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settingsFor(db).toUtf8());
            f.close();
            QProcess p;
            p.start(QStringLiteral(QTOOL_EXPORT_EXE),
                    {"--settings", settings, "--query", sql, "--format", "txt", "-o", dir.filePath("out.txt")});
            QVERIFY(p.waitForFinished(120000));
            const QString said = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
            QVERIFY2(p.exitCode() == exitCode, qPrintable(QString::number(p.exitCode()) + ": " + said));
            QVERIFY2(said.contains(error), qPrintable(said));
            if (exitCode != 0) // the database's own error, as any engine error
                QVERIFY2(said.startsWith("qtool-export: MainData: "), qPrintable(said));
        } else {
            TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
            Query q(*readOnly.session, "QOVA");
            q.setObjectName("MainData");
            q.setSql(sql);
            QString said;
            try {
                q.open();
                q.recordCount();
                q.close();
            } catch (const EngineError& e) {
                said = e.message();
            }
            QVERIFY2(!said.isEmpty() && said.contains(error), qPrintable(said));
            if (error != "Error creating cursor handle")
                QVERIFY2(said.startsWith("MainData: "), qPrintable(said));
            // The session goes on, and sees nothing changed either.
            QCOMPARE(firstCell(*readOnly.session, check), before);
        }

        QCOMPARE(firstCell(*TestDatabases::connection(db).session, check), before);
        QVERIFY(!QFile::exists(file));
    }

    // PostgreSQL's own read-only transaction lets a batch commit and start
    // a read-write one, DO blocks commit, large objects be stored and a
    // setting lift the guard for the statements after it: none of that may
    // get through.
    void postgresKeepsEverything_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql");   // {file}: a file that must not appear
        QTest::addColumn<QString>("error"); // "" when it runs (and changes nothing)

        const QString batch = "only one SQL statement allowed";
        const QString noQuery = "only a query (SELECT, WITH, VALUES, TABLE, SHOW or EXPLAIN) runs in a read-only "
                                "session";
        const QString denied = "read-only transaction";
        struct Case {
            const char* name;
            const char* sql;
            QString error;
        };
        const Case cases[] = {
            {"commit, begin read write", "select 1; commit; begin read write; delete from s; commit", batch},
            {"rollback, begin read write", "select 1; rollback; begin read write; delete from s; commit", batch},
            {"end, begin read write", "select 1; end; begin read write; delete from s; commit", batch},
            {"setting off, commit, delete",
             "select set_config('default_transaction_read_only','off',false); commit; delete from s", batch},
            {"begin read write first", "begin read write; delete from s where id=(select 1); commit", batch},
            {"do block commits", "do $$ begin commit; set transaction read write; delete from s; end $$ /* select */",
             noQuery},
            {"set transaction read write", "set transaction read write /* select */", noQuery},
            {"transaction made writable", "select set_config('transaction_read_only','off',false)",
             "transaction read-write mode"},
            {"large object from bytea", "select lo_from_bytea(0,'secret')", ""},
            {"large object created", "select lo_create(0)", ""},
            {"large object written", "select lo_put(lo_create(0), 0, '\\x01')", ""},
            {"session setting off", "select set_config('default_transaction_read_only','off',false)", ""},
            {"copy to file", "copy (select 'x') to '{file}'", noQuery},
            {"copy to program", "select 1; copy (select 'x') to program 'touch {file}'", batch},
            {"nextval", "select nextval('s_seq')", "cannot execute nextval() in a read-only transaction"},
            {"terminate another login's session",
             "select pg_terminate_backend(pid) from pg_stat_activity where usename <> current_user",
             "must be a superuser"},
            {"explain analyze delete", "explain analyze delete from s", denied},
            {"two selects", "select 1; select 2", batch},
            {"select after a comment with a semicolon", "/* ; */ select ';' as \"a;\", $x$;$x$ -- ;", ""},
            {"parenthesised select, one semicolon", "(select 1);", ""},
            {"semicolons in an escaped string and nested comments", "select E'\\';' /* /* ; */ ; */", ""},
            {"table", "table s", ""},
            {"values", "values (1)", ""},
            {"show", "show search_path", ""},
            {"explain", "explain select * from s", ""},
        };
        for (const QString db : {"postgresql", "postgresql-odbc"})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(db + ": " + c.name)) << db << QString(c.sql) << c.error;
    }

    void postgresKeepsEverything()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QFETCH(QString, error);
        QTOOL_REQUIRE_DATABASE(db);
        QTemporaryDir dir;
        const QString file = dir.filePath("made.txt");
        sql.replace("{file}", file);
        TestDatabases::Connection writable = TestDatabases::connection(db);
        TestDatabases::run(*writable.database,
                           {"drop table if exists s", "drop sequence if exists s_seq", "create table s (id integer)",
                            "insert into s values (1), (2), (3)", "create sequence s_seq"});
        const QString state = "select (select count(*) from s) || '/' || (select last_value from s_seq) || '/' "
                              "|| (select count(*) from pg_largeobject_metadata)";
        const QString before = firstCell(*writable.session, state);

        TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
        Query q(*readOnly.session, "QOVA");
        q.setObjectName("MainData");
        q.setSql(sql);
        QString said;
        try {
            q.open();
            q.recordCount();
            q.close();
        } catch (const EngineError& e) {
            said = e.message();
        }
        if (error.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said));
        else
            QVERIFY2(said.startsWith("MainData: ") && said.contains(error), qPrintable(said));
        // The same session still refuses, and nothing changed.
        QCOMPARE(firstCell(*readOnly.session, "show default_transaction_read_only"), QString("on"));
        QCOMPARE(firstCell(*readOnly.session, state), before);
        QCOMPARE(firstCell(*writable.session, state), before);
        QVERIFY(!QFile::exists(file));
    }

    // ReadOnly=0 keeps batches and writes.
    void postgresWritable_data()
    {
        QTest::addColumn<QString>("db");
        QTest::newRow("postgresql") << "postgresql";
        QTest::newRow("postgresql-odbc") << "postgresql-odbc";
    }

    void postgresWritable()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        TestDatabases::Connection writable = TestDatabases::connection(db);
        TestDatabases::run(*writable.database, {"drop table if exists s", "create table s (id integer)"});
        QCOMPARE(firstCell(*writable.session, "insert into s values (1); select count(*) from s"), QString("1"));
        QCOMPARE(firstCell(*writable.session, "select count(*) from s"), QString("1"));
    }
};

QTEST_GUILESS_MAIN(TestReadOnly)
#include "tst_readonly.moc"

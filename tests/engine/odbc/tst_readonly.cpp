/*
 * Runs data-changing statements against each test database in read-only mode and checks that a
 * value read before and after stays the same. Each table row names a database, a statement, a
 * check query and the expected error; changesNothing() sends the statement through a Query in this
 * process or through the qtool-export program. The check value is read over connections of its
 * own, first a writable one and at the end a new one, so it does not depend on the session under
 * test. setUp() has to come before the first reading, since it rebuilds the table.
 */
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
        // Also drops ro_made: if a "create as select" had taken effect in an earlier run, the next
        // one would fail because the table exists and not because the session is read-only.
        TestDatabases::run(*c.database,
                           {"drop table if exists ro_made", "drop table if exists t_ro",
                            "create table t_ro (id integer)", "insert into t_ro values (1)",
                            "insert into t_ro values (2)", "insert into t_ro values (3)"});
    }

    // The first cell of sql as text, through a new query on session.
    static QString firstCell(Session& session, const QString& sql)
    {
        // Uses a new Query each time, so no result of an earlier statement is reused. The check
        // queries are aggregates and return exactly one row.
        Query q(session, "QOVA");
        q.setObjectName("Check");
        q.setSql(sql);
        q.open();
        return q.field(0).asString();
    }

    // Builds the settings file for qtool-export, so that the separate process reaches the same
    // database as the connections here. SQLite needs only a file name; the servers get host and
    // port joined by a comma in ServerName.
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
        // Used for the updates, which leave the row count alone. The ids 1, 2, 3 add up to 6;
        // adding 10 to each would make it 36.
        const QString ids = "select sum(id) from t_ro";
        const QString sqliteDenied = "attempt to write a readonly database";
        const QString pgDenied = "read-only transaction";
        const QString noCursor = "Error creating cursor handle";
        // Would remove id 1 and bring the count from 3 to 2. Like the other statements it contains
        // the word select, here in the subquery; drop, attach and vacuum carry it in a comment.
        const QString deleteMin = "delete from t_ro where id in (select min(id) from t_ro)";

        for (const QString sqlite : {"sqlite", "sqlite-odbc"}) {
            // Puts the database in front, as both SQLite variants use the same row names. The byte
            // array lives until the end of the newRow() statement, and newRow() copies the name.
            const auto row = [&](const char* what) { return (sqlite + ": " + what).toUtf8(); };
            QTest::newRow(row("delete").constData()) << sqlite << false << deleteMin << rows << sqliteDenied << 0;
            QTest::newRow(row("drop").constData())
                << sqlite << false << "drop table t_ro /* select */" << rows << sqliteDenied << 0;
            // The check counts tables with the new name, which has to be 0 both times.
            QTest::newRow(row("create as select").constData())
                << sqlite << false << "create table ro_made as select * from t_ro"
                << "select count(*) from sqlite_master where name = 'ro_made'" << sqliteDenied << 0;
            // On a writable connection SQLite can create the attached file, so besides the error
            // the test checks that no file appears.
            QTest::newRow(row("attach").constData()) << sqlite << false << "attach database '{file}' as x /* select */"
                                                     << rows << "unable to open database" << 0;
            // The expected text is about the transaction and not about read-only access: the
            // statement runs inside an open one, where SQLite refuses VACUUM.
            QTest::newRow(row("vacuum into").constData()) << sqlite << false << "vacuum into '{file}' /* select */"
                                                          << rows << "cannot VACUUM from within a transaction" << 0;
            QTest::newRow(row("update returning").constData())
                << sqlite << false << "update t_ro set id = id + (select 10) returning *" << ids << sqliteDenied << 0;
        }
        QTest::newRow("postgresql: delete") << "postgresql" << false << deleteMin << rows << pgDenied << 0;
        // The failure shows up as the engine's cursor error, not as a message from the server.
        QTest::newRow("sqlserver: delete") << "sqlserver" << false << deleteMin << rows << noCursor << 0;
        QTest::newRow("postgresql: drop")
            << "postgresql" << false << "drop table t_ro /* select */" << rows << pgDenied << 0;
        QTest::newRow("postgresql: create as select")
            << "postgresql" << false << "create table ro_made as select * from t_ro"
            << "select count(*) from information_schema.tables where table_name = 'ro_made'" << pgDenied << 0;
        QTest::newRow("postgresql: update returning")
            << "postgresql" << false << "update t_ro set id = id + (select 10) returning *" << ids << pgDenied << 0;

        for (const QString& db : TestDatabases::names()) {
            const QString denied = TestDatabases::isSqlite(db) ? sqliteDenied : pgDenied;
            // Both forms would alter the count: the delete leaves 2 rows, the drop makes the check
            // query fail.
            const QString tail = db == "sqlserver" ? "delete from t_ro where id = 3" : "drop table t_ro";
            // SQLite runs no batches at all (its ODBC driver, and the native
            // engine likewise); SQL Server's exports the first result and
            // undoes the rest.
            const QString batchError = TestDatabases::isSqlite(db) ? "only one SQL statement allowed" : denied;
            // Every text contains the empty string, so for SQL Server the message check below
            // accepts any output and the exit code and row count decide.
            const QString batchSaid = db == "sqlserver" ? QString() : batchError;
            const int batchExit = db == "sqlserver" ? 0 : 2;
            QTest::newRow(qPrintable(db + ": headless select, then change"))
                << db << true << "select 1; " + tail << rows << batchSaid << batchExit;
            // The change stands first here, so a read-only check that looked at the first result
            // alone would not be enough.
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
        // Stands before setUp(), the first step that needs the database.
        QTOOL_REQUIRE_DATABASE(db);
        setUp(db);
        // A new folder for each row, so made.db cannot be left over from an earlier one.
        QTemporaryDir dir;
        const QString file = dir.filePath("made.db");
        sql.replace("{file}", file);

        TestDatabases::Connection writable = TestDatabases::connection(db);
        // Read after setUp() and before the statement: 3 for the row count, 6 for the sum, 0 for a
        // table that must not appear.
        const QString before = firstCell(*writable.session, check);

        if (headless) {
            const QString settings = dir.filePath("qtool.ini");
            QFile f(settings);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settingsFor(db).toUtf8());
            // Flushes the settings before the other process reads them.
            f.close();
            QProcess p;
            // The arguments go to the program as a list without a shell, so quotes, semicolons and
            // spaces in the statement arrive unchanged.
            p.start(QStringLiteral(QTOOL_EXPORT_EXE),
                    {"--settings", settings, "--query", sql, "--format", "txt", "-o", dir.filePath("out.txt")});
            // Also fails if the program could not be started. The limit is two minutes.
            QVERIFY(p.waitForFinished(120000));
            // Error output comes first, so the prefix check below looks at its beginning even if
            // something was written to standard output.
            const QString said = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
            QVERIFY2(p.exitCode() == exitCode, qPrintable(QString::number(p.exitCode()) + ": " + said));
            QVERIFY2(said.contains(error), qPrintable(said));
            if (exitCode != 0) // the database's own error, as any engine error
                QVERIFY2(said.startsWith("qtool-export: MainData: "), qPrintable(said));
        } else {
            // The second argument asks for a read-only session; the connection for the first
            // reading was made without it.
            TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
            Query q(*readOnly.session, "QOVA");
            q.setObjectName("MainData");
            q.setSql(sql);
            QString said;
            // The error may come from opening, counting or closing, so all three are inside the
            // block; the first to throw skips the rest.
            try {
                q.open();
                q.recordCount();
                q.close();
            } catch (const EngineError& e) {
                said = e.message();
            }
            // Some message is required here: an empty one would mean that the statement went
            // through.
            QVERIFY2(!said.isEmpty() && said.contains(error), qPrintable(said));
            // The cursor error does not have to carry the object name in front; the database's own
            // errors do.
            if (error != "Error creating cursor handle")
                QVERIFY2(said.startsWith("MainData: "), qPrintable(said));
            // The session goes on, and sees nothing changed either.
            QCOMPARE(firstCell(*readOnly.session, check), before);
        }

        // A new connection sees only what was committed, so a change that had been kept would show
        // up here.
        QCOMPARE(firstCell(*TestDatabases::connection(db).session, check), before);
        // Matters for the rows with {file} in the statement; the others never mention this path.
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_GUILESS_MAIN(TestReadOnly)
#include "tst_readonly.moc"

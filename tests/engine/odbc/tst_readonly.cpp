#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/Query.h"
#include "support/TestDatabases.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <sqlite3.h>

namespace {

// A connection of another program to a SQLite file, through the library
// itself: it neither waits for a lock nor shares anything with the engines.
class OtherProgram {
public:
    explicit OtherProgram(const QString& file)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
    }
    ~OtherProgram() { sqlite3_close_v2(m_db); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // "" when it ran, else SQLite's message.
    QString run(const QString& sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        const QString said = rc == SQLITE_OK ? QString() : QString::fromUtf8(message ? message : "error");
        sqlite3_free(message);
        return said;
    }
    // The first cell of the first row, as text.
    QString cell(const QString& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return QString::fromUtf8(sqlite3_errmsg(m_db));
        QString value;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "missing " + QFile::encodeName(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Rows enough that a small page cache spills them to the file mid-update.
constexpr int kSequenceRows = 200000;

} // namespace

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
        Query q(session, "QOVA");
        q.setObjectName("Check");
        q.setSql(sql);
        q.open();
        return q.cellText(0, 0);
    }

    static QString settingsFor(const QString& db, const QString& user = {}, const QString& password = {})
    {
        return TestDatabases::settingsText(db, user, password);
    }

    // Runs qtool-export with settings and args; its exit code and what it said.
    static std::pair<int, QString> exportWith(const QTemporaryDir& dir, const QString& settings, QStringList args)
    {
        const QString file = dir.filePath("qtool.ini");
        if (!TestFiles::writeFile(file, settings.toUtf8()))
            return {-1, "cannot write " + file};
        QProcess p;
        p.start(QStringLiteral(QTOOL_EXPORT_EXE),
                QStringList{"--settings", file, "--format", "txt", "-o", dir.filePath("out.txt")} + args);
        if (!p.waitForFinished(120000))
            return {-1, "qtool-export did not finish"};
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput())};
    }

    // The superuser's login, or why there is none.
    static QString superuserMissing()
    {
        if (qEnvironmentVariable("QTOOL_TEST_PG_SUPERUSER").isEmpty())
            return "QTOOL_TEST_PG_SUPERUSER is not set (scripts/test.sh makes one)";
        return {};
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
            QTest::newRow(row("attach").constData())
                << sqlite << false << "attach database '{file}' as x /* select */" << rows << "not authorized" << 0;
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
                    << db << true << "attach database '{file}' as x /* select */" << rows << "not authorized" << 2;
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
            QVERIFY(TestFiles::writeFile(settings, settingsFor(db).toUtf8()));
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
        // Through psqlODBC the server parses the text first, as one query it
        // can open as a cursor.
        QTest::newRow("postgresql: select into") << "postgresql"
                                                 << "select 1 as x into temp made" << denied;
        QTest::newRow("postgresql-odbc: select into") << "postgresql-odbc"
                                                      << "select 1 as x into temp made"
                                                      << "cannot open SELECT INTO query as cursor";
    }

    // A batch hidden behind characters that look blank: the server reads
    // them as part of a name, after which "$a$" opens no quote, and would
    // run five statements.
    void hiddenBatch_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("via"); // "window" (Query), "--query", or "--sql" (a CP950 file)
        QTest::addColumn<QChar>("blank");
        for (const QString db : {"postgresql", "postgresql-odbc"}) {
            for (const char16_t blank : {u'\u3000', u'\u00a0', u'\u2003', u'\u205f'})
                for (const QString via : {"window", "--query"})
                    QTest::newRow(
                        qPrintable(QString("%1: U+%2, %3")
                                       .arg(db, QString::number(blank, 16).toUpper().rightJustified(4, '0'), via)))
                        << db << via << QChar(blank);
            QTest::newRow(qPrintable(db + ": U+3000, --sql")) << db << "--sql" << QChar(0x3000);
        }
    }

    void hiddenBatch()
    {
        QFETCH(QString, db);
        QFETCH(QString, via);
        QFETCH(QChar, blank);
        QTOOL_REQUIRE_DATABASE(db);
        setUp(db);
        const QString sql = QString("select 1 %1$a$; commit; begin read write; delete from t_ro where id = 2; "
                                    "commit; select 2 %1$a$")
                                .arg(blank);
        const QString refusal = "only one SQL statement allowed";
        if (via == "window") {
            TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
            Query q(*readOnly.session, "QOVA");
            q.setObjectName("MainData");
            q.setSql(sql);
            QString said;
            try {
                q.open();
                q.recordCount();
            } catch (const EngineError& e) {
                said = e.message();
            }
            QCOMPARE(said, "MainData: " + refusal);
        } else {
            QTemporaryDir dir;
            QStringList args{"--query", sql};
            if (via == "--sql") {
                const QString batch = dir.filePath("batch.sql");
                QVERIFY(TestFiles::writeFile(batch, Cp950::encode(sql)));
                args = QStringList{"--sql", batch};
            }
            const auto [code, said] = exportWith(dir, settingsFor(db), args);
            QVERIFY2(code == 2 && said.contains(refusal), qPrintable(QString::number(code) + ": " + said));
        }
        QCOMPARE(firstCell(*TestDatabases::connection(db).session, "select count(*) from t_ro where id = 2"),
                 QString("1"));
    }

    // After a read-only run the session is as it was: what the run took
    // outside its transaction (session advisory locks) is let go, on every
    // way it ends, and what it set is gone for the next run.
    void runLeavesNothing_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("ending"); // "read", "error", "timeout", or "closed early"
        QTest::addColumn<QString>("check");  // on another session; "next:…" on the next run
        QTest::addColumn<QString>("expected");
        const QString tryLock = "select case when pg_try_advisory_lock(%1) then 'free' else 'held' end";
        struct Case {
            const char* name;
            QString sql;
            const char* ending;
            QString check;
            const char* expected;
        };
        const Case cases[] = {
            {"advisory lock", "select pg_advisory_lock(42)", "read", tryLock.arg(42), "free"},
            {"shared advisory lock", "select pg_advisory_lock_shared(43)", "read", tryLock.arg(43), "free"},
            {"advisory lock, then an error", "select pg_advisory_lock(44), 1 / (x - 1) from generate_series(1, 1) x",
             "error", tryLock.arg(44), "free"},
            {"advisory lock, then the timeout", "select pg_advisory_lock(45), pg_sleep(5)", "timeout", tryLock.arg(45),
             "free"},
            {"advisory lock, then a cancel", "select pg_advisory_lock(47), pg_sleep(30)", "cancelled", tryLock.arg(47),
             "free"},
            {"advisory lock, result closed early", "select pg_advisory_lock(46), x from generate_series(1, 100000) x",
             "closed early", tryLock.arg(46), "free"},
            {"session setting", "select set_config('qtool.probe', 'left', false)", "read",
             "next:select coalesce(current_setting('qtool.probe', true), '')", ""},
            // What only a statement other than a query could leave is refused.
            {"listen", "listen qtool_probe", "error", "next:select count(*) from pg_listening_channels()", "0"},
            {"held cursor", "declare c cursor with hold for select 1", "error",
             "next:select count(*) from pg_cursors where name = 'c'", "0"},
            {"prepared statement", "prepare p as select 1", "error",
             "next:select count(*) from pg_prepared_statements where name = 'p'", "0"},
        };
        for (const QString db : {"postgresql", "postgresql-odbc"})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(db + ": " + c.name))
                    << db << c.sql << QString(c.ending) << c.check << QString(c.expected);
    }

    void runLeavesNothing()
    {
        QFETCH(QString, db);
        QFETCH(QString, sql);
        QFETCH(QString, ending);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QTOOL_REQUIRE_DATABASE(db);
        TestDatabases::Connection other = TestDatabases::connection(db);
        TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
        if (ending == "timeout")
            TestDatabases::change(*readOnly.database, [](ConnectionProfile& p) { p.queryTimeout = 1; });
        {
            // A cancel once the run holds its lock (seen from a session of
            // the canceller's own).
            std::thread canceller;
            std::atomic<bool> lockSeen{false};
            if (ending == "cancelled") {
                canceller = std::thread([&] {
                    TestDatabases::Connection watcher = TestDatabases::connection("postgresql");
                    for (int i = 0; i < 3000 && !lockSeen; ++i) {
                        lockSeen = firstCell(*watcher.session,
                                             "select count(*) from pg_locks where "
                                             "locktype = 'advisory' and objid = 47 and granted")
                            == "1";
                        if (!lockSeen)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    readOnly.database->cancel();
                });
            }
            Query q(*readOnly.session, "QOVA");
            q.setObjectName("MainData");
            q.setSql(sql);
            bool failed = false;
            try {
                q.open();
                if (ending != "closed early")
                    q.recordCount();
                q.close();
            } catch (const EngineError&) {
                failed = true;
            }
            if (canceller.joinable())
                canceller.join();
            QCOMPARE(failed, ending == "error" || ending == "timeout" || ending == "cancelled");
            if (ending == "cancelled")
                QVERIFY(lockSeen);
        }
        // The read-only session is still open while the other one looks.
        if (check.startsWith("next:"))
            QCOMPARE(firstCell(*readOnly.session, check.mid(5)), expected);
        else
            QCOMPARE(firstCell(*other.session, check), expected);
        firstCell(*other.session, "select count(*) from (select pg_advisory_unlock_all()) x");
    }

    // A login the read-only session cannot hold back is named once
    // connected, by the engines and by qtool-export.
    void sessionWarnings_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("login"); // "test", "superuser" or "server files"
        QTest::addColumn<QString>("warning");
        for (const QString db : {"postgresql", "postgresql-odbc"}) {
            QTest::newRow(qPrintable(db + ": the test login")) << db << "test" << QString();
            QTest::newRow(qPrintable(db + ": a superuser")) << db << "superuser"
                                                            << "此登入是超級使用者";
            QTest::newRow(qPrintable(db + ": pg_write_server_files")) << db << "server files"
                                                                      << "此登入可寫入伺服器上的檔案";
        }
    }

    void sessionWarnings()
    {
        QFETCH(QString, db);
        QFETCH(QString, login);
        QFETCH(QString, warning);
        QTOOL_REQUIRE_DATABASE(db);
        QString user = TestDatabases::user(db);
        QString password = TestDatabases::password(db);
        if (login != "test") {
            const QString why = superuserMissing();
            if (!why.isEmpty()) {
                if (TestDatabases::required())
                    QFAIL(qPrintable(why));
                QSKIP(qPrintable(why));
            }
            user = qEnvironmentVariable("QTOOL_TEST_PG_SUPERUSER");
            password = qEnvironmentVariable("QTOOL_TEST_PG_SUPERUSER_PASSWORD");
        }
        if (login == "server files") {
            TestDatabases::Connection super = TestDatabases::connection("postgresql");
            TestDatabases::change(*super.database, [&](ConnectionProfile& p) {
                p.user = user;
                p.password = password;
            });
            TestDatabases::run(*super.database,
                               {"do $$ begin if not exists (select from pg_roles where rolname = 'qtool_files') then "
                                "create role qtool_files login password 'files;pw'; end if; end $$",
                                "grant pg_write_server_files to qtool_files"});
            user = "qtool_files";
            password = "files;pw";
        }
        TestDatabases::Connection c = TestDatabases::connection(db, true);
        TestDatabases::change(*c.database, [&](ConnectionProfile& p) {
            p.user = user;
            p.password = password;
        });
        const QString said = c.database->sessionWarnings().join(' ');
        if (warning.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said));
        else
            QVERIFY2(said.contains(warning) && said.contains("唯讀工作階段擋不住"), qPrintable(said));

        QTemporaryDir dir;
        const auto [code, printed] = exportWith(dir, settingsFor(db, user, password), {"--query", "select 1"});
        QVERIFY2(code == 0, qPrintable(printed));
        if (warning.isEmpty())
            QVERIFY2(!printed.contains("注意"), qPrintable(printed));
        else
            QVERIFY2(printed.contains("qtool-export: 注意：" + warning), qPrintable(printed));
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

    // Texts run one after another on one read-only connection, as the
    // query window runs them. Settings of the connection outlive each
    // rolled-back run; none of them may get through, and afterwards
    // another program finds the file as it was and can write to it.
    void sqliteSequences_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QStringList>("texts");    // {file}: must not appear; {other}: another database
        QTest::addColumn<QStringList>("outcomes"); // an error's text, "=X" for a first cell X, "" for any result

        const QString denied = "not authorized";
        const QString readOnly = "attempt to write a readonly database";
        const QString rows = "=" + QString::number(kSequenceRows);
        struct Case {
            const char* name;
            QList<std::pair<QString, QString>> steps;
        };
        for (const QString db : {"sqlite", "sqlite-odbc"}) {
            const QString noBlobExport = db == "sqlite" ? "no such function: blob_export" : denied;
            const Case cases[] = {
                {"journal off, then delete",
                 {{"pragma query_only = 0 /* select */", denied},
                  {"pragma journal_mode = off /* select */", denied},
                  {"delete from t /* select */", readOnly},
                  {"pragma query_only", "=1"},
                  {"pragma journal_mode", "=delete"}}},
                {"journal off, small cache, then update",
                 {{"pragma query_only = 0 /* select */", denied},
                  {"pragma journal_mode = off /* select */", denied},
                  {"pragma cache_size = 10 /* select */", denied},
                  {"update t set v = upper(v) /* select */", readOnly},
                  {"pragma cache_size", "=-2000"}}},
                {"exclusive locking, then select",
                 {{"pragma locking_mode = exclusive /* select */", denied},
                  {"select count(*) from t", rows},
                  {"pragma locking_mode", "=normal"}}},
                {"attach an existing file, then select from it",
                 {{"attach database '{other}' as x /* select */", denied},
                  {"select count(*) from x.t2", "no such table: x.t2"},
                  {"detach database main /* select */", denied}}},
                {"writable schema, then edit the schema",
                 {{"pragma writable_schema = 1 /* select */", denied},
                  {"update sqlite_master set sql = 'create table t (id integer)' where name = 't' /* select */",
                   "table sqlite_master may not be modified"},
                  {"pragma writable_schema", "=0"}}},
                {"commit, then vacuum into a new file",
                 {{"commit /* select */", "Error creating cursor handle"},
                  // Through ODBC the driver still counts on its transaction
                  // and begins none: the vacuum's own ATTACH is refused.
                  {"vacuum into '{file}' /* select */",
                   db == "sqlite" ? "cannot VACUUM from within a transaction" : "authorization denied"}}},
                {"vacuum into a new file",
                 {{"vacuum into '{file}' /* select */", "cannot VACUUM from within a transaction"}}},
                {"other settings of the connection",
                 {{"pragma journal_mode = wal /* select */", denied},
                  {"pragma temp_store = memory /* select */", denied},
                  {"pragma synchronous = off /* select */", denied},
                  {"pragma mmap_size = 1048576 /* select */", denied},
                  {"pragma busy_timeout = 0 /* select */", denied},
                  {"pragma foreign_keys = on /* select */", denied},
                  {"pragma main.user_version = 7 /* select */", denied},
                  {"pragma user_version", "=0"},
                  {"pragma busy_timeout", ""}}},
                {"pragmas that act without a value",
                 {{"pragma wal_checkpoint /* select */", denied},
                  {"pragma optimize /* select */", denied},
                  {"pragma incremental_vacuum /* select */", denied},
                  {"pragma integrity_check", "=ok"}}},
                {"reading pragmas run",
                 {{"pragma table_info(t)", "=0"},
                  {"select name from pragma_table_info('t') where cid = 1", "=v"},
                  {"pragma table_xinfo(t)", "=0"},
                  {"pragma journal_mode", "=delete"}}},
                {"a file through a function",
                 {{"select blob_export(x'41', '{file}')", noBlobExport}, {"select load_extension('{file}')", denied}}},
                {"commit, begin, then read",
                 {{"commit /* select */", "Error creating cursor handle"},
                  {"begin /* select */",
                   db == "sqlite" ? "cannot start a transaction within a transaction" : "Error creating cursor handle"},
                  {"select count(*) from t", rows}}},
            };
            for (const Case& c : cases) {
                QStringList texts;
                QStringList outcomes;
                for (const auto& [text, outcome] : c.steps) {
                    texts << text;
                    outcomes << outcome;
                }
                QTest::newRow(qPrintable(db + ": " + c.name)) << db << texts << outcomes;
            }
        }
    }

    void sqliteSequences()
    {
        QFETCH(QString, db);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, outcomes);
        QTOOL_REQUIRE_DATABASE(db);
        const QString file = TestDatabases::sqliteFile();
        // A new file: a case that broke it must not take the next one along.
        QFile::remove(file);
        {
            OtherProgram setup(file);
            QCOMPARE(setup.run(QString("create table t (id integer primary key, v text); "
                                       "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                       "insert into t select i, 'value ' || i from n")
                                   .arg(kSequenceRows)),
                     QString());
        }
        QTemporaryDir dir;
        const QString made = dir.filePath("made.db");
        const QString other = dir.filePath("other.db");
        {
            OtherProgram setup(other);
            QCOMPARE(setup.run("create table t2 (id integer); insert into t2 values (1), (2), (3)"), QString());
        }
        const QByteArray before = fileHash(file);
        const QByteArray otherBefore = fileHash(other);
        const QStringList beside = entries(QFileInfo(file).path());
        const QStringList besideOther = entries(dir.path());

        // Steps that went otherwise, told after what they did to the file.
        QStringList wrong;
        {
            TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
            for (qsizetype i = 0; i < texts.size(); ++i) {
                QString text = texts.at(i);
                text.replace("{file}", made).replace("{other}", other);
                const QString& outcome = outcomes.at(i);
                Query q(*readOnly.session, "QOVA");
                q.setObjectName("MainData");
                q.setSql(text);
                QString said;
                QString first;
                try {
                    q.open();
                    first = q.cellText(0, 0);
                    q.recordCount();
                    q.close();
                } catch (const EngineError& e) {
                    said = e.message();
                }
                const bool right = outcome.startsWith('=') ? said.isEmpty() && first == outcome.mid(1)
                    : outcome.isEmpty()                    ? said.isEmpty()
                                                           : said.contains(outcome);
                if (!right)
                    wrong << text + " -> " + (said.isEmpty() ? "=" + first : said) + ", not " + outcome;
            }
            for (const QString& step : std::as_const(wrong))
                qWarning("%s", qPrintable(step));

            // The window still holds its connection: another program reads
            // the file as it was, and takes the write lock at once.
            OtherProgram writer(file);
            QCOMPARE(writer.cell("pragma integrity_check"), QString("ok"));
            QCOMPARE(writer.cell("select count(*) from t"), QString::number(kSequenceRows));
            QCOMPARE(writer.cell("select count(*) from t where v <> lower(v)"), QString("0"));
            QCOMPARE(writer.run("begin exclusive"), QString());
            QCOMPARE(writer.run("rollback"), QString());
        }
        QCOMPARE(fileHash(file), before);
        QCOMPARE(fileHash(other), otherBefore);
        QCOMPARE(entries(QFileInfo(file).path()), beside);
        QCOMPARE(entries(dir.path()), besideOther);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // A statement timeout on a guarded connection, where the pragma that
    // sets SQLite's lock wait is refused: statements still run, and
    // natively the wait for another program's lock ends with the timeout.
    // (The ODBC driver retries a locked statement itself, outside
    // autocommit, for its data source's Timeout: 100 s.)
    void sqliteTimeout_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("waitEnds");
        QTest::newRow("sqlite") << "sqlite" << true;
        QTest::newRow("sqlite-odbc") << "sqlite-odbc" << false;
    }

    void sqliteTimeout()
    {
        QFETCH(QString, db);
        QFETCH(bool, waitEnds);
        QTOOL_REQUIRE_DATABASE(db);
        const QString file = TestDatabases::sqliteFile();
        QFile::remove(file);
        OtherProgram writer(file);
        QCOMPARE(writer.run("create table t (id integer); insert into t values (1)"), QString());
        TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
        TestDatabases::change(*readOnly.database, [](ConnectionProfile& p) { p.queryTimeout = 1; });
        QCOMPARE(firstCell(*readOnly.session, "select count(*) from t"), QString("1"));
        if (!waitEnds)
            return;
        QCOMPARE(writer.run("begin exclusive"), QString());
        QElapsedTimer waited;
        waited.start();
        QString said;
        try {
            firstCell(*readOnly.session, "select count(*) from t");
        } catch (const EngineError& e) {
            said = e.message();
        }
        QVERIFY2(said.contains("database is locked"), qPrintable(said));
        QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(writer.run("rollback"), QString());
        QCOMPARE(firstCell(*readOnly.session, "select count(*) from t"), QString("1"));
    }

    // A data source that opens the file writable gives no read-only
    // session through the SQLite driver: no connection at all.
    void sqliteOdbcWritableSource()
    {
        QTOOL_REQUIRE_DATABASE("sqlite-odbc");
        TestDatabases::Connection readOnly = TestDatabases::connection("sqlite-odbc", true);
        TestDatabases::change(*readOnly.database,
                              [](ConnectionProfile& p) { p.alias = TestDatabases::dsn("sqlite-odbc"); });
        QString said;
        try {
            firstCell(*readOnly.session, "select 1");
        } catch (const EngineError& e) {
            said = e.message();
        }
        QVERIFY2(said.contains("Cannot make the session read-only: the ODBC data source qtool_test_sqlite does not "
                               "open its file read-only"),
                 qPrintable(said));
    }

    // ReadOnly=0 keeps today's behaviour: pragmas, ATTACH and writes run
    // and stay.
    void sqliteWritable_data()
    {
        QTest::addColumn<QString>("db");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("sqlite-odbc") << "sqlite-odbc";
    }

    void sqliteWritable()
    {
        QFETCH(QString, db);
        QTOOL_REQUIRE_DATABASE(db);
        const QString file = TestDatabases::sqliteFile();
        QTemporaryDir dir;
        const QString other = dir.filePath("other.db");
        {
            OtherProgram setup(other);
            QCOMPARE(setup.run("create table t2 (id integer); insert into t2 values (1), (2), (3)"), QString());
        }
        TestDatabases::Connection writable = TestDatabases::connection(db);
        TestDatabases::run(*writable.database,
                           {"drop table if exists t", "create table t (id integer)", "pragma cache_size = 123",
                            "insert into t values (1)", "attach database '" + other + "' as x"});
        QCOMPARE(firstCell(*writable.session, "pragma cache_size"), QString("123"));
        QCOMPARE(firstCell(*writable.session, "select count(*) from x.t2"), QString("3"));
        OtherProgram reader(file);
        QCOMPARE(reader.cell("select count(*) from t"), QString("1"));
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

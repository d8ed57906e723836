#include "common/AppError.h"
#include "engine/Query.h"
#include "support/TestDatabases.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The first cell of sql as text, through a new query on session.
QString firstCell(Session& session, const QString& sql)
{
    Query q(session, "QOVA");
    q.setObjectName("Check");
    q.setSql(sql);
    q.open();
    return q.cellText(0, 0);
}

struct ExportRun {
    int exitCode = -1;
    long peakKb = 0; // the exporter's own peak resident memory
    QString said;
};

// Runs qtool-export with args. A small Python parent forks it and reaps it
// with wait4(), for its peak resident memory: a child of this test would
// start its count at this process's size.
ExportRun runExport(const QTemporaryDir& dir, const QStringList& args)
{
    const QString usage = dir.filePath("usage.txt");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("python3",
            QStringList{"-c",
                        "import os, sys\n"
                        "pid = os.fork()\n"
                        "if pid == 0:\n"
                        "    os.execv(sys.argv[2], sys.argv[2:])\n"
                        "_, status, usage = os.wait4(pid, 0)\n"
                        "with open(sys.argv[1], 'w') as f:\n"
                        "    f.write('%d %d' % (os.waitstatus_to_exitcode(status), usage.ru_maxrss))\n",
                        usage, QStringLiteral(QTOOL_EXPORT_EXE)}
                + args);
    ExportRun run;
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        run.said = "qtool-export did not finish: " + QString::fromUtf8(p.readAll());
        return run;
    }
    run.said = QString::fromUtf8(p.readAll());
    const QList<QByteArray> numbers = TestFiles::readFile(usage).split(' ');
    run.exitCode = numbers.value(0).toInt();
    run.peakKb = numbers.value(1).toLong();
    return run;
}

// An .xlsx's parts and their contents, the document properties left out:
// they hold the statement and the time of writing.
QString workbookParts(const QString& file)
{
    QProcess p;
    p.start("python3",
            {"-c",
             "import hashlib, sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "for n in z.namelist():\n"
             "    if n != 'docProps/core.xml':\n"
             "        print(n, hashlib.sha256(z.read(n)).hexdigest())\n",
             file});
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return "unreadable: " + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What must not change on the second server: its rows, their ids, and
// the rows some transaction locked (a FOR UPDATE leaves its xmax behind).
QString remoteState()
{
    TestDatabases::Connection node = TestDatabases::shardConnection();
    return firstCell(*node.session,
                     QString("select count(*) || '/' || coalesce(sum(id), 0) || '/' || "
                             "count(*) filter (where xmax::text <> '0') from %1")
                         .arg(TestDatabases::shard("PARTITION")));
}

// The exporter's growth over a small export of the same columns: a few MB
// streaming, far more with the result held.
constexpr long kFlatKb = 16 * 1024;

// AddressSanitizer keeps freed memory resident (its quarantine), so a
// streaming run grows too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

} // namespace

// A partitioned table with one partition on a second PostgreSQL server,
// reached through postgres_fdw.
class TestShards : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestDatabases::prepare(); }

    // A result across both servers exports as the same rows from one, and
    // streams: the exporter stays near what a small result takes.
    void exportsAcrossBothServers_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("format");
        for (const QString db : {"postgresql", "postgresql-odbc"})
            for (const QString format : {"txt", "csv", "xlsx"})
                QTest::newRow(qPrintable(db + ": " + format)) << db << format;
    }

    void exportsAcrossBothServers()
    {
        QFETCH(QString, db);
        QFETCH(QString, format);
        QTOOL_REQUIRE_DATABASE(db);
        QTOOL_REQUIRE_SHARD();
        const QString table = TestDatabases::shard("TABLE");
        QTemporaryDir dir;
        const QString settings = dir.filePath("qtool.ini");
        QVERIFY(TestFiles::writeFile(settings, TestDatabases::settingsText(db).toUtf8()));
        const auto exportTo = [&](const QString& name, const QString& sql) {
            return runExport(dir, {"--settings", settings, "--query", sql, "-o", dir.filePath(name + "." + format)});
        };

        const ExportRun sample = exportTo("sample", "select * from " + table + " where id % 1000 = 0 order by id");
        QVERIFY2(sample.exitCode == 0, qPrintable(sample.said));
        const ExportRun across = exportTo("across", "select * from " + table + " order by id");
        QVERIFY2(across.exitCode == 0, qPrintable(across.said));
        const ExportRun whole
            = exportTo("whole", "select * from " + TestDatabases::shard("WHOLE_TABLE") + " order by id");
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.said));

        const QString acrossFile = dir.filePath("across." + format);
        const QString wholeFile = dir.filePath("whole." + format);
        if (format == "xlsx") {
            QCOMPARE(workbookParts(acrossFile), workbookParts(wholeFile));
        } else {
            const QByteArray bytes = TestFiles::readFile(acrossFile);
            QVERIFY(bytes == TestFiles::readFile(wholeFile));
            // Both servers' rows are in it, and a header or an end line.
            TestDatabases::Connection c = TestDatabases::connection(db);
            const QString rows = firstCell(*c.session, "select count(*) from " + table);
            QCOMPARE(QString::number(bytes.count('\n') - 1), rows);
            QVERIFY2(bytes.contains("2024-02") || bytes.contains("Feb 2024"), "no row of the second server");
        }
        // The text alone outweighs the bound: a result held whole would not
        // stay under it.
        if (format == "txt")
            QVERIFY(QFileInfo(acrossFile).size() > kFlatKb * 1024);
        if (!kAddressSanitizer)
            QVERIFY2(across.peakKb - sample.peakKb < kFlatKb,
                     qPrintable(QString("%1 kB across, %2 kB for a sample").arg(across.peakKb).arg(sample.peakKb)));
    }

    // Statements that would write to the second server: the read-only
    // session refuses them, in the window's query and in qtool-export, and
    // the second server's rows stay as they were.
    void refusesWritesToTheRemotePartition_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<QString>("sql"); // {t}: the partitioned table, {p}: the foreign partition
        QTest::addColumn<QString>("error");

        const QString denied = "read-only transaction";
        const QString noQuery = "only a query (SELECT, WITH, VALUES, TABLE, SHOW or EXPLAIN) runs in a read-only "
                                "session";
        const QString feb = "clocked_at >= '2024-02-01'";
        struct Case {
            const char* name;
            QString sql;
            QString error;
            QString odbcError; // psqlODBC's cursor refuses some first
        };
        const Case cases[] = {
            {"select for update", "select * from {t} where " + feb + " for update", denied, denied},
            {"select for update of the partition", "select id from {p} for update", denied, denied},
            {"select for share", "select id from {t} where id > 199990 for share", denied, denied},
            {"delete in with", "with d as (delete from {t} where " + feb + " returning *) select * from d", denied,
             "must not contain data-modifying statements"},
            {"update in with", "with u as (update {t} set note = 'x' where id = 150000 returning *) select * from u",
             denied, "must not contain data-modifying statements"},
            {"insert in with, routed to the partition",
             "with i as (insert into {t} (id, clocked_at) values (900001, '2024-02-10') returning *) select * from i",
             denied, "must not contain data-modifying statements"},
            {"insert routed to the partition",
             "insert into {t} (id, clocked_at) values (900002, '2024-02-10') /* select */", noQuery, noQuery},
            {"delete from the partition", "delete from {p} where id in (select max(id) from {p})", noQuery, noQuery},
        };
        for (const QString db : {"postgresql", "postgresql-odbc"})
            for (const Case& c : cases)
                for (const bool headless : {false, true})
                    QTest::newRow(qPrintable(db + ": " + c.name + (headless ? ", qtool-export" : "")))
                        << db << headless << c.sql << (db == "postgresql" ? c.error : c.odbcError);
    }

    void refusesWritesToTheRemotePartition()
    {
        QFETCH(QString, db);
        QFETCH(bool, headless);
        QFETCH(QString, sql);
        QFETCH(QString, error);
        QTOOL_REQUIRE_DATABASE(db);
        QTOOL_REQUIRE_SHARD();
        sql.replace("{t}", TestDatabases::shard("TABLE")).replace("{p}", TestDatabases::shard("PARTITION"));
        const QString before = remoteState();

        QString said;
        if (headless) {
            QTemporaryDir dir;
            const QString settings = dir.filePath("qtool.ini");
            QVERIFY(TestFiles::writeFile(settings, TestDatabases::settingsText(db).toUtf8()));
            const ExportRun run = runExport(dir, {"--settings", settings, "--query", sql, "-o", dir.filePath("o.txt")});
            QVERIFY2(run.exitCode == 2, qPrintable(QString::number(run.exitCode) + ": " + run.said));
            QVERIFY(!QFile::exists(dir.filePath("o.txt")));
            said = run.said;
        } else {
            TestDatabases::Connection readOnly = TestDatabases::connection(db, true);
            Query q(*readOnly.session, "QOVA");
            q.setObjectName("MainData");
            q.setSql(sql);
            try {
                q.open();
                q.recordCount();
                q.close();
            } catch (const EngineError& e) {
                said = e.message();
            }
        }
        QVERIFY2(said.contains(error), qPrintable(said));
        QCOMPARE(remoteState(), before);
    }

    // The test login itself may write to the second server through its
    // user mapping: what keeps the rows above is the read-only session.
    void writableSessionReachesTheRemotePartition()
    {
        QTOOL_REQUIRE_DATABASE("postgresql");
        QTOOL_REQUIRE_SHARD();
        const QString table = TestDatabases::shard("TABLE");
        const QString before = remoteState();
        TestDatabases::Connection writable = TestDatabases::connection("postgresql");
        TestDatabases::run(*writable.database,
                           {"insert into " + table + " (id, clocked_at) values (900003, '2024-02-10')"});
        TestDatabases::Connection node = TestDatabases::shardConnection();
        const QString partition = TestDatabases::shard("PARTITION");
        QCOMPARE(firstCell(*node.session, "select count(*) from " + partition + " where id = 900003"), QString("1"));
        TestDatabases::run(*writable.database, {"delete from " + table + " where id = 900003"});
        QCOMPARE(remoteState(), before);
    }
};

QTEST_GUILESS_MAIN(TestShards)
#include "tst_shards.moc"

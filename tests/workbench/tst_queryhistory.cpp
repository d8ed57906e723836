/*
 * Checks that the query history stores entries in an SQLite file and reads them back newest first.
 * The tests work on the file system: a temporary folder is made, entries go in through add() or
 * tryAdd(), and entries() is compared with what was added. They cover the limit on kept entries,
 * texts kept on closing, file modes, and files that cannot be written or whose SQL would run
 * without end. The rule that a failure is reported once outlives a single QueryHistory object, so
 * the order of the slots matters.
 */
#include "common/AppError.h"
#include "support/TestFiles.h"
#include "workbench/QueryHistory.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using Entry = QueryHistory::Entry;
using Outcome = QueryHistory::Entry::Outcome;

// The defaults describe a complete result of one row. The time is left as Entry makes it, so tests
// built on this compare texts; roundTrip() sets its own time to compare it.
Entry ran(const QString& text, int rows = 1, bool all = true)
{
    Entry e;
    e.text = text;
    e.outcome = Outcome::Rows;
    e.rows = rows;
    e.allRows = all;
    return e;
}

Entry closed(const QString& text)
{
    Entry e;
    e.text = text;
    e.outcome = Outcome::Closed;
    return e;
}

// Keeps the order of entries(), newest first, so expected lists are written with the last added
// text in front.
QStringList textsOf(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out << e.text;
    return out;
}

} // namespace

class TestQueryHistory : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void keepsTheLastThousand();
    void closedText_data();
    void closedText();
    void absentFileIsEmpty();
    // QtTest runs slots in the order declared. No earlier test calls tryAdd(), so the single
    // report of the run is still to be given when this one expects it.
    void unwritableFails();
    void keptPrivate_data();
    void keptPrivate();
    void brokenFileStopsNothing_data();
    void brokenFileStopsNothing();
    void outcomeText_data();
    void outcomeText();
    void defaultPathFollowsXdg();
};

void TestQueryHistory::roundTrip()
{
    QTemporaryDir dir;
    // The folder is made on the first entry.
    const QueryHistory history(dir.filePath("deeper/qtool/history.sqlite3"));
    // The 250 milliseconds matter: a time stored in whole seconds would fail the comparison below.
    const QDateTime when(QDate(2024, 3, 5), QTime(8, 52, 1, 250));
    // The text holds a CRLF and Chinese characters, and the result is a partial one, so a change
    // of line ends, encoding or the allRows flag on the way through the file would show.
    Entry first = ran(QStringLiteral("select *\r\nfrom 員工"), 256, false);
    first.when = when;
    history.add(first);
    Entry failed;
    failed.text = QStringLiteral("selec 1");
    failed.outcome = Outcome::Error;
    failed.message = QStringLiteral("MainData: ERROR: syntax error");
    history.add(failed);

    const QList<Entry> entries = history.entries();
    QCOMPARE(entries.size(), 2);
    // The failed statement was added second and comes first. Its message must come back whole,
    // prefix included.
    QCOMPARE(entries.at(0).text, failed.text);
    QCOMPARE(entries.at(0).outcome, Outcome::Error);
    QCOMPARE(entries.at(0).message, failed.message);
    QCOMPARE(entries.at(1).text, first.text);
    QCOMPARE(entries.at(1).when, when);
    QCOMPARE(entries.at(1).rows, 256);
    QCOMPARE(entries.at(1).allRows, false);
}

void TestQueryHistory::keepsTheLastThousand()
{
    QTemporaryDir dir;
    const QueryHistory history(dir.filePath("h.sqlite3"));
    // Three more than are kept. The texts are numbered from 0, so "select 0", "select 1" and
    // "select 2" fall out and "select 3" is the oldest left, whatever the limit is.
    const int total = QueryHistory::kMaxEntries + 3;
    for (int i = 0; i < total; ++i)
        history.add(ran(QStringLiteral("select %1").arg(i)));
    const QList<Entry> entries = history.entries();
    QCOMPARE(entries.size(), QueryHistory::kMaxEntries);
    QCOMPARE(entries.first().text, QStringLiteral("select %1").arg(total - 1));
    QCOMPARE(entries.last().text, QStringLiteral("select 3"));
}

void TestQueryHistory::closedText_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("closedWith");
    QTest::addColumn<QStringList>("after");

    const QStringList one{QStringLiteral("select 1")};
    QTest::newRow("new text kept") << one << QStringLiteral("select 2") << QStringList{"select 2", "select 1"};
    // A closing text equal to the one just run adds nothing; the entry that stays is the run's.
    QTest::newRow("run, then closed unchanged: once") << one << QStringLiteral("select 1") << one;
    QTest::newRow("blank text not kept") << one << QStringLiteral(" \r\n ") << one;
    QTest::newRow("into an empty history") << QStringList() << QStringLiteral("sel") << QStringList{"sel"};
}

void TestQueryHistory::closedText()
{
    QFETCH(QStringList, before);
    QFETCH(QString, closedWith);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    const QueryHistory history(dir.filePath("h.sqlite3"));
    for (const QString& text : before)
        history.add(ran(text));
    history.add(closed(closedWith));
    QCOMPARE(textsOf(history.entries()), after);
}

void TestQueryHistory::absentFileIsEmpty()
{
    QTemporaryDir dir;
    const QueryHistory history(dir.filePath("none/h.sqlite3"));
    QVERIFY(history.entries().isEmpty());
    // Reading must leave the disk alone: the folder is made by adding an entry, not by asking for
    // the list.
    QVERIFY(!QFileInfo::exists(dir.filePath("none")));
}

void TestQueryHistory::unwritableFails()
{
    QTemporaryDir dir;
    // A file where the folder should be.
    QVERIFY(TestFiles::writeFile(dir.filePath("qtool")));
    const QueryHistory history(dir.filePath("qtool/history.sqlite3"));
    // add() throws on each failure and does not use up the single report, which tryAdd() still
    // gives afterwards.
    QVERIFY_THROWS_EXCEPTION(FileError, history.add(ran("select 1")));

    // Reported once in the program's run, whatever follows.
    const std::optional<QString> first = history.tryAdd(ran("select 1"));
    QVERIFY(first.has_value());
    QVERIFY2(first->contains(dir.filePath("qtool")), qPrintable(*first));
    QVERIFY(!history.tryAdd(ran("select 2")).has_value());
    // A new object on the same path stays silent too, so what has been reported is not kept in the
    // object.
    QVERIFY(!QueryHistory(history.filePath()).tryAdd(ran("select 3")).has_value());

    // A sound file reports nothing.
    QVERIFY(!QueryHistory(dir.filePath("ok.sqlite3")).tryAdd(ran("select 1")).has_value());
}

// Returns the permission bits with the setuid, setgid and sticky bits, or -1 when the path cannot
// be read. A missing file therefore fails a comparison with 0600 instead of passing as mode 0.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void TestQueryHistory::keptPrivate_data()
{
    // The modes are octal. A folderMode of -1 means no earlier run at all, and then the other two
    // modes are not looked at.
    QTest::addColumn<int>("folderMode");  // the qtool folder before: -1 none
    QTest::addColumn<int>("fileMode");    // the history file before: -1 none
    QTest::addColumn<int>("siblingMode"); // stale -journal, -wal, -shm: -1 none
    QTest::addColumn<int>("umask");
    QTest::newRow("nothing yet") << -1 << -1 << -1 << 022;
    QTest::newRow("nothing yet, umask 0") << -1 << -1 << -1 << 0;
    QTest::newRow("an older run's 0755 folder, 0644 file") << 0755 << 0644 << -1 << 022;
    QTest::newRow("and its journals") << 0755 << 0644 << 0644 << 022;
    QTest::newRow("open to everyone") << 0777 << 0666 << 0666 << 0;
    QTest::newRow("a private folder, an open file") << 0700 << 0640 << -1 << 022;
}

// Every text run is in the file, literals and all: nobody else reads it.
void TestQueryHistory::keptPrivate()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(int, siblingMode);
    QFETCH(int, umask);
    QTemporaryDir dir;
    const QString data = dir.filePath("share");
    const QString folder = data + "/qtool";
    const QString path = folder + "/history.sqlite3";
    const QStringList siblings{path + "-journal", path + "-wal", path + "-shm"};
    QVERIFY(QDir().mkpath(data));
    // Set by hand because mkpath() is subject to the umask of whoever runs the tests, and the last
    // mode check expects exactly 0755.
    QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    if (folderMode >= 0) {
        // An earlier run's file is made first and its modes are loosened afterwards; in the other
        // order the history would write with the modes already changed.
        QueryHistory(path).add(ran("select 'before'"));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
        for (const QString& sibling : siblings) {
            if (siblingMode < 0)
                continue;
            QVERIFY(TestFiles::writeFile(sibling));
            QCOMPARE(::chmod(QFile::encodeName(sibling).constData(), mode_t(siblingMode)), 0);
        }
    }

    // The mask belongs to the whole process. It is put back before the first comparison, since a
    // failing QCOMPARE returns at once and would leave it changed for later tests. The local
    // variable hides the function's name, hence the leading colons.
    const mode_t saved = ::umask(mode_t(umask));
    const QueryHistory history(path);
    history.add(ran("select '123456789'"));
    ::umask(saved);

    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(path), 0600);
    // WAL: the open file has its -wal and -shm now.
    QCOMPARE(modeOf(path + "-wal"), 0600);
    QCOMPARE(modeOf(path + "-shm"), 0600);
    if (siblingMode >= 0)
        QCOMPARE(modeOf(path + "-journal"), 0600);
    // The folder above is the user's.
    QCOMPARE(modeOf(data), 0755);
    const QStringList expected
        = folderMode >= 0 ? QStringList{"select '123456789'", "select 'before'"} : QStringList{"select '123456789'"};
    QCOMPARE(textsOf(history.entries()), expected);
    // Read once through the open object and once through a new one, so the entries are known to be
    // in the files and the tightened modes still let the owner in.
    QCOMPARE(textsOf(QueryHistory(path).entries()), expected);
}

void TestQueryHistory::brokenFileStopsNothing_data()
{
    QTest::addColumn<QByteArray>("sql"); // makes the file
    // The recursive part has no limit, so c yields 1, 2, 3 and so on without end. Sorting or
    // counting it never finishes by itself.
    const QByteArray endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    // Reading it sorted the rows of a view without end: the window waited
    // for ever.
    QTest::newRow("history a view without end") << "CREATE VIEW history AS " + endless
            + "SELECT x AS id, '' AS at, 'select 1' AS sql, 'rows' AS outcome, 0 AS rows, 0 AS all_rows, "
              "'' AS message FROM c";
    QTest::newRow("a trigger without end on adding")
        << "CREATE TABLE history (id INTEGER PRIMARY KEY, at TEXT, sql TEXT, outcome TEXT, rows INTEGER, "
           "all_rows INTEGER, message TEXT);"
           "CREATE TRIGGER t AFTER INSERT ON history BEGIN SELECT count(*) FROM ("
            + endless + "SELECT x FROM c); END";
}

// Whatever the file holds, reading and adding end, with entries or an
// error: a run or a closing window never waits for it.
void TestQueryHistory::brokenFileStopsNothing()
{
    QFETCH(QByteArray, sql);
    QTemporaryDir dir;
    const QString path = dir.filePath("h.sqlite3");
    sqlite3* db = nullptr;
    // The file is made with plain SQLite calls, so its schema is not the one QueryHistory would
    // create. CREATE only stores the view or trigger; the endless query starts when it is used.
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const QueryHistory history(path);
    try {
        // Both outcomes pass: a list within the limit, or a FileError that names the file. What
        // the test really asks is that the calls return.
        QVERIFY(history.entries().size() <= QueryHistory::kMaxEntries);
    } catch (const FileError& e) {
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    (void)history.tryAdd(ran("select 1"));
    (void)history.tryAdd(closed("select 2"));
}

void TestQueryHistory::outcomeText_data()
{
    // Passed as int and cast back in the test, so the enum needs no registration as a meta type.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    QTest::newRow("all rows") << int(Outcome::Rows) << 3 << true << QString() << QStringLiteral("3 筆");
    QTest::newRow("some rows") << int(Outcome::Rows) << 256 << false << QString()
                               << QStringLiteral("已取 256 筆，未取完");
    QTest::newRow("error, first line") << int(Outcome::Error) << 0 << false << QStringLiteral("bad\nmore")
                                       << QStringLiteral("錯誤：bad");
    QTest::newRow("closed") << int(Outcome::Closed) << 0 << false << QString() << QStringLiteral("關閉時的內容");
}

void TestQueryHistory::outcomeText()
{
    QFETCH(int, outcome);
    QFETCH(int, rows);
    QFETCH(bool, all);
    QFETCH(QString, message);
    QFETCH(QString, text);
    Entry e;
    e.outcome = Outcome(outcome);
    e.rows = rows;
    e.allRows = all;
    e.message = message;
    QCOMPARE(e.outcomeText(), text);
}

void TestQueryHistory::defaultPathFollowsXdg()
{
    QTemporaryDir dir;
    // The variable stays set for the rest of the process. This is the last slot, so no other test
    // here runs with it.
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    QCOMPARE(QueryHistory::defaultPath(), dir.filePath("qtool/history.sqlite3"));
}

// No widgets are used, so the tests run without a display.
QTEST_GUILESS_MAIN(TestQueryHistory)
#include "tst_queryhistory.moc"

/*
 * Starts the built export program as a child process and judges it by its exit code, its messages
 * and the bytes of the files it leaves behind. A typical test fills a table, lays out a temporary
 * folder with settings, a statement and a job, runs the program with its configuration lookups
 * pointed at that folder, and then lists and decodes the result. The table has to be filled before
 * the child starts, because the child opens the database itself. Small helpers below read
 * worksheet records and cut code blocks out of the README, so that the documented job is run as it
 * is printed.
 */
#include "support/ExportTestKit.h"
#include "support/TestDatabases.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtEndian>
#include <QtTest>

using namespace ExportTestKit;

// qtool-export --job on real databases, run as a program: the names its
// placeholders give, what the command line overrides, what is refused
// before any file is written, split worksheets.
class tst_ExportJobs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { TestDatabases::prepare(); }
    void everyKey_data();
    void everyKey();
    void commandLineWins();
    void refusedBeforeAnyFile_data();
    void refusedBeforeAnyFile();
    void worksheetSplitKeepsEveryRow();
    void readmeTimerRuns();
};

namespace {

// The dates sit on both sides of the start of the ROC calendar, whose year 1 is 1912: row 2 holds
// its first day and row 3 the day before. The DROP lets the list run again on a database that
// still has the table from an earlier test.
const QStringList kSetup{
    QStringLiteral("DROP TABLE IF EXISTS job_t"),
    QStringLiteral("CREATE TABLE job_t (id INTEGER, name VARCHAR(20), d DATE, dt TIMESTAMP)"),
    QStringLiteral("INSERT INTO job_t VALUES (1, '凃温堃', '2026-01-02', '2026-01-02 13:05:00')"),
    QStringLiteral("INSERT INTO job_t VALUES (2, '陳大文', '1912-01-01', '2000-12-31 23:59:59')"),
    QStringLiteral("INSERT INTO job_t VALUES (3, 'x', '1911-12-31', '1911-12-31 08:00:00')"),
};

struct Run {
    // Stays -1 when the program did not start or did not end in time, so a comparison with 0 or
    // with 1 fails in both cases.
    int code = -1;
    QString said;
};

// qtool-export with args, its data source and alias files in dir.
Run exportWith(const QTemporaryDir& dir, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // File names and messages here hold Chinese text, and the output is decoded as UTF-8 below, so
    // the child must not inherit another locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("ODBCINI"), dir.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QTOOL_EXPORT_EXE), args);
    // False also when the program could not be started. Returning here destroys p, which kills a
    // child that is still running.
    if (!p.waitForFinished(120000))
        return {};
    // Standard error goes first whatever order the child wrote in: refusedBeforeAnyFile() tests
    // how this text starts.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())};
}

// The files under folder, relative to it.
QStringList filesIn(const QString& folder)
{
    QStringList names;
    // Hidden files are listed too, so a leftover temporary with a leading dot shows up. Folders
    // are not listed, so an empty reports folder adds nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order. Sorted by character code, late.SQL comes before late.job
    // ('S' is below 'j') and reports/ follows, which everyKey() relies on when it picks files by
    // index.
    names.sort();
    return names;
}

// A job folder: the settings one level up, the statement beside the job.
struct JobFolder {
    QTemporaryDir dir;
    // Built from dir, so it has to be declared after it. The folder is deleted with this object,
    // which must therefore live until the test has read its files.
    QString jobs = dir.filePath(QStringLiteral("jobs"));
    explicit JobFolder(const QString& db)
    {
        // Makes jobs on the way to jobs/reports, so the statement and the job can be written there
        // afterwards.
        QDir().mkpath(jobs + QStringLiteral("/reports"));
        writeFile(dir.filePath(QStringLiteral("qtool.ini")), TestDatabases::settingsText(db).toUtf8());
        // The statement needs a value for :dept, but no name in the table equals D01 or any other
        // department, so the filter drops no row.
        writeFile(jobs + QStringLiteral("/late.SQL"),
                  "SELECT id, name, d, dt FROM job_t WHERE name <> :dept ORDER BY id");
    }
    // Each call writes the same late.job, so a second call replaces the first job. The path
    // returned is what --job takes.
    QString job(const QByteArray& text)
    {
        const QString path = jobs + QStringLiteral("/late.job");
        writeFile(path, text);
        return path;
    }
};

// Every key, with a byte-order mark, keys in other cases and comments.
const QByteArray kEveryKey = "\xEF\xBB\xBF; the monthly list of late arrivals\n"
                             "[Job]\n"
                             "settings=../qtool.ini      ; beside the jobs folder\n"
                             "Sql=late.SQL\n"
                             "Script=0\n"
                             "FORMAT=txt\n"
                             "Output=reports/遲到_{date:yyyyMM}_{roc:yyy}_{param:dept}_{n}.TXT\n"
                             "Encoding=big5-hkscs\n"
                             "SplitRows=2\n"
                             "DateStyle=roc\n"
                             "SqlSheet=0\n"
                             "[params]\n"
                             "dept=D01\n";

} // namespace

void tst_ExportJobs::everyKey_data()
{
    QTest::addColumn<QString>("db");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// A job with every key writes its parts under the names its placeholders
// give, in its encoding and date style.
void tst_ExportJobs::everyKey()
{
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    TestDatabases::Connection conn = TestDatabases::connection(db);
    TestDatabases::run(*conn.database, kSetup);
    JobFolder folder(db);
    // The file names hold the month of the run. A run that starts on 31 January and ends on 1
    // February may use either, so the date is taken on both sides and both sets of names are
    // accepted.
    const QDate before = QDate::currentDate();
    const Run run = exportWith(folder.dir, {QStringLiteral("--job"), folder.job(kEveryKey)});
    QVERIFY2(run.code == 0, qPrintable(run.said));
    const QDate after = QDate::currentDate();
    // The names in the order filesIn() sorts them. For a day in May 2026 the stem is
    // reports/遲到_202605_115_D01_, as 2026 - 1911 = 115; the year is padded to three digits.
    const auto names = [](const QDate& day) {
        const QString stem = QStringLiteral("reports/遲到_%1_%2_D01_")
                                 .arg(day.toString(QStringLiteral("yyyyMM")))
                                 .arg(day.year() - 1911, 3, 10, QLatin1Char('0'));
        return QStringList{QStringLiteral("late.SQL"), QStringLiteral("late.job"), stem + QStringLiteral("1.TXT"),
                           stem + QStringLiteral("2.TXT")};
    };
    const QStringList files = filesIn(folder.jobs);
    // Has to come before files.at(2) and files.at(3): a failed check leaves the test, so the
    // indexes are used on a list known to have four entries.
    QVERIFY2(files == names(before) || files == names(after), qPrintable(files.join(QLatin1Char(' '))));
    QStringDecoder hkscs("Big5-HKSCS");
    // SplitRows=2 puts rows 1 and 2 here and row 3 in the next file, each file with its own end
    // line. The years become 2026 - 1911 = 115, 1912 - 1911 = 001 and 2000 - 1911 = 089.
    QCOMPARE(hkscs.decode(readFile(folder.jobs + QLatin1Char('/') + files.at(2))),
             QStringLiteral("1:凃温堃:115/01/02:115/01/02 13:05:00\r\n"
                            "2:陳大文:001/01/01:089/12/31 23:59:59\r\n"
                            "----------:N_Data_END\r\n"));
    // 1911 would be year 0, which the ROC style does not have, so both dates of this row keep
    // their Western form. Those are the 2 dates the message below counts.
    QCOMPARE(hkscs.decode(readFile(folder.jobs + QLatin1Char('/') + files.at(3))),
             QStringLiteral("3:x:1911/12/31:1911/12/31 08:00:00\r\n----------:N_Data_END\r\n"));
    // Told of the file it concerns.
    QVERIFY2(run.said.contains(QStringLiteral("_2.TXT」：有 2 個日期早於民國元年")), qPrintable(run.said));
    QVERIFY2(run.said.contains(QStringLiteral("共寫成 2 個檔案")), qPrintable(run.said));
}

// Options given on the command line win over the job's; the job's others
// stay.
void tst_ExportJobs::commandLineWins()
{
    QTOOL_REQUIRE_DATABASE(QStringLiteral("sqlite"));
    TestDatabases::Connection conn = TestDatabases::connection(QStringLiteral("sqlite"));
    TestDatabases::run(*conn.database, kSetup);
    JobFolder folder(QStringLiteral("sqlite"));
    // One placeholder takes a value the job also gives and the command line replaces (D01 becomes
    // D02), the other a value that stands on the command line alone.
    const QString out = folder.dir.filePath(QStringLiteral("{param:dept}-{param:who}.csv"));
    const Run run = exportWith(folder.dir,
                               {QStringLiteral("--job"), folder.job(kEveryKey), QStringLiteral("--query"),
                                QStringLiteral("SELECT id, d FROM job_t WHERE id = 1"), QStringLiteral("--format"),
                                QStringLiteral("csv"), QStringLiteral("-o"), out, QStringLiteral("--encoding"),
                                QStringLiteral("utf-8"), QStringLiteral("--param"), QStringLiteral("dept=D02"),
                                QStringLiteral("--param"), QStringLiteral("who=陳")});
    QVERIFY2(run.code == 0, qPrintable(run.said));
    // The ROC date shows that the job's DateStyle still holds, while the missing byte-order mark
    // and the commas come from the options.
    QCOMPARE(readFile(folder.dir.filePath(QStringLiteral("D02-陳.csv"))), QByteArray("id,d\r\n1,115/01/02\r\n"));
    // The -o name replaces the job's Output and is not an additional target, so nothing may appear
    // in the job's own folder.
    QCOMPARE(filesIn(folder.jobs + QStringLiteral("/reports")), QStringList());
}

void tst_ExportJobs::refusedBeforeAnyFile_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // %1: the job file
    const QByteArray head = "[job]\nSettings=../qtool.ini\nSql=late.SQL\n";
    const QByteArray out = "Output=reports/{param:dept}.csv\n";
    QTest::newRow("unknown key") << head + "Fromat=csv\n" + out << QStringList()
                                 << "%1:4: Fromat: unknown key (a job takes Settings, Sql, Query, ";
    QTest::newRow("key before [job]") << "Sql=late.SQL\n" + head << QStringList() << "%1:1: Sql: a key before [job]";
    QTest::newRow("unknown section") << head + "[param]\n" << QStringList() << "%1:4: unknown section [param]";
    // Keys are compared without regard to case, so sql repeats Sql, while the message shows the
    // key as the job spells it.
    QTest::newRow("key twice") << head + "sql=b.SQL\n" << QStringList() << "%1:4: sql: given twice (line 3 first)";
    QTest::newRow("Sql and Query") << head + "Query=select 1\n"
                                   << QStringList() << "%1:4: Query: give Sql or Query, not both";
    QTest::newRow("bad format") << head + "Format=xlsb\n" << QStringList() << "%1:4: Format: must be one of xls, ";
    QTest::newRow("bad split") << head + "SplitRows=0\n" << QStringList() << "%1:4: SplitRows: must be a number";
    // A worksheet of this format has 65536 rows and the header takes one, which leaves 65535. No
    // Format is given: the .xls of Output decides, and the message still points at the line of
    // SplitRows.
    QTest::newRow("split past a worksheet") << head + "SplitRows=65536\nOutput=a.xls\n"
                                            << QStringList() << "%1:4: SplitRows: a XLS file holds at most 65535 rows";
    QTest::newRow("encoding the format does not take") << head + "Encoding=utf-8\nOutput=a.txt\n"
                                                       << QStringList() << "%1:4: Encoding: utf-8 is not for TXT";
    QTest::newRow("bad placeholder") << head + "Output=reports/{month}.csv\n"
                                     << QStringList() << "%1:4: Output: unknown placeholder {month}";
    // The faulty name comes from the command line, so the message starts with the option and not
    // with a job file and line.
    QTest::newRow("bad placeholder on the command line")
        << head + out << QStringList{QStringLiteral("-o"), QStringLiteral("x_{date:YYYY}.csv")}
        << "-o: unknown field \"YYYY\" (the fields are yyyy MM dd HH mm ss) in {date:YYYY}";
    QTest::newRow("missing parameter") << head + out << QStringList()
                                       << "%1:4: Output: {param:dept} has no value (give it in [params] or as --param "
                                          "dept=VALUE)";
    // Put into the name as it is, a/b would turn reports/{param:dept}.csv into reports/a/b.csv, a
    // file in another folder.
    QTest::newRow("parameter value with a slash")
        << head + out + "[params]\ndept=a/b\n"
        << QStringList() << "%1:4: Output: {param:dept} gives \"a/b\", which holds a \"/\"";
    QTest::newRow("{sheet} without a script")
        << head + out << QStringList{QStringLiteral("-o"), QStringLiteral("x_{sheet}.csv")}
        << "{sheet} is for --script with a file a statement (not XLSX)";
    // Here --script is given, but a workbook takes all statements into one file, so no single
    // sheet name could fill the placeholder.
    QTest::newRow("{sheet} for a script's one workbook")
        << head + out << QStringList{QStringLiteral("--script"), QStringLiteral("-o"), QStringLiteral("x_{sheet}.xlsx")}
        << "{sheet} is for --script with a file a statement (not XLSX)";
    // In UTF-8 the byte B9 can only continue a character, not begin one, so it cannot follow the
    // "=" here. The message names the file without a line.
    QTest::newRow("not UTF-8") << head + "Output=\xB9\xF0.csv\n" << QStringList() << "%1: not UTF-8 text";
    QTest::newRow("no [job]") << QByteArray("[params]\na=1\n") << QStringList() << "%1: no [job] section";
}

// What the job says wrong ends the run before any connection and any file,
// naming the job's file, line and key: the settings here name a database
// that does not exist, which a connection would report instead.
void tst_ExportJobs::refusedBeforeAnyFile()
{
    QFETCH(QByteArray, job);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    JobFolder folder(QStringLiteral("sqlite"));
    // Replaces the working settings that JobFolder has just written.
    writeFile(folder.dir.filePath(QStringLiteral("qtool.ini")), "[db Info]\r\nDriver=SQLite\r\nDBName=none.db\r\n");
    const QString path = folder.job(job);
    const Run run = exportWith(folder.dir, QStringList{QStringLiteral("--job"), path} + args);
    QCOMPARE(run.code, 1);
    // The command-line cases hold no %1, and QString::arg() warns when there is no marker to
    // replace.
    if (message.contains(QLatin1String("%1")))
        message = message.arg(path);
    // Compares the start of the text only, which is why several expected messages stop in the
    // middle of a sentence.
    QVERIFY2(run.said.startsWith(QStringLiteral("qtool-export: ") + message), qPrintable(run.said));
    QCOMPARE(filesIn(folder.jobs), (QStringList{QStringLiteral("late.SQL"), QStringLiteral("late.job")}));
}

namespace {

// A worksheet's first-column cells below the header: their count and the
// last one's value.
std::pair<int, double> firstColumn(const QByteArray& bytes)
{
    int cells = 0;
    double last = 0;
    // Each record is a two-byte type, a two-byte length and then that many bytes, low byte first.
    // The loop needs a whole header at pos to go on; the end record, of length 0, moves it by 4.
    for (qsizetype pos = 0; pos + 4 <= bytes.size();) {
        const auto type = qFromLittleEndian<quint16>(bytes.constData() + pos);
        const auto len = qFromLittleEndian<quint16>(bytes.constData() + pos + 2);
        const char* d = bytes.constData() + pos + 4;
        // The record's data starts with the row and the column, and the value stands at offset 7.
        // Row 0 is the header, so it is left out along with the other columns.
        if ((type == 2 || type == 3) && qFromLittleEndian<quint16>(d) > 0 && qFromLittleEndian<quint16>(d + 2) == 0) {
            ++cells;
            // Type 2 holds a 16-bit integer and type 3 a double. Values such as 131070 do not fit
            // in 16 bits and so have to come as type 3.
            last = type == 2 ? qFromLittleEndian<quint16>(d + 7) : qFromLittleEndian<double>(d + 7);
        }
        pos += 4 + len;
    }
    return {cells, last};
}

} // namespace

// --split-rows 65535 turns the worksheet's cut into further files: every
// row is written, each file whole with its header.
void tst_ExportJobs::worksheetSplitKeepsEveryRow()
{
    QTOOL_REQUIRE_DATABASE(QStringLiteral("sqlite"));
    JobFolder folder(QStringLiteral("sqlite"));
    // The capital extension selects the worksheet format and is kept in the names of the further
    // files, as in all-2.XLS.
    const QString out = folder.dir.filePath(QStringLiteral("all.XLS"));
    const Run run = exportWith(
        folder.dir,
        {QStringLiteral("--settings"), folder.dir.filePath(QStringLiteral("qtool.ini")), QStringLiteral("--query"),
         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140000) "
                        "SELECT i FROM n"),
         QStringLiteral("--split-rows"), QStringLiteral("65535"), QStringLiteral("-o"), out});
    QVERIFY2(run.code == 0, qPrintable(run.said));
    QVERIFY2(!run.said.contains(QStringLiteral("已略去")), qPrintable(run.said));
    const QStringList parts{out, folder.dir.filePath(QStringLiteral("all-2.XLS")),
                            folder.dir.filePath(QStringLiteral("all-3.XLS"))};
    // The count and last value of each file: 65535 + 65535 = 131070, and 140000 - 131070 = 8930
    // rows remain for the third.
    const std::pair<int, double> expected[] = {{65535, 65535}, {65535, 131070}, {8930, 140000}};
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = readFile(parts.at(i));
        // The end record, type 0A with length 0. The size is given because the literal contains
        // zero bytes, at which a plain C string would end.
        QVERIFY(bytes.endsWith(QByteArray("\x0A\x00\x00\x00", 4)));
        QCOMPARE(firstColumn(bytes), expected[i]);
    }
    QVERIFY(!QFile::exists(folder.dir.filePath(QStringLiteral("all-4.XLS"))));
}

namespace {

// The indented code block of text that follows the paragraph ending in
// lead, its lines unindented.
QString readmeBlock(const QString& readme, const QString& lead)
{
    const qsizetype at = readme.indexOf(lead);
    // An empty text makes the caller's checks on the block's contents fail, so a README whose
    // wording has changed is noticed.
    if (at < 0)
        return {};
    QStringList lines;
    bool started = false;
    // Drops the rest of the line on which lead begins. A lead of two lines, such as the job's,
    // leaves its second line in the list, which is passed over because the block has not started
    // yet.
    for (const QString& line : readme.mid(at).split(QLatin1Char('\n')).mid(1)) {
        if (line.startsWith(QLatin1String("    "))) {
            started = true;
            lines << line.mid(4);
        } else if (started && !line.isEmpty()) {
            break;
        } else if (started) {
            // Blank lines inside the block belong to it. Those after its end are gathered too and
            // are trimmed off below.
            lines << QString();
        }
    }
    return lines.join(QLatin1Char('\n')).trimmed() + QLatin1Char('\n');
}

} // namespace

// The README's monthly job, run by its service's ExecStart= line as
// written: %h is the home folder (systemd's specifier), the program the one
// just built. The timer's calendar is one systemd reads, where it is here.
void tst_ExportJobs::readmeTimerRuns()
{
    QTOOL_REQUIRE_DATABASE(QStringLiteral("sqlite"));
    const QString readme = QString::fromUtf8(readFile(qEnvironmentVariable("QTOOL_SOURCE_DIR") + "/README.md"));
    const QString service = readmeBlock(readme, QStringLiteral("~/.config/systemd/user/qtool-late.service`:"));
    const QString timer = readmeBlock(readme, QStringLiteral("comes at the next boot):"));
    const QString jobText = readmeBlock(readme, QStringLiteral("Say\n`~/.config/qtool/jobs/monthly-late.job`:"));
    const QRegularExpression execStart(QStringLiteral("^ExecStart=(.*)$"), QRegularExpression::MultilineOption);
    const QString command = execStart.match(service).captured(1);
    // Also guarantees that command is not empty, so words.front() below has an element to replace.
    QVERIFY2(command.startsWith(QLatin1String("/usr/bin/qtool-export ")), qPrintable(service));
    QVERIFY2(jobText.startsWith(QLatin1String("[job]\n")), qPrintable(jobText));
    QVERIFY2(timer.contains(QStringLiteral("\nOnCalendar=*-*-01 07:00:00\n")), qPrintable(timer));
    // The manual page (--help) shows the same line.
    QProcess help;
    help.start(QStringLiteral(QTOOL_EXPORT_EXE), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(30000));
    QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("ExecStart=") + command));

    // A home as the README's steps leave it: the settings, the job, its
    // statement and its reports folder.
    QTemporaryDir home;
    const QString jobs = home.filePath(QStringLiteral(".config/qtool/jobs"));
    QVERIFY(QDir().mkpath(jobs + QStringLiteral("/reports")));
    writeFile(home.filePath(QStringLiteral(".config/qtool/qtool.ini")),
              TestDatabases::settingsText(QStringLiteral("sqlite")).toUtf8());
    writeFile(jobs + QStringLiteral("/monthly-late.job"), jobText.toUtf8());
    writeFile(jobs + QStringLiteral("/monthly-late.SQL"), "SELECT id, name, d FROM job_t ORDER BY id");
    TestDatabases::Connection conn = TestDatabases::connection(QStringLiteral("sqlite"));
    TestDatabases::run(*conn.database, kSetup);

    // Works on a copy, as replace() changes the string in place. The line is split into words by
    // QProcess with no shell in between.
    QStringList words = QProcess::splitCommand(QString(command).replace(QStringLiteral("%h"), home.path()));
    words.front() = QStringLiteral(QTOOL_EXPORT_EXE);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("ODBCINI"), home.filePath(QStringLiteral(".odbc.ini")));
    // With this variable unset the configuration folder is .config under HOME, where the files
    // above were put.
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    p.start(words.front(), words.mid(1));
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const QDate today = QDate::currentDate();
    // Year and month in ROC form without a separator: January 2026 gives 遲到_11501_D01.TXT.
    const QString name = QStringLiteral("reports/遲到_%1%2_D01.TXT")
                             .arg(today.year() - 1911, 3, 10, QLatin1Char('0'))
                             .arg(today.month(), 2, 10, QLatin1Char('0'));
    QCOMPARE(filesIn(jobs + QStringLiteral("/reports")), QStringList{QFileInfo(name).fileName()});
    QCOMPARE(QStringDecoder("Big5-HKSCS").decode(readFile(jobs + QLatin1Char('/') + name)),
             QStringLiteral("1:凃温堃:115/01/02\r\n2:陳大文:001/01/01\r\n3:x:1911/12/31\r\n----------:N_Data_END\r\n"));

    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // On a machine without systemd the test ends here as passed; the export itself has been
    // checked by then.
    if (analyze.isEmpty())
        return;
    QProcess calendar;
    calendar.start(analyze, {QStringLiteral("calendar"), QStringLiteral("*-*-01 07:00:00")});
    QVERIFY(calendar.waitForFinished(30000));
    QCOMPARE(calendar.exitCode(), 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_ExportJobs)
#include "tst_exportjobs.moc"

/*
 * Exports known rows through the text, worksheet, CSV and XLSX writers and reads the files back to
 * check values, encodings and limits. The first half works in process: a test opens a connection,
 * builds its tables, and hands either an open query or a database cursor to a writer. The headless
 * half starts the exporter program as a child process on a settings file in a temporary folder and
 * judges it by exit code, stderr and what the folder holds afterwards. Data slots choose the
 * databases, and a test whose database is absent is skipped or failed before it exports. Tables in
 * the test databases outlive a test, so set-up drops and rebuilds them.
 */
#include "support/ExportTestKit.h"
#include "support/ResultCells.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "engine/BackendDatabase.h"
#include "engine/Cursor.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "export/CsvWriter.h"
#include "export/TextWriter.h"
#include "export/WorksheetRowWriter.h"
#include "export/WorksheetWriter.h"
#include "export/XlsxWriter.h"
#include "startup/ConnectionSetup.h"
#include "startup/ConnectionStart.h"
#include "support/FakeUiServices.h"
#include "support/StalledServer.h"
#include "support/TestDatabases.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ExportTestKit;

namespace {

// The drop comes first so that a table left by an earlier test or run is replaced. The rows cover
// a value holding the text export's separator ("a:b"), a stamp at midnight beside one at 13:05, a
// negative amount, and a row that is NULL in all five columns.
const QStringList kSetup = {
    QStringLiteral("DROP TABLE IF EXISTS exp_t"),
    QStringLiteral("CREATE TABLE exp_t (id INTEGER, name VARCHAR(40), note VARCHAR(40), amount DOUBLE PRECISION, "
                   "stamp TIMESTAMP)"),
    QStringLiteral("INSERT INTO exp_t VALUES (1, '陳大文', 'a:b', 1.5, '2024-03-09 00:00:00')"),
    QStringLiteral("INSERT INTO exp_t VALUES (2, 'Lin', 'x', -2.25, '2024-03-09 13:05:00')"),
    QStringLiteral("INSERT INTO exp_t VALUES (NULL, NULL, NULL, NULL, NULL)"),
};
// COALESCE(id, 99) gives the all-NULL row a sort key above 1 and 2, so it comes last on all
// engines. A plain ORDER BY id would not do, since PostgreSQL sorts NULLs last and SQLite and SQL
// Server sort them first.
const QString kSelect = QStringLiteral("SELECT id, name, note, amount, stamp FROM exp_t ORDER BY COALESCE(id, 99)");

// Values on both sides of what a double holds exactly; the same rows are
// canned in the stand-in SQL Server.
const QStringList kExactSetup = {
    QStringLiteral("DROP TABLE IF EXISTS exact_t"),
    QStringLiteral("CREATE TABLE exact_t (n INTEGER, big BIGINT, amount NUMERIC(20,6))"),
    QStringLiteral("INSERT INTO exact_t VALUES (1, 9007199254740992, 0.1)"),
    QStringLiteral("INSERT INTO exact_t VALUES (2, 9007199254740993, 1.10)"),
    QStringLiteral("INSERT INTO exact_t VALUES (3, -9007199254740993, 12345678901234.567891)"),
    QStringLiteral("INSERT INTO exact_t VALUES (4, 9223372036854775807, 100)"),
    QStringLiteral("INSERT INTO exact_t VALUES (5, -9223372036854775807 - 1, -0.5)"),
};
const QString kExactSelect = QStringLiteral("select n, big, amount from exact_t order by n");

// The text export of kSetup's rows as kSelect orders them. Fields are joined by ":" without
// escaping, so "a:b" simply adds one more colon; five NULLs leave four separators and nothing
// else. A stamp at midnight shows the date alone, the other its time too. No header precedes the
// rows, and a trailer line follows them.
QByteArray expectedText()
{
    // Encoded to CP950 because the tests compare the file's bytes, not decoded text.
    return Cp950::encode(QStringLiteral("1:陳大文:a:b:1.5:9 Mar 2024\r\n"
                                        "2:Lin:x:-2.25:9 Mar 2024 13:05:00\r\n"
                                        "::::\r\n"
                                        "----------:N_Data_END\r\n"));
}

// The cells of a worksheet file, for checking what was written: "r,c" →
// integer, double or CP950-decoded text.
QMap<QString, QVariant> readCells(const QByteArray& bytes, bool* ended)
{
    // Keyed by "row,column", both counted from 0, with the field names in row 0. A second record
    // for the same place would replace the first.
    QMap<QString, QVariant> cells;
    *ended = false;
    // The file is a chain of records: a 2-byte type and a 2-byte payload length, both
    // little-endian, then the payload. The reader hops from header to header and passes over types
    // it does not know.
    qsizetype pos = 0;
    // A rest of fewer than 4 bytes cannot be a record header, so it ends the walk.
    while (pos + 4 <= bytes.size()) {
        const auto type = qFromLittleEndian<quint16>(bytes.constData() + pos);
        const auto len = qFromLittleEndian<quint16>(bytes.constData() + pos + 2);
        const char* d = bytes.constData() + pos + 4;
        // A cell's payload starts with its row and its column, 2 bytes each. A record with less
        // than 4 bytes of payload has no room for them, so its key stays empty instead of being
        // read from the next record.
        const QString key = len >= 4
            ? QStringLiteral("%1,%2").arg(qFromLittleEndian<quint16>(d)).arg(qFromLittleEndian<quint16>(d + 2))
            : QString();
        // The value begins at payload byte 7, after row, column and 3 bytes skipped here. An
        // integer is 16 bits without sign, a number is an 8-byte double, and a text is one length
        // byte followed by its CP950 bytes, which is why no cell text can pass 255 bytes.
        if (type == 2)
            cells[key] = int(qFromLittleEndian<quint16>(d + 7));
        else if (type == 3)
            cells[key] = qFromLittleEndian<double>(d + 7);
        else if (type == 4)
            cells[key] = Cp950::decode(QByteArrayView(d + 8, quint8(d[7])));
        else if (type == 0x0A)
            *ended = true;
        // The 4 bytes of the header are added to the payload, so even a record of length 0 moves
        // the walk forward and the loop ends.
        pos += 4 + len;
    }
    return cells;
}

// The path is a string literal that the build defines as a macro, so it is fixed when the test is
// compiled.
QString exportExe()
{
    return QStringLiteral(QTOOL_EXPORT_EXE);
}

// Starts qtool-export on a settings file with a SELECT to a .txt file; its
// data source and alias go to files in folder, not the user's.
void startExport(QProcess& p, const QString& folder, const QString& settings, const QString& out,
                 const QString& tmpDir = QString(), const QString& query = QStringLiteral("SELECT 1 AS a"),
                 const QStringList& more = {})
{
    // Builds on the test's own environment, so PATH and library settings still reach the program.
    // The call returns as soon as the start is requested: callers wait for the process before they
    // read its exit code or output, and must keep p alive until then.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A UTF-8 locale fixes how the program reads its arguments and writes stderr, whatever the
    // machine is set to; the tests decode that output as UTF-8.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("ODBCINI"), QDir(folder).filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("config")));
    // Set just for a caller that watches the temporary folder; otherwise the program inherits the
    // test's own.
    if (!tmpDir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmpDir);
    p.setProcessEnvironment(env);
    p.start(exportExe(),
            QStringList{QStringLiteral("--settings"), settings, QStringLiteral("--query"), query,
                        QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("-o"), out}
                + more);
}

// A folder's names as the system has them.
QList<QByteArray> namesIn(const QString& folder)
{
    // Reads the folder with readdir because QDir hands names back as QString, and a name in Big5
    // is not valid UTF-8 and would not survive that. A folder that cannot be opened gives an empty
    // list.
    QList<QByteArray> names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        // Copied at once: the entry readdir returns may be overwritten by the next call.
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(d);
    // readdir promises no order, so the names are sorted to let two listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

// A word for sh that gives these very bytes, whatever they are: QProcess
// would pass its arguments as UTF-8.
QByteArray shellBytes(const QByteArray& bytes)
{
    // Builds a command substitution around printf with octal escapes, so the script itself stays
    // plain ASCII. The byte 0xB3, for example, becomes \263, and the shell turns it back into the
    // byte when it runs the line. The double quotes keep the result one word.
    QByteArray out = "\"$(printf '";
    // Padding to three digits keeps an escape from running into what follows: "." is octal 56 and
    // is written \056. The cast to uchar matters because a plain char above 0x7F may be negative.
    for (const char c : bytes)
        out += "\\" + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
    return out + "')\"";
}

} // namespace

// Qt Test runs the private slots in the order declared here, calling a slot whose name ends in
// _data first to fill the table for its partner, which then runs once per row. A slot with no such
// partner runs once. A new test must be declared here as a private slot, or Qt Test does not find
// it.
class tst_exportdatabases : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots, so the databases are prepared before a data slot asks for
    // their names.
    void initTestCase()
    {
        TestDatabases::prepare();
        // Fixes the locale for values formatted in this process, so that expected texts such as "9
        // Mar 2024" and "1.5" do not follow the machine's settings. Child processes are not
        // covered by this; they get their locale from LC_ALL.
        ValueText::setLocale(QLocale::c());
    }

    void bothExports_data();
    void bothExports();
    void exactNumbers_data();
    void exactNumbers();
    void limits_data();
    void limits();
    void newFormats_data();
    void newFormats();
    void newFormatsExactNumbers_data();
    void newFormatsExactNumbers();
    void longTextInWorksheet_data();
    void longTextInWorksheet();
    void decimalsAreNumbers_data();
    void decimalsAreNumbers();
    void readByLibreOffice();
    void demoReadByLibreOffice_data();
    void demoReadByLibreOffice();
    void headless_data();
    void headless();
    void headlessKeepsProtectedFile_data();
    void headlessKeepsProtectedFile();
    void headlessSettingsRefused_data();
    void headlessSettingsRefused();
    void headlessFileNames_data();
    void headlessFileNames();
    void headlessTells_data();
    void headlessTells();
    void headlessLeavesNoDriverLog_data();
    void headlessLeavesNoDriverLog();
    void headlessDatabaseDetail_data();
    void headlessDatabaseDetail();
    void headlessInterrupted_data();
    void headlessInterrupted();
    void headlessStoppedWhileFinishing_data();
    void headlessStoppedWhileFinishing();
    void headlessLockTimeout();
    void headlessOwnDatabase_data();
    void headlessOwnDatabase();
    void headlessStoppedEarly_data();
    void headlessStoppedEarly();
    void headlessStalledServer_data();
    void headlessStalledServer();
    void headlessScript_data();
    void headlessScript();
};

namespace {

// A connection to a named test database together with one query on its session. A test makes one,
// runs its set-up statements on conn.database, then opens statements on the query as often as it
// needs.
struct DbFixture {
    // Declared before query, so it is destroyed after it: the query is built on this connection's
    // session and must not outlive it.
    TestDatabases::Connection conn;
    std::unique_ptr<Query> query;
    explicit DbFixture(const QString& name) : conn(TestDatabases::connection(name))
    {
        query = std::make_unique<Query>(*conn.session, QStringLiteral("QOVA"));
        query->setObjectName(QStringLiteral("MainData"));
    }
    void open(const QString& sql)
    {
        // Closing first lets one fixture run several statements in turn; the new text replaces the
        // old while nothing is open.
        query->close();
        query->setSql(sql);
        query->open();
    }
};

// Leaves the SQL Server row out. Tests whose SQL Server rows are canned add a "sqlserver" row by
// hand after this call and skip their own set-up for it; the others do without that database.
void addDatabaseRows()
{
    TestDatabases::addRows(false);
}

// The stand-in SQL Server too: what it has no canned answer for (tables the
// test makes) runs on its SQLite file.
void addDatabaseRowsAndSqlServer()
{
    TestDatabases::addRows();
}

// For fields = 3 this gives "SELECT 1 AS c1, 2 AS c2, 3 AS c3": one row whose values equal their
// column numbers. The pattern names %1 twice, and one arg() call fills both places.
QString wideSelect(int fields)
{
    QStringList cols;
    for (int i = 1; i <= fields; ++i)
        cols << QStringLiteral("%1 AS c%1").arg(i);
    return QStringLiteral("SELECT ") + cols.join(QStringLiteral(", "));
}

} // namespace

namespace {

// LibreOffice Calc, headless, in the Traditional-Chinese locale with a
// fresh profile, turns a worksheet into UTF-8 CSV.
QStringList libreOfficeCsv(const QString& xls, const QString& workDir)
{
    // Returns the CSV's lines, header first, or an empty list when Calc cannot be run, takes
    // longer than five minutes or fails. Callers therefore notice a failure as a wrong number of
    // lines. The work folder receives a "profile" and a "csv" folder.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QProcess lo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_TW.UTF-8"));
    lo.setProcessEnvironment(env);
    // The profile under the work folder keeps this run apart from a LibreOffice the user may have
    // open, since a second start on the same profile would be handed to the running one.
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=file://") + workDir + QStringLiteral("/profile"),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
              QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
              workDir + QStringLiteral("/csv"), xls});
    if (!lo.waitForFinished(300000) || lo.exitCode() != 0)
        return {};
    // Calc names its output after the input: exact.xls becomes csv/exact.csv in the work folder.
    const QString base = QFileInfo(xls).completeBaseName();
    // The split is at each line feed, so a cell text with a line break inside would come back as
    // two lines; the tables exported here must not hold such values. Empty lines are dropped, but
    // a row of several empty cells still has its commas and stays.
    return QString::fromUtf8(readFile(workDir + QStringLiteral("/csv/") + base + QStringLiteral(".csv")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// One CSV line into its fields ("" quoting, as Calc writes it).
QStringList csvFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one quote character. This must
            // be tested before the closing quote below, and the look at the next character is held
            // within the line's length, so a quote at the very end closes the field.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            // A carriage return outside quotes is dropped, since callers split at line feeds and a
            // CRLF file would leave one at the end of each line.
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here. An empty line thus gives one
    // empty field, not none.
    fields << field;
    return fields;
}

// Decides how a value read back from Calc is compared: numbers by value, as Calc may write the
// same number with other digits, and the remaining types as exact text.
bool isNumberField(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        return true;
    default:
        return false;
    }
}

} // namespace

void tst_exportdatabases::bothExports_data()
{
    addDatabaseRowsAndSqlServer();
}

// NULLs, Chinese text, values holding ":", a date-time at midnight and one
// at 13:05, on real drivers.
void tst_exportdatabases::bothExports()
{
    // Two exports of the same rows: the colon text is compared byte for byte with expectedText(),
    // the worksheet cell by cell through readCells().
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    TestDatabases::run(*fx.conn.database, kSetup);
    QTemporaryDir dir;

    // The text export runs the statement passed as its last argument, not the one the query stands
    // on. The query is open on a single 1 here, yet the file must hold kSelect's rows.
    fx.open(QStringLiteral("SELECT 1 AS one"));
    RecordingProgress progress;
    exportQuery(u"txt", *fx.query, dir.filePath(QStringLiteral("t.txt")), progress, kSelect);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("t.txt"))), expectedText());

    // The worksheet export is given no statement: it takes the rows of the open query, which
    // therefore has to stand on kSelect first.
    fx.open(kSelect);
    exportQuery(u"xls", *fx.query, dir.filePath(QStringLiteral("t.xls")), progress);
    bool ended = false;
    const auto cells = readCells(readFile(dir.filePath(QStringLiteral("t.xls"))), &ended);
    // The closing record shows that the sheet was written to its end and not cut off after the
    // last cell checked.
    QVERIFY(ended);
    // Compared in lower case, so a database that reports column names in capitals passes as well.
    QCOMPARE(cells.value(QStringLiteral("0,0")).toString().toLower(), QStringLiteral("id"));
    QCOMPARE(cells.value(QStringLiteral("0,4")).toString().toLower(), QStringLiteral("stamp"));
    QCOMPARE(cells.value(QStringLiteral("1,0")), QVariant(1));
    QCOMPARE(cells.value(QStringLiteral("1,1")), QVariant(QStringLiteral("陳大文")));
    QCOMPARE(cells.value(QStringLiteral("1,2")), QVariant(QStringLiteral("a:b")));
    QCOMPARE(cells.value(QStringLiteral("1,3")), QVariant(1.5));
    QCOMPARE(cells.value(QStringLiteral("1,4")), QVariant(QStringLiteral("9 Mar 2024")));
    QCOMPARE(cells.value(QStringLiteral("2,3")), QVariant(-2.25));
    QCOMPARE(cells.value(QStringLiteral("2,4")), QVariant(QStringLiteral("9 Mar 2024 13:05:00")));
    // NULLs are empty cells whatever their type.
    QCOMPARE(cells.value(QStringLiteral("3,0")), QVariant(QString()));
    // A place with no record gives an invalid QVariant, which does not equal an empty string.
    // These checks therefore ask for an empty text cell to be present, not merely for the absence
    // of a value.
    QCOMPARE(cells.value(QStringLiteral("3,1")), QVariant(QString()));
    QCOMPARE(cells.value(QStringLiteral("3,3")), QVariant(QString()));
    QCOMPARE(cells.value(QStringLiteral("3,4")), QVariant(QString()));
}

void tst_exportdatabases::exactNumbers_data()
{
    addDatabaseRows();
    QTest::newRow("sqlserver") << QStringLiteral("sqlserver");
}

// Big integers and decimals: a worksheet number cell only where the double
// holds the value, else the exact digits as text, as the text export has.
void tst_exportdatabases::exactNumbers()
{
    // The worksheet's rule has two sides. 9007199254740992 is 2^53 and fits a double, so it is a
    // number; 9007199254740993 would be rounded to its neighbour, so it must arrive as text.
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    if (db != QLatin1String("sqlserver"))
        TestDatabases::run(*fx.conn.database, kExactSetup);
    QTemporaryDir dir;
    RecordingProgress progress;

    fx.open(kExactSelect);
    // The column has to arrive as a 64-bit integer. Had the driver turned it into a double, the
    // digits would be lost before a writer saw them, and the checks below would blame the export.
    QCOMPARE(fx.query->columns().at(1).type, FieldType::LargeInt);
    // Says whether this driver hands the NUMERIC column over as exact decimals. Only then can all
    // 20 digits of row 3 be expected; as a double it keeps about 17.
    const bool exactDecimals = fx.query->columns().at(2).type == FieldType::FmtBcd;
    exportQuery(u"txt", *fx.query, dir.filePath(QStringLiteral("x.txt")), progress, kExactSelect);
    const QList<QByteArray> lines = readFile(dir.filePath(QStringLiteral("x.txt"))).split('\n');
    // Decimals lose their trailing zeros on the way: 1.10 is written 1.1 and 100.000000 is written
    // 100. The carriage return stays in the expected bytes because the split removes just the line
    // feed.
    QCOMPARE(lines.value(0), QByteArray("1:9007199254740992:0.1\r"));
    QCOMPARE(lines.value(1), QByteArray("2:9007199254740993:1.1\r"));
    QCOMPARE(lines.value(3), QByteArray("4:9223372036854775807:100\r"));
    QCOMPARE(lines.value(4), QByteArray("5:-9223372036854775808:-0.5\r"));
    if (exactDecimals)
        QCOMPARE(lines.value(2), QByteArray("3:-9007199254740993:12345678901234.567891\r"));
    else // SQLite keeps NUMERIC as a double
        QVERIFY(lines.value(2).startsWith("3:-9007199254740993:"));

    fx.open(kExactSelect);
    exportQuery(u"xls", *fx.query, dir.filePath(QStringLiteral("x.xls")), progress);
    bool ended = false;
    const auto cells = readCells(readFile(dir.filePath(QStringLiteral("x.xls"))), &ended);
    QVERIFY(ended);
    // 2^53 is still a number cell; the next integer, one row down, is not.
    QCOMPARE(cells.value(QStringLiteral("1,1")), QVariant(9007199254740992.0));
    QCOMPARE(cells.value(QStringLiteral("2,1")), QVariant(QStringLiteral("9007199254740993")));
    QCOMPARE(cells.value(QStringLiteral("3,1")), QVariant(QStringLiteral("-9007199254740993")));
    QCOMPARE(cells.value(QStringLiteral("4,1")), QVariant(QStringLiteral("9223372036854775807")));
    // This is -2^63, which a double could hold exactly, yet it is expected as text. The choice
    // goes by magnitude: past 2^53 an integer is written as its digits.
    QCOMPARE(cells.value(QStringLiteral("5,1")), QVariant(QStringLiteral("-9223372036854775808")));
    // 0.1 has no exact binary form, but the nearest double reads back as the same short decimal,
    // so it counts as kept and stays a number.
    QCOMPARE(cells.value(QStringLiteral("1,2")), QVariant(0.1));
    QCOMPARE(cells.value(QStringLiteral("2,2")), QVariant(1.1));
    QCOMPARE(cells.value(QStringLiteral("4,2")), QVariant(100.0));
    QCOMPARE(cells.value(QStringLiteral("5,2")), QVariant(-0.5));
    // Twenty significant digits are more than a double can carry, so the value comes as text with
    // all of them. Drivers that give the column as a double are not checked for this cell.
    if (exactDecimals)
        QCOMPARE(cells.value(QStringLiteral("3,2")), QVariant(QStringLiteral("12345678901234.567891")));
}

namespace {

// The statement's rows straight from the database's cursor into writer.
void exportStatement(Database& database, const QString& sql, std::unique_ptr<ExportWriter> writer)
{
    // Takes a path that needs no Query: a cursor supplies the rows, and the loop pulls them into
    // the writer it now owns. The cursor must outlive the row source built on it, which the order
    // of declaration ensures. The cancel flag is required by the loop but stays false. An
    // exception from the writer passes on to the caller.
    const std::unique_ptr<Cursor> cursor = database.execute(sql);
    CursorRowSource rows(*cursor);
    const std::atomic<bool> cancel{false};
    ExportRowLoop::run(cursor->columns(), rows, std::move(writer), cancel);
}

// Gives one workbook cell as "kind|value|number format", for instance "n|1.5|General" or
// "s|Lin|General", and "-" where there is no cell. Row 0 is the header, and the first sheet is the
// one read.
QString xlsxCell(const QJsonObject& book, int row, int column)
{
    // A row of NULLs at the end has no cells: the sheet ends before it.
    const QJsonValue cell = book[QStringLiteral("sheets")][0][QStringLiteral("rows")][row][column];
    if (!cell.isArray())
        return QStringLiteral("-");
    return cell[0].toString() + QLatin1Char('|') + cell[1].toString() + QLatin1Char('|') + cell[2].toString();
}

// The worksheet's cell records by sheet row and column: the record type
// (2 integer, 3 number, 4 text) and, for a text, its bytes.
struct XlsCell {
    // Stays 0 where the sheet has no cell, because looking up a missing key gives a default
    // XlsCell. Comparing the type with 2 or 4 thus also proves that the cell exists.
    quint16 type = 0;
    QByteArray text;
};
// Reads the same record chain as readCells but keeps the record type and the raw bytes, for tests
// that care how a value was stored and not just what it was.
QMap<QPair<int, int>, XlsCell> xlsCells(const QByteArray& file)
{
    QMap<QPair<int, int>, XlsCell> cells;
    // Offsets here count from the record's header, 4 more than in readCells: the row is at 4, the
    // column at 6, a text's length byte at 11 and its bytes from 12.
    const auto word = [&file](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    for (qsizetype at = 0; at + 4 <= file.size();) {
        const quint16 type = word(at);
        const quint16 length = word(at + 2);
        // A payload of 7 bytes is the least that holds row, column and the 3 bytes before the
        // value; shorter records are passed over.
        if (type >= 2 && type <= 4 && length >= 7) {
            XlsCell cell{type, {}};
            if (type == 4)
                cell.text = file.mid(at + 12, quint8(file.at(at + 11)));
            cells.insert({word(at + 4), word(at + 6)}, cell);
        }
        at += 4 + length;
    }
    return cells;
}

} // namespace

void tst_exportdatabases::newFormats_data()
{
    addDatabaseRowsAndSqlServer();
}

// The bothExports rows as CSV and XLSX, on real drivers: real dates and
// numbers, NULLs empty.
void tst_exportdatabases::newFormats()
{
    // Checks the CSV first and the workbook second, so that on a machine without Python the CSV
    // has already been compared when the test skips.
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    TestDatabases::run(*fx.conn.database, kSetup);
    QTemporaryDir dir;

    const QString csv = dir.filePath(QStringLiteral("t.csv"));
    exportStatement(*fx.conn.database, kSelect, std::make_unique<CsvWriter>(csv, ExportFormat::Encoding::Utf8));
    // The whole file is compared, so this also shows that Encoding::Utf8 writes no byte-order
    // mark. Lowering the case is for the column names; it turns the "T" of the date-times and the
    // name "Lin" to small letters too, as the expected text shows.
    QCOMPARE(QString::fromUtf8(readFile(csv)).toLower(),
             QStringLiteral("id,name,note,amount,stamp\r\n"
                            "1,陳大文,a:b,1.5,2024-03-09t00:00:00\r\n"
                            "2,lin,x,-2.25,2024-03-09t13:05:00\r\n"
                            ",,,,\r\n"));

    if (pythonExe().isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    // The second argument is the statement, and it comes back as the workbook's comments property.
    exportStatement(*fx.conn.database, kSelect, std::make_unique<XlsxWriter>(xlsx, kSelect));
    const QJsonObject book = readXlsx(xlsx);
    QCOMPARE(book[QStringLiteral("comments")].toString(), kSelect);
    QCOMPARE(xlsxCell(book, 0, 4).toLower(), QStringLiteral("s|stamp|general"));
    QCOMPARE(xlsxCell(book, 1, 0), QStringLiteral("n|1|General"));
    QCOMPARE(xlsxCell(book, 1, 1), QStringLiteral("s|陳大文|General"));
    QCOMPARE(xlsxCell(book, 1, 3), QStringLiteral("n|1.5|General"));
    // A workbook date is a real date with one format for the whole column, so midnight keeps its
    // 00:00:00 here, unlike in the colon text where it vanishes.
    QCOMPARE(xlsxCell(book, 1, 4), QStringLiteral("d|2024-03-09T00:00:00|yyyy-mm-dd hh:mm:ss"));
    QCOMPARE(xlsxCell(book, 2, 3), QStringLiteral("n|-2.25|General"));
    QCOMPARE(xlsxCell(book, 2, 4), QStringLiteral("d|2024-03-09T13:05:00|yyyy-mm-dd hh:mm:ss"));
    // The last row is all NULL and writes no cells at all, in contrast to the .xls worksheet,
    // which holds an empty text cell for each.
    for (int c = 0; c < 5; ++c)
        QCOMPARE(xlsxCell(book, 3, c), QStringLiteral("-"));
}

void tst_exportdatabases::longTextInWorksheet_data()
{
    addDatabaseRows();
    QTest::newRow("sqlserver") << QStringLiteral("sqlserver");
}

// A long text (text, ntext) has no worksheet cell: its cells are empty and
// the sheet is written; the colon text keeps the whole value. A short text
// column's value past 255 bytes still fails the sheet.
void tst_exportdatabases::longTextInWorksheet()
{
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    // 70000 characters are more than a 16-bit length can count, and the closing Chinese character,
    // two bytes in CP950, shows whether the end of the value arrived.
    const QString longValue = QString(70000, QLatin1Char('x')) + QStringLiteral("中");
    // The stand-in SQL Server has these rows canned as ntext.
    if (db != QLatin1String("sqlserver"))
        TestDatabases::run(*fx.conn.database,
                           {QStringLiteral("drop table if exists t_long"),
                            QStringLiteral("create table t_long (id integer, v text)"),
                            QStringLiteral("insert into t_long values (1, 'short')"),
                            QStringLiteral("insert into t_long values (2, '%1')").arg(longValue),
                            QStringLiteral("insert into t_long values (3, null)")});
    const QString sql = QStringLiteral("select id, v from t_long order by id");
    QTemporaryDir dir;

    const QString xls = dir.filePath(QStringLiteral("long.xls"));
    // The worksheet is written in full although its second column cannot be shown; the loop below
    // looks at all three rows to prove it.
    exportStatement(*fx.conn.database, sql, std::make_unique<WorksheetRowWriter>(xls));
    const QMap<QPair<int, int>, XlsCell> cells = xlsCells(readFile(xls));
    QCOMPARE(cells.value({0, 1}).text, QByteArray("v"));
    // The integer ids are kept, while the text cells are empty for the short value, the long one
    // and the NULL alike: the column's type decides, not the length of a value.
    for (int row = 1; row <= 3; ++row) {
        QCOMPARE(cells.value({row, 0}).type, quint16(2));
        QCOMPARE(cells.value({row, 1}).type, quint16(4));
        QCOMPARE(cells.value({row, 1}).text, QByteArray());
    }

    const QString txt = dir.filePath(QStringLiteral("long.txt"));
    exportStatement(*fx.conn.database, sql, std::make_unique<TextWriter>(txt));
    // Searching for the encoded value finds it only if all 70001 characters were written without a
    // break.
    QVERIFY(readFile(txt).contains(Cp950::encode(longValue)));

    // The last part needs a 300-character value in a varchar(20) column. SQLite does not enforce
    // the declared length and stores it; PostgreSQL would refuse the insert.
    if (!TestDatabases::isSqlite(db))
        return;
    TestDatabases::run(*fx.conn.database,
                       {QStringLiteral("drop table if exists t_short"),
                        QStringLiteral("create table t_short (v varchar(20))"),
                        QStringLiteral("insert into t_short values ('%1')").arg(QString(300, 'y'))});
    const QString failed = dir.filePath(QStringLiteral("short.xls"));
    QVERIFY_THROWS_EXCEPTION(RangeError,
                             exportStatement(*fx.conn.database, QStringLiteral("select v from t_short"),
                                             std::make_unique<WorksheetRowWriter>(failed)));
    // A failed export must leave no partial sheet under the target name.
    QVERIFY(!QFile::exists(failed));
}

void tst_exportdatabases::decimalsAreNumbers_data()
{
    addDatabaseRows();
}

// A decimal column's values are numbers in both workbooks, whatever SQLite
// stored them as; through the SQLite ODBC driver the column is text.
void tst_exportdatabases::decimalsAreNumbers()
{
    // SQLite stores by value, not by declared type: in a decimal(10,2) column 0.25 becomes a
    // floating number and 8 an integer. The export has to treat the column as one numeric kind all
    // the same.
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    TestDatabases::run(*fx.conn.database,
                       {QStringLiteral("drop table if exists t_dec"),
                        QStringLiteral("create table t_dec (k integer, d decimal(10,2))"),
                        QStringLiteral("insert into t_dec values (1, 0.25), (2, 0.5), (3, 8)")});
    const QString sql = QStringLiteral("select d from t_dec order by k");
    // The one database where the column arrives as text, so both workbooks are expected to hold
    // text cells there.
    const bool numbers = db != QLatin1String("sqlite-odbc");
    QTemporaryDir dir;

    const QString xls = dir.filePath(QStringLiteral("d.xls"));
    exportStatement(*fx.conn.database, sql, std::make_unique<WorksheetRowWriter>(xls));
    const QMap<QPair<int, int>, XlsCell> cells = xlsCells(readFile(xls));
    // Asks just whether the cell is text, since a number may be stored as an integer record (2) or
    // a floating one (3), and 8 could be either.
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(cells.value({row, 0}).type == 4, !numbers);

    if (pythonExe().isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    const QString xlsx = dir.filePath(QStringLiteral("d.xlsx"));
    exportStatement(*fx.conn.database, sql, std::make_unique<XlsxWriter>(xlsx, QString()));
    const QJsonObject book = readXlsx(xlsx);
    const QStringList values{QStringLiteral("0.25"), QStringLiteral("0.5"), QStringLiteral("8")};
    // Keeps the kind and the value and cuts the number format, which this test does not judge:
    // "n|0.25|..." is compared as "n|0.25".
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(xlsxCell(book, row, 0).section(QLatin1Char('|'), 0, 1),
                 (numbers ? QStringLiteral("n|") : QStringLiteral("s|")) + values.at(row - 1));
}

void tst_exportdatabases::newFormatsExactNumbers_data()
{
    addDatabaseRows();
    QTest::newRow("sqlserver") << QStringLiteral("sqlserver");
}

// Big integers and decimals keep their digits: in CSV always, in XLSX as
// text where the double would change them.
void tst_exportdatabases::newFormatsExactNumbers()
{
    // The same rows as in exactNumbers, through the two newer writers. CSV has no cell types and
    // so keeps digits throughout; the workbook has to choose between number and text.
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    if (db != QLatin1String("sqlserver"))
        TestDatabases::run(*fx.conn.database, kExactSetup);
    QTemporaryDir dir;
    // Opened just to learn the type of the decimal column, then closed again before the exports
    // run the statement through cursors of their own.
    fx.open(kExactSelect);
    const bool exactDecimals = fx.query->columns().at(2).type == FieldType::FmtBcd;
    fx.query->close();

    const QString csv = dir.filePath(QStringLiteral("x.csv"));
    exportStatement(*fx.conn.database, kExactSelect, std::make_unique<CsvWriter>(csv, ExportFormat::Encoding::Utf8));
    const QList<QByteArray> lines = readFile(csv).split('\n');
    QCOMPARE(lines.value(1).left(lines.value(1).lastIndexOf(',')), QByteArray("1,9007199254740992"));
    QCOMPARE(lines.value(2).left(lines.value(2).lastIndexOf(',')), QByteArray("2,9007199254740993"));
    QCOMPARE(lines.value(3).left(lines.value(3).lastIndexOf(',')), QByteArray("3,-9007199254740993"));
    QCOMPARE(lines.value(4).left(lines.value(4).lastIndexOf(',')), QByteArray("4,9223372036854775807"));
    QCOMPARE(lines.value(5).left(lines.value(5).lastIndexOf(',')), QByteArray("5,-9223372036854775808"));
    if (exactDecimals)
        QCOMPARE(lines.value(3), QByteArray("3,-9007199254740993,12345678901234.567891\r"));

    if (pythonExe().isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    const QString xlsx = dir.filePath(QStringLiteral("x.xlsx"));
    exportStatement(*fx.conn.database, kExactSelect, std::make_unique<XlsxWriter>(xlsx, QString()));
    const QJsonObject book = readXlsx(xlsx);
    // The boundary is the same as in the worksheet: 2^53 is a number, the next integer is text,
    // and so is -2^63.
    QCOMPARE(xlsxCell(book, 1, 1), QStringLiteral("n|9007199254740992|General"));
    QCOMPARE(xlsxCell(book, 2, 1), QStringLiteral("s|9007199254740993|General"));
    QCOMPARE(xlsxCell(book, 5, 1), QStringLiteral("s|-9223372036854775808|General"));
    QCOMPARE(xlsxCell(book, 1, 2).section(QLatin1Char('|'), 0, 1), QStringLiteral("n|0.1"));
    QCOMPARE(xlsxCell(book, 2, 2).section(QLatin1Char('|'), 0, 1), QStringLiteral("n|1.1"));
    // Unlike the .xls check this looks at the number format as well: a text cell made from a
    // decimal keeps "General".
    if (exactDecimals)
        QCOMPARE(xlsxCell(book, 3, 2), QStringLiteral("s|12345678901234.567891|General"));
}

void tst_exportdatabases::limits_data()
{
    addDatabaseRowsAndSqlServer();
}

// No rows; 120 fields; more rows than a worksheet holds.
void tst_exportdatabases::limits()
{
    // Three edges in one test: a result without rows, a row of 120 fields, and a result longer
    // than a sheet.
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    DbFixture fx(db);
    TestDatabases::run(*fx.conn.database, kSetup);
    QTemporaryDir dir;
    RecordingProgress progress;

    fx.open(kSelect + QStringLiteral(" LIMIT 0"));
    const QString empty = dir.filePath(QStringLiteral("empty.xls"));
    QCOMPARE(exportQuery(u"xls", *fx.query, empty, progress).leftOut, qint64(0));
    bool ended = false;
    // With no rows the sheet still has its header, so exactly the five field names are found.
    QCOMPARE(readCells(readFile(empty), &ended).size(), 5);
    QVERIFY(ended);
    exportQuery(u"txt", *fx.query, dir.filePath(QStringLiteral("e.txt")), progress,
                kSelect + QStringLiteral(" LIMIT 0"));
    // The text export has no header, so an empty result leaves the trailer line alone.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("e.txt"))), QByteArray("----------:N_Data_END\r\n"));

    fx.open(wideSelect(120));
    const QString wide = dir.filePath(QStringLiteral("wide.xls"));
    exportQuery(u"xls", *fx.query, wide, progress);
    // The 16-bit word at byte 20 of the file follows the width of the result: for 120 fields it is
    // 121, one more than their number.
    QCOMPARE(qFromLittleEndian<quint16>(readFile(wide).constData() + 20), quint16(121));

    // Both statements count from 1 to 65540, so a row's value equals its sheet row. PostgreSQL has
    // generate_series; the others, the SQL Server row included, are given the recursive form.
    const QString many = TestDatabases::isSqlite(db) || db == QLatin1String("sqlserver")
        ? QStringLiteral(
            "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 65540) SELECT n FROM c")
        : QStringLiteral("SELECT n FROM generate_series(1, 65540) AS g(n)");
    fx.open(many);
    const QString big = dir.filePath(QStringLiteral("big.xls"));
    // A sheet has 65536 rows and the header takes the first, so 65535 of the 65540 rows fit and 5
    // are reported as left out. The export succeeds and tells the number; it does not fail.
    QCOMPARE(exportQuery(u"xls", *fx.query, big, progress).leftOut, qint64(5));
    const auto cells = readCells(readFile(big), &ended);
    QVERIFY(ended);
    // The last sheet row, counted from 0, holds the value 65535, and nothing may follow it.
    QCOMPARE(cells.value(QStringLiteral("65535,0")).toDouble(), 65535.0);
    QVERIFY(!cells.contains(QStringLiteral("65536,0")));
}

// A real reader opens the worksheet: texts exactly, numbers as numbers.
void tst_exportdatabases::readByLibreOffice()
{
    // Proves the worksheet with a reader that shares no code with the writer, where readCells only
    // shows that the records are what this project expects.
    QTOOL_REQUIRE_DATABASE(QStringLiteral("sqlite"));
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Without LibreOffice the test is skipped, except where the suite demands its full set of
    // tools: there a missing program is a failure, so that a skip cannot go unnoticed.
    if (soffice.isEmpty()) {
        if (TestDatabases::required())
            QFAIL("soffice not found");
        QSKIP("soffice not found");
    }
    DbFixture fx(QStringLiteral("sqlite"));
    TestDatabases::run(*fx.conn.database, kSetup);
    QTemporaryDir dir;
    // The all-NULL row goes in the middle: a reader drops empty rows at the end.
    fx.open(QStringLiteral("SELECT id, name, note, amount, stamp FROM exp_t ORDER BY COALESCE(id, 1.5)"));
    RecordingProgress progress;
    const QString xls = dir.filePath(QStringLiteral("lo.xls"));
    exportQuery(u"xls", *fx.query, xls, progress);

    // Runs Calc here step by step instead of through libreOfficeCsv, so that a timeout and a
    // non-zero exit code are reported as separate failures.
    QProcess lo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_TW.UTF-8"));
    lo.setProcessEnvironment(env);
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"),
              QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
              dir.filePath(QStringLiteral("csv")), xls});
    QVERIFY(lo.waitForFinished(300000));
    QCOMPARE(lo.exitCode(), 0);
    const QString csv = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("csv/lo.csv")))).trimmed();
    const QStringList lines = csv.split(QLatin1Char('\n'));
    // The header and three rows. trimmed() has removed the line end after the last row, which
    // would otherwise count as a fifth, empty line.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0].toLower(), QStringLiteral("id,name,note,amount,stamp"));
    QCOMPARE(lines[1], QStringLiteral("1,陳大文,a:b,1.5,9 Mar 2024"));
    QCOMPARE(lines[2], QStringLiteral(",,,,"));
    QCOMPARE(lines[3], QStringLiteral("2,Lin,x,-2.25,9 Mar 2024 13:05:00"));

    // Integers past 2^53 are text cells: the reader keeps every digit.
    TestDatabases::run(*fx.conn.database, kExactSetup);
    fx.open(kExactSelect);
    const QString exact = dir.filePath(QStringLiteral("exact.xls"));
    exportQuery(u"xls", *fx.query, exact, progress);
    // Uses the same profile folder as the conversion above. That works because the first Calc has
    // already exited; two at once would not run independently on one profile.
    const QStringList exactLines = libreOfficeCsv(exact, dir.path());
    QCOMPARE(exactLines.size(), 6);
    QCOMPARE(csvFields(exactLines[2]).value(1), QStringLiteral("9007199254740993"));
    QCOMPARE(csvFields(exactLines[3]).value(1), QStringLiteral("-9007199254740993"));
    QCOMPARE(csvFields(exactLines[4]).value(1), QStringLiteral("9223372036854775807"));
    QCOMPARE(csvFields(exactLines[5]).value(1), QStringLiteral("-9223372036854775808"));
}

void tst_exportdatabases::demoReadByLibreOffice_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("employees") << QStringLiteral("Employee");
    QTest::newRow("leave records") << QStringLiteral("LeaveRecord");
}

// The demo database's tables, exported and read back by Calc, hold the
// database's values: texts exactly, numbers as numbers, NULLs empty.
void tst_exportdatabases::demoReadByLibreOffice()
{
    // Compares a whole table cell by cell: the expected side is read from the database again, the
    // other side is what Calc made of the worksheet.
    QFETCH(QString, table);
    QTOOL_REQUIRE_DATABASE(QStringLiteral("sqlite"));
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        if (TestDatabases::required())
            QFAIL("soffice not found");
        QSKIP("soffice not found");
    }
    QTemporaryDir dir;
    QProcess make;
    // The script builds the demo database afresh in the temporary folder. QTOOL_SOURCE_DIR must
    // name the source tree, otherwise the path leads nowhere and the exit code check fails.
    make.start(QStringLiteral("python3"),
               {qEnvironmentVariable("QTOOL_SOURCE_DIR") + QStringLiteral("/demo/make_demo.py"),
                QStringLiteral("--out"), dir.path()});
    QVERIFY(make.waitForFinished(120000));
    QCOMPARE(make.exitCode(), 0);

    DbFixture fx(QStringLiteral("sqlite"));
    // Attaching the file under the name "demo" lets the ordinary test connection read it, which is
    // why the statement below qualifies the table.
    TestDatabases::run(*fx.conn.database,
                       {QStringLiteral("ATTACH DATABASE '%1' AS demo").arg(dir.filePath(QStringLiteral("demo.db")))});
    const QString sql = QStringLiteral("SELECT * FROM demo.%1").arg(table);
    fx.open(sql);
    RecordingProgress progress;
    const QString xls = dir.filePath(QStringLiteral("demo.xls"));
    // Nothing left out means that the table fits one sheet, so the row count can be compared at
    // the end.
    QCOMPARE(exportQuery(u"xls", *fx.query, xls, progress).leftOut, qint64(0));
    const QStringList lines = libreOfficeCsv(xls, dir.path());
    QVERIFY(!lines.isEmpty());

    // Opened anew, so that the comparison starts from the first row and does not depend on where
    // the export left the query.
    fx.open(sql);
    const int fields = fx.query->fieldCount();
    QStringList header;
    for (int i = 0; i < fields; ++i)
        header << fx.query->columns().at(i).name;
    QCOMPARE(csvFields(lines.at(0)), header);
    int row = 1;
    // These two counters guard the test itself: if the demo data had no NULLs or no Chinese text,
    // the loop would pass without having checked them.
    int nulls = 0;
    int chinese = 0;
    // row counts CSV lines, where 0 is the header, and the query counts records from 0, hence row
    // - 1. The condition first seeks and then asks for the end, so the loop stops when the seek
    // goes past the last record.
    for (; fx.query->seek(row - 1), !fx.query->eof(); ++row) {
        // Checked before the line is used, as a short worksheet would otherwise be read past its
        // last line.
        QVERIFY2(row < lines.size(), "fewer rows in the worksheet than in the table");
        const QStringList cells = csvFields(lines.at(row));
        QCOMPARE(cells.size(), fields);
        for (int i = 0; i < fields; ++i) {
            const ColumnInfo& column = fx.query->columns().at(i);
            const QString where = QStringLiteral("row %1, %2").arg(row).arg(column.name);
            const QString text = fx.query->cellText(row - 1, i);
            if (fx.query->cellIsNull(row - 1, i)) {
                ++nulls;
                QVERIFY2(cells.at(i).isEmpty(), qPrintable(where));
            } else if (isNumberField(column.type)) {
                bool ok = false;
                const double v = cells.at(i).toDouble(&ok);
                QVERIFY2(ok, qPrintable(where + QStringLiteral(": ") + cells.at(i)));
                // qFuzzyCompare works on relative difference and cannot compare with zero, so 1.0
                // is added to both sides. For 0 and 0 it then compares 1 with 1.
                QVERIFY2(qFuzzyCompare(1.0 + v, 1.0 + ResultCells::floating(*fx.query, row - 1, i)), qPrintable(where));
            } else {
                // Counts texts with at least one character from U+4E00 to U+9FFF, the main block
                // of Chinese characters.
                if (text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
                    ++chinese;
                QCOMPARE(cells.at(i), text);
            }
        }
    }
    // The loop leaves row at one more than the number of records, which is the number of CSV lines
    // including the header. Extra lines in the worksheet show up here.
    QCOMPARE(row, lines.size());
    QVERIFY(nulls > 0);
    QVERIFY(chinese > 0);
}

void tst_exportdatabases::headless_data()
{
    // Arguments that begin with "@" are not passed on: headless() replaces @sql, @utf8sql, @bigsql
    // and @missing by paths in its folder, and removes @conf and @memoryLimit, which change how it
    // sets up the run.
    QTest::addColumn<QStringList>("args");
    // The codes as the rows in this class use them: 0 done, 1 wrong usage or settings, 2 database
    // error or timeout, 3 statement refused as not a query, 4 a file that cannot be read or
    // written, 5 out of memory or a value that does not fit the format, 6 stopped by a signal.
    QTest::addColumn<int>("exitCode");
    // Also gives the output file its extension, from which the exporter takes the format when
    // --format is absent. Empty for runs that must fail.
    QTest::addColumn<QString>("compareWith"); // the in-process export to compare with
    QTest::addColumn<QString>("told");        // stderr of a successful run
    QTest::newRow("text") << QStringList{QStringLiteral("--query"), kSelect, QStringLiteral("--format"),
                                         QStringLiteral("txt")}
                          << 0 << QStringLiteral("txt") << QString();
    QTest::newRow("worksheet, statement from a file") << QStringList{QStringLiteral("--sql"), QStringLiteral("@sql"),
                                                                     QStringLiteral("--format"), QStringLiteral("xls")}
                                                      << 0 << QStringLiteral("xls") << QString();
    // What other editors write: read as the window reads it.
    QTest::newRow("text, statement from a UTF-8 file")
        << QStringList{QStringLiteral("--sql"), QStringLiteral("@utf8sql"), QStringLiteral("--format"),
                       QStringLiteral("txt")}
        << 0 << QStringLiteral("txt") << QString();
    QTest::newRow("refused by the rule") << QStringList{QStringLiteral("--query"), QStringLiteral("delete from exp_t"),
                                                        QStringLiteral("--format"), QStringLiteral("txt")}
                                         << 3 << QString() << QString();
    QTest::newRow("engine error") << QStringList{QStringLiteral("--query"), QStringLiteral("select * from no_such"),
                                                 QStringLiteral("--format"), QStringLiteral("txt")}
                                  << 2 << QString() << QString();
    // This row brings its own -o, pointing into a folder that does not exist, so headless() adds
    // none.
    QTest::newRow("bad output path") << QStringList{QStringLiteral("--query"),  kSelect,
                                                    QStringLiteral("--format"), QStringLiteral("xls"),
                                                    QStringLiteral("-o"),       QStringLiteral("@missing")}
                                     << 4 << QString() << QString();
    // The named file is read, not the .ini beside it.
    QTest::newRow("settings file named .conf")
        << QStringList{QStringLiteral("@conf"), QStringLiteral("--query"), kSelect, QStringLiteral("--format"),
                       QStringLiteral("txt")}
        << 0 << QStringLiteral("txt") << QString();
    // A usage error because compareWith is empty: the output is then named out.x, and that
    // extension stands for no format.
    QTest::newRow("usage: no format") << QStringList{QStringLiteral("--query"), kSelect} << 1 << QString() << QString();
    QTest::newRow("usage: both statements") << QStringList{QStringLiteral("--query"),  kSelect,
                                                           QStringLiteral("--sql"),    QStringLiteral("@sql"),
                                                           QStringLiteral("--format"), QStringLiteral("txt")}
                                            << 1 << QString() << QString();
    // Adds to both names a character that CP950 does not have. The row with the NULL id is
    // filtered out, so two rows remain, and with them two replaced characters in two values.
    const QString lossy = QStringLiteral("SELECT id, name || '堃' AS name FROM exp_t WHERE id IS NOT NULL ORDER BY id");
    // The whole message is expected: the number of characters, the number of values, and each
    // place with its row and column counted from 1. The character stands in the second column, in
    // rows 1 and 2.
    const QString told = QStringLiteral("有 2 個字元無法以 Big5 (CP950) 表示，已寫成「?」，共 2 個欄位值：第 1 列第 2 "
                                        "欄「堃」、第 2 列第 2 欄「堃」。\n");
    QTest::newRow("text, characters CP950 lacks are told")
        << QStringList{QStringLiteral("--query"), lossy, QStringLiteral("--format"), QStringLiteral("txt")} << 0
        << QStringLiteral("txt") << told;
    QTest::newRow("worksheet, characters CP950 lacks are told")
        << QStringList{QStringLiteral("--query"), lossy, QStringLiteral("--format"), QStringLiteral("xls")} << 0
        << QStringLiteral("xls") << told;
    // /dev/zero has no size: reading stops past the longest statement,
    // long before memory runs out.
    QTest::newRow("statement from /dev/zero, refused")
        << QStringList{QStringLiteral("--sql"), QStringLiteral("/dev/zero"), QStringLiteral("--format"),
                       QStringLiteral("txt"), QStringLiteral("@memoryLimit")}
        << 4 << QString() << QString();
    // The file is one byte longer than 16 << 20, so it tests the limit at its edge.
    QTest::newRow("statement file over 16 MB, refused")
        << QStringList{QStringLiteral("--sql"), QStringLiteral("@bigsql"), QStringLiteral("--format"),
                       QStringLiteral("txt")}
        << 4 << QString() << QString();
    // One value larger than the address space left holds in its copies.
    QTest::newRow("out of memory") << QStringList{QStringLiteral("--query"),
                                                  QStringLiteral("SELECT zeroblob(200000000) AS v"),
                                                  QStringLiteral("--format"), QStringLiteral("txt"),
                                                  QStringLiteral("@memoryLimit")}
                                   << 5 << QString() << QString();
    // Past 255 bytes a text fits no worksheet cell: the value's fault, not the file's.
    QTest::newRow("worksheet, text too long for a cell")
        << QStringList{QStringLiteral("--query"), QStringLiteral("SELECT printf('%.300c', 'x') AS v"),
                       QStringLiteral("--format"), QStringLiteral("xls")}
        << 5 << QString() << QString();
    // 2147484 seconds are 2147484000 milliseconds, just past 2147483647, the largest signed 32-bit
    // number; 2147483 seconds would still be under it.
    QTest::newRow("usage: timeout past what the engines keep")
        << QStringList{QStringLiteral("--query"),   kSelect,
                       QStringLiteral("--format"),  QStringLiteral("txt"),
                       QStringLiteral("--timeout"), QStringLiteral("2147484")}
        << 1 << QString() << QString();
    // No --format: the output file's extension says.
    QTest::newRow("csv by the extension")
        << QStringList{QStringLiteral("--query"), kSelect} << 0 << QStringLiteral("csv") << QString();
    QTest::newRow("xlsx by the extension")
        << QStringList{QStringLiteral("--query"), kSelect} << 0 << QStringLiteral("xlsx") << QString();
    QTest::newRow("csv in cp950, characters it lacks are told")
        << QStringList{QStringLiteral("--query"),    lossy,
                       QStringLiteral("--format"),   QStringLiteral("csv"),
                       QStringLiteral("--encoding"), QStringLiteral("cp950")}
        << 0 << QStringLiteral("csv") << told;
    // Big5-HKSCS has the character that CP950 lacks, so nothing is lost and stderr stays empty.
    // The name is accepted in capitals, and the format comes from the .csv extension.
    QTest::newRow("csv in big5-hkscs") << QStringList{QStringLiteral("--query"), lossy, QStringLiteral("--encoding"),
                                                      QStringLiteral("BIG5-HKSCS")}
                                       << 0 << QStringLiteral("csv") << QString();
    QTest::newRow("usage: encoding for a worksheet")
        << QStringList{QStringLiteral("--query"),    kSelect,
                       QStringLiteral("--format"),   QStringLiteral("xls"),
                       QStringLiteral("--encoding"), QStringLiteral("utf-8")}
        << 1 << QString() << QString();
    QTest::newRow("usage: unknown encoding") << QStringList{QStringLiteral("--query"),    kSelect,
                                                            QStringLiteral("--format"),   QStringLiteral("csv"),
                                                            QStringLiteral("--encoding"), QStringLiteral("latin1")}
                                             << 1 << QString() << QString();
    // The same error as in the text row further up: the format chosen does not change the exit
    // code of a failed statement.
    QTest::newRow("xlsx, engine error") << QStringList{QStringLiteral("--query"),
                                                       QStringLiteral("select * from no_such"),
                                                       QStringLiteral("--format"), QStringLiteral("xlsx")}
                                        << 2 << QString() << QString();
    QTest::newRow("usage: timeout not a number") << QStringList{QStringLiteral("--query"),   kSelect,
                                                                QStringLiteral("--format"),  QStringLiteral("txt"),
                                                                QStringLiteral("--timeout"), QStringLiteral("soon")}
                                                 << 1 << QString() << QString();
}

// The headless exporter on settings of its own writes what the window's
// export writes for the same statement.
void tst_exportdatabases::headless()
{
    // Works in three steps: write settings and statement files, create the tables through an
    // in-process connection on the same settings, then run the exporter. A run that should succeed
    // is compared with an export made here of the same statement.
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, compareWith);
    QFETCH(QString, told);
    // Without the SQLite driver the test is skipped, unless the suite requires its databases; then
    // it goes on and fails visibly.
    if (TestDatabases::missing(QStringLiteral("sqlite")).size() && !TestDatabases::required())
        QSKIP("no SQLite ODBC driver");
    // removeAll both answers whether the marker was there and takes it out, so the program does
    // not see it as an argument.
    const bool memoryLimit = args.removeAll(QStringLiteral("@memoryLimit")) > 0;
#if defined(__SANITIZE_ADDRESS__)
    if (memoryLimit)
        QSKIP("AddressSanitizer needs more address space than the limit leaves");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    if (memoryLimit)
        QSKIP("AddressSanitizer needs more address space than the limit leaves");
#endif
#endif
    const bool conf = args.removeAll(QStringLiteral("@conf")) > 0;
    QTemporaryDir dir;
    const QString settings = dir.filePath(conf ? QStringLiteral("settings.conf") : QStringLiteral("qtool.ini"));
    // ReadOnly=0: the set-up below writes through the same settings.
    writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=exp.db\r\nAliasName=QOVA\r\nReadOnly=0\r\n");
    // Beside it, settings of a database that does not exist.
    if (conf)
        writeFile(dir.filePath(QStringLiteral("settings.ini")), "[db Info]\r\nDriver=SQLite\r\nDBName=none.db\r\n");
    writeFile(dir.filePath(QStringLiteral("q.sql")), Cp950::encode(kSelect));
    // The Chinese text stands in the condition, so reading the file in a wrong encoding would
    // match no row and the output would differ from the reference.
    const QString utf8Select = QStringLiteral("SELECT id, name FROM exp_t WHERE name = '陳大文'");
    writeFile(dir.filePath(QStringLiteral("utf8.sql")), utf8Select.toUtf8());
    {
        // Sparse: its size is what counts.
        QFile big(dir.filePath(QStringLiteral("big.sql")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize((16 << 20) + 1));
    }

    // The same set-up in process: the reference export.
    FakeUiServices ui;
    // This connection stays open during the run and serves the reference export afterwards. It has
    // to come before the exporter is started, because it creates the database file and the table
    // that the exporter reads.
    Session session(dir.filePath(QStringLiteral("engine.ini")));
    BackendDatabase database(session, QStringLiteral("Qova"));
    ConnectionSetup setup(session, database, settings, dir.path());
    QVERIFY2(ConnectionStart::run(setup, ui), qPrintable(ui.messages().join(QLatin1Char('\n'))));
    TestDatabases::run(database, kSetup);

    const QString out
        = dir.filePath(QStringLiteral("out.") + (compareWith.isEmpty() ? QStringLiteral("x") : compareWith));
    QStringList full{QStringLiteral("--settings"), settings};
    for (const QString& a : args)
        full << (a == QLatin1String("@sql")           ? dir.filePath(QStringLiteral("q.sql"))
                     : a == QLatin1String("@utf8sql") ? dir.filePath(QStringLiteral("utf8.sql"))
                     : a == QLatin1String("@bigsql")  ? dir.filePath(QStringLiteral("big.sql"))
                     : a == QLatin1String("@missing") ? dir.filePath(QStringLiteral("none/out.xls"))
                                                      : a);
    // Rows that do not bring an output path get one in the folder, with the extension chosen
    // above.
    if (!full.contains(QStringLiteral("-o")))
        full << QStringLiteral("-o") << out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    if (memoryLimit) {
        // The modifier runs in the child between fork and exec, so the limit binds the exporter
        // and leaves the test process alone. It is 400 << 20 = 419430400 bytes of address space;
        // two copies of the 200000000-byte value would take nearly all of it before the program
        // itself is counted.
        p.setChildProcessModifier([] {
            const rlimit limit{400u << 20, 400u << 20};
            setrlimit(RLIMIT_AS, &limit);
        });
    }
    p.start(exportExe(), full);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), exitCode);
    // A failed run must say something on stderr and leave no output file. Which words it uses is
    // checked in the headlessTells and headlessSettingsRefused tests.
    if (exitCode != 0) {
        QVERIFY(!QFile::exists(out));
        QVERIFY(!p.readAllStandardError().isEmpty());
        return;
    }
    // Not a terminal: no progress, only what was lost.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), told);
    const qsizetype queryArg = args.indexOf(QStringLiteral("--query"));
    // The statement the exporter was given: the one after --query, or the content of whichever
    // statement file the row named.
    const QString sql = queryArg >= 0               ? args.at(queryArg + 1)
        : args.contains(QStringLiteral("@utf8sql")) ? utf8Select
                                                    : kSelect;

    Query query(session, QStringLiteral("QOVA"));
    query.setObjectName(QStringLiteral("MainData"));
    // A placeholder statement, as the text export runs the one passed to it. The worksheet branch
    // below reopens the query on the real one.
    query.setSql(QStringLiteral("SELECT 1"));
    query.open();
    RecordingProgress progress;
    const QString reference = dir.filePath(QStringLiteral("reference"));
    if (compareWith == QLatin1String("xlsx")) {
        // A workbook holds its time of writing; its contents are the
        // writer's own tests' business.
        QVERIFY(readFile(out).startsWith("PK\x03\x04"));
        return;
    }
    if (compareWith == QLatin1String("txt")) {
        exportQuery(u"txt", query, reference, progress, sql);
    } else if (compareWith == QLatin1String("csv")) {
        const qsizetype encodingArg = args.indexOf(QStringLiteral("--encoding"));
        // Without --encoding the reference uses the default that the exporter is expected to use
        // too. The result is dereferenced without a test, so rows that reach this point must name
        // a known encoding.
        const auto encoding = encodingArg >= 0 ? *ExportFormat::encodingFromName(args.at(encodingArg + 1))
                                               : ExportFormat::DefaultEncoding;
        const std::unique_ptr<Cursor> cursor = database.execute(sql);
        CursorRowSource rows(*cursor);
        const std::atomic<bool> cancel{false};
        ExportRowLoop::run(cursor->columns(), rows, std::make_unique<CsvWriter>(reference, encoding), cancel);
    } else {
        query.close();
        query.setSql(sql);
        query.open();
        exportQuery(u"xls", query, reference, progress);
    }
    // Byte for byte, so line ends, encoding and trailer are covered along with the values.
    QCOMPARE(readFile(out), readFile(reference));
}

void tst_exportdatabases::headlessKeepsProtectedFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("message"); // %1: the file
    QTest::newRow("text") << "txt"
                          << "qtool-export: File access denied";
    QTest::newRow("worksheet") << "xls"
                               << "qtool-export: Cannot create file \"%1\". Permission denied";
}

// A file its user may not write stays as it is, though its folder is the
// user's own. Run as "nobody" when the suite runs as root, who may write
// any file.
void tst_exportdatabases::headlessKeepsProtectedFile()
{
    // The folder is writable, so the program could replace the file by renaming another over it.
    // The test asks that the file's own permission is respected nevertheless.
    QFETCH(QString, format);
    QFETCH(QString, message);
    if (TestDatabases::missing(QStringLiteral("sqlite")).size() && !TestDatabases::required())
        QSKIP("no SQLite ODBC driver");
    // File permissions do not hold root back, so a run as root has to be handed to another user to
    // mean anything.
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (root && setpriv.isEmpty())
        QSKIP("running as root without setpriv: no ordinary user to run as");

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("qtool.ini"));
    writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=keep.db\r\nAliasName=QOVA\r\n");
    // The read-only session opens only a database that exists; an empty file is one.
    writeFile(dir.filePath(QStringLiteral("keep.db")), QByteArray());
    const QString out = dir.filePath(QStringLiteral("keep.") + format);
    writeFile(out, "old");
    // Read permission for all and write permission for none, set after the old content is in
    // place.
    QVERIFY(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    if (root) {
        QProcess chown;
        // Done last, when the folder has its files: the other user must own all of them and the
        // folder itself, as the program writes its data-source file there.
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), dir.path()});
        QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
    }

    QStringList args{QStringLiteral("--settings"), settings, QStringLiteral("--query"), QStringLiteral("SELECT 1 AS a"),
                     QStringLiteral("--format"),   format,   QStringLiteral("-o"),      out};
    QString program = exportExe();
    if (root) {
        // setpriv switches user and group and drops root's extra groups before it runs the
        // program. The "--" ends its own options, so that those after it belong to the exporter.
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
            + args;
        program = setpriv;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The caller's home may be closed to the other user, so the home folder and the configuration
    // both lead into the test's own folder.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("ODBCINI"), dir.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(program, args);
    QVERIFY(p.waitForFinished(120000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(output.contains(message.replace("%1", out)), qPrintable(output));
    QCOMPARE(p.exitCode(), 4);
    QCOMPARE(readFile(out), QByteArray("old"));
    // A hidden temporary file named after the target would be the trace of an attempt to replace
    // it; there must be none.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral(".keep*")}, QDir::Files | QDir::Hidden), QStringList());
}

void tst_exportdatabases::headlessSettingsRefused_data()
{
    // The null array is told apart from an empty one by isNull() in the test.
    QTest::addColumn<QByteArray>("settings"); // null: the settings file is a folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // %1: the settings file
    QTest::newRow("settings file is a folder")
        << QByteArray() << 4 << "qtool-export: Cannot open file \"%1\". file to open is a directory";
    QTest::newRow("value libodbcinst cannot hold")
        << ("[db Info]\r\nDriver=SQLite\r\nDBName=exp.db\r\nUserName=" + QByteArray(990, 'u') + "NoCreat=1\r\n") << 1
        << "qtool-export: Invalid UserName in settings: longer than 900 bytes";
    QTest::newRow("alias the data-source file keeps for itself")
        << QByteArray("[db Info]\r\nDriver=SQLite\r\nDBName=exp.db\r\nAliasName=ODBC Data Sources\r\n") << 1
        << "qtool-export: Invalid AliasName in settings: reserved data source name";
    // The registered file is the full path: the folder counts.
    QTest::newRow("database file's full path over 900 bytes")
        << ("[db Info]\r\nDriver=SQLite\r\nDBName=" + QByteArray(890, 'd') + ".db\r\n") << 1
        << "qtool-export: Invalid DBName in settings: longer than 900 bytes";
    QTest::newRow("alias with a C1 control character")
        << QByteArray("[db Info]\r\nDriver=SQLite\r\nDBName=exp.db\r\nAliasName=Q\x80\r\n") << 1
        << "qtool-export: Invalid AliasName in settings: line break or control character";
    QTest::newRow("QueryTimeout past what the engines keep")
        << QByteArray("[db Info]\r\nDriver=SQLite\r\nDBName=exp.db\r\nQueryTimeout=2147484\r\n") << 1
        << "qtool-export: Invalid QueryTimeout in settings: more than 2147483 seconds";
}

// Settings that cannot be read or registered end the run before anything is
// written, rather than exporting from whatever data source was left.
void tst_exportdatabases::headlessSettingsRefused()
{
    // Reading the settings comes before registering the data source, connecting and writing. The
    // checks at the end show that a refusal stops at the first of these.
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qtool.ini"));
    if (settings.isNull())
        QVERIFY(QDir().mkdir(path));
    else
        writeFile(path, settings);
    QProcess p;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // The statement is left at its default, a valid SELECT, so the settings are the only reason
    // for the run to fail.
    startExport(p, dir.path(), path, out);
    QVERIFY(p.waitForFinished(120000));
    const QString output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(output.contains(message.replace("%1", path)), qPrintable(output));
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY(!QFile::exists(out));
    // Neither the data-source file nor the configuration folder may exist: startExport points both
    // into this folder, so a registration would be seen here.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("odbc.ini"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("config"))));
}

void tst_exportdatabases::headlessFileNames_data()
{
    // @fifo, @loop, @folder, @device: one made so (a device of our own: a
    // fault must not replace the system's /dev/null); @settings: out.csv
    // with settings under a Big5 name
    QTest::addColumn<QByteArray>("output");
    // Empty means that the statement goes on the command line; otherwise it is a file name in raw
    // bytes.
    QTest::addColumn<QByteArray>("sqlFile"); // empty: --query
    QTest::addColumn<bool>("sqlThere");      // else only its other spelling is
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // in stderr; %1: the output as given
    // 報表 in Big5, as a zh_TW shell gives it; Qt's UTF-8 reading of it
    // names another file, which is there to be kept.
    const QByteArray big5 = "\xB3\xF8\xAA\xED";
    // All four writers have to open the output under the bytes given, so each format gets its own
    // row.
    for (const char* format : {"csv", "txt", "xls", "xlsx"})
        QTest::addRow("Big5 output name, %s", format) << big5 + '.' + format << QByteArray() << false << 0 << QString();
    QTest::newRow("Big5 statement file") << QByteArray("out.csv") << big5 + ".sql" << true << 0 << QString();
    QTest::newRow("Big5 statement file missing")
        << QByteArray("out.csv") << big5 + ".sql" << false << 4 << "qtool-export: cannot read";
    QTest::newRow("named pipe") << QByteArray("@fifo") << QByteArray() << false << 4
                                << "qtool-export: Cannot create file \"%1\". Filename refers to a named pipe (FIFO), "
                                   "not a regular file";
    QTest::newRow("loop of links") << QByteArray("@loop") << QByteArray() << false << 4
                                   << "qtool-export: Cannot create file \"%1\". Filename refers to a loop of "
                                      "symbolic links";
    QTest::newRow("device") << QByteArray("@device") << QByteArray() << false << 4
                            << "qtool-export: Cannot create file \"%1\". Filename refers to a device, not a regular "
                               "file";
    // Its folder goes on as text (objects.ini, a relative database file).
    QTest::newRow("Big5 settings name, refused") << QByteArray("@settings") << QByteArray() << false << 1
                                                 << "qtool-export: --settings: the file name is not UTF-8";
    QTest::newRow("folder") << QByteArray("@folder") << QByteArray() << false << 4
                            << "qtool-export: Cannot create file \"%1\". Is a directory";
}

// Names reach the file system in the bytes given; what is no regular file
// is never replaced by one.
void tst_exportdatabases::headlessFileNames()
{
    // QString cannot carry a name that is not UTF-8, so the test makes, lists and reopens its
    // files with system calls on byte strings, and starts the program through a shell that
    // rebuilds the bytes.
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, sqlFile);
    QFETCH(bool, sqlThere);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (TestDatabases::missing(QStringLiteral("sqlite")).size() && !TestDatabases::required())
        QSKIP("no SQLite ODBC driver");
    // The run's own files (odbc.ini, the engine's) apart from the files named.
    QTemporaryDir top;
    const QString settings = top.filePath(QStringLiteral("qtool.ini"));
    writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=keep.db\r\nAliasName=QOVA\r\n");
    writeFile(top.filePath(QStringLiteral("keep.db")), QByteArray());
    QVERIFY(QDir(top.path()).mkdir(QStringLiteral("files")));
    const QDir dir(top.filePath(QStringLiteral("files")));
    // Kept as bytes and ending in a slash, so that a raw name can simply be appended.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // Opens by bytes, because QFile would encode a name given as QString. The descriptor is then
    // passed to QFile, which closes it when it goes out of scope.
    const auto write = [&folder](const QByteArray& name, const QByteArray& bytes) {
        QFile file;
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    // The spelling a detour through QString would give: invalid bytes turn into replacement
    // characters, so a Big5 name comes out different while an ASCII name stays equal. Where they
    // differ, a file of that wrong name is put there, and it must still say "old" after the run.
    const QByteArray lossy = QString::fromUtf8(output).toUtf8();
    if (lossy != output)
        write(lossy, "old");
    if (!sqlFile.isEmpty()) {
        // The decoy lies under the wrong spelling and selects 2. A program that opened it would
        // write other output, or, where the real file is absent, succeed instead of failing with
        // code 4.
        write(QString::fromUtf8(sqlFile).toUtf8(), "SELECT 2 AS decoy");
        if (sqlThere)
            write(sqlFile, "SELECT 1 AS a");
    }
    // The name passed to -o. The special cases keep "out.csv" and differ in what stands there
    // before the run.
    QByteArray shown = output;
    if (output == "@fifo") {
        shown = "out.csv";
        QCOMPARE(::mkfifo((folder + shown).constData(), 0644), 0);
    } else if (output == "@loop") {
        shown = "out.csv";
        // out.csv points to loop.csv and loop.csv back to out.csv, so following the links does not
        // reach a file.
        QCOMPARE(::symlink("loop.csv", (folder + shown).constData()), 0);
        QCOMPARE(::symlink("out.csv", (folder + "loop.csv").constData()), 0);
    } else if (output == "@folder") {
        shown = "out.csv";
        QCOMPARE(::mkdir((folder + shown).constData(), 0755), 0);
    } else if (output == "@settings") {
        shown = "out.csv";
        // The settings file itself is fine and lies under a plain name; it is the link's name,
        // which has a byte sequence that is not UTF-8, that must be refused.
        QCOMPARE(::symlink("qtool.ini", (QFile::encodeName(top.path()) + "/\xB3\xF8.ini").constData()), 0);
    } else if (output == "@device") {
        shown = "out.csv";
        // Making a device node needs privileges an ordinary user lacks, so the row is skipped
        // where the call fails.
        if (::mknod((folder + shown).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device can be made here (not root)");
    }
    // Taken after all preparations and just before the run, so that any change in the folder is
    // the program's doing.
    const QList<QByteArray> before = namesIn(dir.path());

    // The extension is the part after the last dot, and it is also passed as --format.
    const QByteArray format = shown.contains('.') ? shown.mid(shown.lastIndexOf('.') + 1) : QByteArray("csv");
    const QByteArray statement = sqlFile.isEmpty() ? "--query 'SELECT 1 AS a'" : "--sql " + shellBytes(sqlFile);
    // The settings lie one level above the working folder, hence the relative path; their folder
    // stays out of the listing that is compared.
    const QByteArray settingsArg = output == "@settings" ? shellBytes("../\xB3\xF8.ini") : QByteArray("../qtool.ini");
    // "$0" is the exporter's path, handed to sh as the argument after the script. exec replaces
    // the shell by the program, so the exit code seen by QProcess is the program's own.
    const QByteArray script = "exec \"$0\" --settings " + settingsArg + " " + statement + " --format " + format + " -o "
        + shellBytes(shown);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("ODBCINI"), top.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), top.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    // The script holds nothing but ASCII, because shellBytes wrote the names as octal escapes, so
    // QProcess passes it on unchanged.
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script), exportExe()});
    QVERIFY(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    // Successful rows have an empty message, which any text contains, so this check binds only the
    // rows that name one.
    QVERIFY2(err.contains(message.toUtf8().replace("%1", shown)), err.constData());
    QCOMPARE(p.exitCode(), exitCode);
    // The other spelling is as it was.
    if (lossy != output)
        QCOMPARE(readFile(QFile::decodeName(folder + lossy)), QByteArray("old"));
    if (exitCode != 0) {
        // A failure may neither add a file nor remove one, temporary files included.
        QCOMPARE(namesIn(dir.path()), before);
        struct stat st {};
        const QHash<QByteArray, int> kinds{
            {"@fifo", S_IFIFO}, {"@loop", S_IFLNK}, {"@folder", S_IFDIR}, {"@device", S_IFCHR}};
        // lstat looks at the name itself, so the loop is seen as a link and not as an error. Rows
        // without a special file expect 0, which stands for no out.csv at all.
        QCOMPARE(::lstat((folder + "out.csv").constData(), &st) == 0 ? int(st.st_mode & S_IFMT) : 0,
                 kinds.value(output));
        return;
    }
    QList<QByteArray> after = before;
    // The output may be the one new name in the folder. Sorting again puts it where namesIn would
    // list it.
    if (!after.contains(shown))
        after << shown;
    std::sort(after.begin(), after.end());
    QCOMPARE(namesIn(dir.path()), after);
    QFile written;
    const int fd = ::open((folder + shown).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0 && written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    const QByteArray bytes = written.readAll();
    QVERIFY(!bytes.isEmpty());
    // The default CSV encoding starts the file with the UTF-8 byte-order mark. The value 1 also
    // shows that the right statement file was read, as the decoy selects 2.
    if (format == "csv")
        QCOMPARE(bytes,
                 QByteArray("\xEF\xBB\xBF"
                            "a\r\n1\r\n"));
}

void tst_exportdatabases::headlessTells_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told"); // the whole of stderr
    QTest::addColumn<bool>("script");
    // The test creates exp.db as an empty file, so these settings connect. The row with none.db
    // names a file that is not there and fails at connecting.
    const QByteArray demo = "[db Info]\r\nDriver=SQLite\r\nDBName=exp.db\r\n";
    QTest::newRow("refused: no select") << demo << QStringLiteral("delete from t") << 3
                                        << QStringLiteral("只能執行查詢語句 !\n語句中沒有 select\n") << false;
    QTest::newRow("refused: a comment on line 2")
        << demo << QStringLiteral("select 1\r\n-- why") << 3
        << QStringLiteral("只能執行查詢語句 !\n第 2 行有 \"--\"（不可含註解）\n") << false;
    // The window's "\r\r" would be drawn over on a terminal.
    QTest::newRow("connection error in lines")
        << QByteArray("[db Info]\r\nDriver=SQLite\r\nDBName=none.db\r\n") << QStringLiteral("SELECT 1 AS a") << 2
        << QStringLiteral("打開數據庫出現錯誤，錯誤信息如下\nunable to open database file\n") << false;
    // A script of comments holds no query, whatever they say.
    QTest::newRow("script of comments only") << demo << QStringLiteral("/* select */ ;\n;") << 3
                                             << QStringLiteral("只能執行查詢語句 !\n腳本中沒有語句\n") << true;
    QTest::newRow("script, a statement refused")
        << demo << QStringLiteral("select 1 AS a;\r\n\r\n  update t set a = 1") << 3
        << QStringLiteral("qtool-export: statement 2 of 2 (line 3):\n只能執行查詢語句 !\n語句中沒有 select\n") << true;
}

// What the exporter says on a refusal or a failed connection: the same words
// as the window, in lines a terminal shows.
void tst_exportdatabases::headlessTells()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, query);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QFETCH(bool, script);
    QTemporaryDir dir;
    // An empty file is a valid, empty SQLite database, and the read-only session needs the file to
    // exist.
    writeFile(dir.filePath(QStringLiteral("exp.db")), QByteArray());
    const QString path = dir.filePath(QStringLiteral("qtool.ini"));
    writeFile(path, settings);
    QProcess p;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    startExport(p, dir.path(), path, out, QString(), query,
                script ? QStringList{QStringLiteral("--script")} : QStringList());
    QVERIFY(p.waitForFinished(120000));
    // All of stderr is compared, so an additional line, such as progress or a library's warning,
    // fails the test as well.
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), told);
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY(!QFile::exists(out));
}

void tst_exportdatabases::headlessLeavesNoDriverLog_data()
{
    addDatabaseRows();
}

void tst_exportdatabases::headlessDatabaseDetail_data()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("detail"); // the lines after the message's first
    // The native driver's lines keep psql's two spaces after the colon, while psqlODBC's line
    // below has one.
    const QStringList raised{QStringLiteral("DETAIL:  the detail"), QStringLiteral("HINT:  the hint"),
                             QStringLiteral("CONTEXT:  PL/pgSQL function qt_fail() line 1 at RAISE")};
    QTest::newRow("native, raised") << QStringLiteral("postgresql") << QStringLiteral("select qt_fail()") << raised;
    QTest::newRow("native, no detail") << QStringLiteral("postgresql") << QStringLiteral("select 1/0") << QStringList();
    // psqlODBC gives DETAIL alone, inside its message: "ERROR: boom",
    // "DETAIL: the detail;", then its own line.
    QTest::newRow("psqlODBC, raised") << QStringLiteral("postgresql-odbc") << QStringLiteral("select qt_fail()")
                                      << QStringList{QStringLiteral("DETAIL: the detail;"),
                                                     QStringLiteral("Error while executing the query")};
    QTest::newRow("psqlODBC, no detail") << QStringLiteral("postgresql-odbc") << QStringLiteral("select 1/0")
                                         << QStringList{QStringLiteral("Error while executing the query")};
}

// The server's further words follow the message, in psql's lines.
void tst_exportdatabases::headlessDatabaseDetail()
{
    // The exit code and the first line show that the error came from the statement; the lines
    // after it are the server's detail and are compared in full.
    QFETCH(QString, db);
    QFETCH(QString, sql);
    QFETCH(QStringList, detail);
    QTOOL_REQUIRE_DATABASE(db);
    {
        // The function is created through a separate writable connection, which the inner scope
        // closes before the exporter starts. The exporter's own settings do not ask for write
        // access.
        TestDatabases::Connection writable = TestDatabases::connection(db);
        TestDatabases::run(*writable.database,
                           {QStringLiteral("create or replace function qt_fail() returns int language plpgsql as $$ "
                                           "begin raise exception 'boom' using detail = 'the detail', "
                                           "hint = 'the hint'; end $$")});
    }
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("qtool.ini"));
    // The port follows the host after a comma. One arg() call with all values fills the places in
    // a single pass, so a "%1" inside a password would stay as it is.
    writeFile(settings,
              QStringLiteral("[db Info]\r\nDriver=PostgreSQL\r\nServerName=%1,%2\r\nDBName=%3\r\n"
                             "UserName=%4\r\nPwd=%5\r\n%6")
                  .arg(qEnvironmentVariable("QTOOL_TEST_PG_HOST"), qEnvironmentVariable("QTOOL_TEST_PG_PORT"),
                       qEnvironmentVariable("QTOOL_TEST_PG_DB"), TestDatabases::user(db), TestDatabases::password(db),
                       db.endsWith(QLatin1String("-odbc")) ? QStringLiteral("Access=ODBC\r\n") : QString())
                  .toUtf8());
    QProcess p;
    startExport(p, dir.path(), settings, dir.filePath(QStringLiteral("out.txt")), QString(), sql);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 2);
    QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The message's wording is left out of the comparison and just its beginning is checked; the
    // detail lines must match exactly once this line is removed.
    QVERIFY2(!lines.isEmpty() && lines.first().startsWith(QStringLiteral("qtool-export: MainData: ")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    lines.removeFirst();
    QCOMPARE(lines, detail);
}

// psqlODBC logs to a file in /tmp (it does not look at TMPDIR) when
// odbcinst.ini turns its logging on, as Debian's does; the registered data
// source turns it off. Neither the folder TMPDIR names nor /tmp may gain a
// file of the run.
void tst_exportdatabases::headlessLeavesNoDriverLog()
{
    // Two places are watched: the folder TMPDIR names, which belongs to this run alone and must
    // stay empty, and /tmp, which other programs use too, so there a log must be tied to this
    // process.
    QFETCH(QString, db);
    QTOOL_REQUIRE_DATABASE(db);
    QTemporaryDir dir;
    QTemporaryDir tmp;
    const QString settings = dir.filePath(QStringLiteral("qtool.ini"));
    const QByteArray access = db.endsWith(QLatin1String("-odbc")) ? "Access=ODBC\r\n" : "";
    if (db.startsWith(QLatin1String("sqlite"))) {
        // The read-only session opens existing databases only, so an empty one is put there.
        writeFile(dir.filePath(QStringLiteral("logs.db")), QByteArray());
        writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=logs.db\r\n" + access);
    } else {
        writeFile(settings,
                  QStringLiteral("[db Info]\r\nDriver=PostgreSQL\r\nServerName=%1,%2\r\nDBName=%3\r\n"
                                 "UserName=%4\r\nPwd=%5\r\n")
                          .arg(qEnvironmentVariable("QTOOL_TEST_PG_HOST"), qEnvironmentVariable("QTOOL_TEST_PG_PORT"),
                               qEnvironmentVariable("QTOOL_TEST_PG_DB"), TestDatabases::user(db),
                               TestDatabases::password(db))
                          .toUtf8()
                      + access);
    }
    // The log's name is the prefix, the program's name and its pid: a file
    // of another run whose pid ends in this one's digits, or one an earlier
    // process of the same pid left, is not this run's.
    const QDir systemTmp(QStringLiteral("/tmp"));
    const QStringList logPatterns{QStringLiteral("psqlodbc_*.log"), QStringLiteral("mylog_*.log")};
    // Noted before the start, so that a log left by an earlier process with the same number is not
    // counted.
    const QStringList logsBefore = systemTmp.entryList(logPatterns, QDir::Files);
    QProcess p;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    startExport(p, dir.path(), settings, out, tmp.path());
    // The process number is known from here on and is gone once the process has finished, so the
    // pattern with it is built between the two waits.
    QVERIFY(p.waitForStarted());
    // The \D asks for a character that is no digit before the number: for process 123 the name
    // ending in _123.log matches and the one ending in _9123.log does not.
    const QRegularExpression ownLog(QStringLiteral("\\D%1\\.log$").arg(p.processId()));
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())));
    QVERIFY(QFile::exists(out));
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // Not yet: the connection logs nothing, but psqlODBC falls back to the
    // CommLog of odbcinst.ini once its last connection is gone and writes
    // its "PQfinish" line then; only odbcinst.ini can turn that off.
    QEXPECT_FAIL("postgresql-odbc", "psqlODBC logs the last disconnect when odbcinst.ini sets CommLog=1", Continue);
    QStringList logsOfRun;
    // A file counts when both hold: it was not there before, and its name ends in this process's
    // number.
    for (const QString& name : systemTmp.entryList(logPatterns, QDir::Files)) {
        if (!logsBefore.contains(name) && ownLog.match(name).hasMatch())
            logsOfRun.append(name);
    }
    QCOMPARE(logsOfRun, QStringList());
}

namespace {

// The folder's entries, hidden ones too.
QStringList listing(const QString& folder)
{
    // QDir::System adds entries that are neither files nor folders, such as pipes and broken
    // links. Entries come sorted by name, so two listings can be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// What the process writes in folder, apart from the files named: the path
// its descriptor shows ("/folder/#123 (deleted)" for a file without a
// name) and the size written so far; the largest such file.
std::pair<QString, qint64> fileBeingWritten(qint64 pid, const QString& folder, const QStringList& apart)
{
    // Walks the links in /proc/<pid>/fd, since a file without a name appears in no folder. Gives
    // an empty path and 0 when the process has ended or has no such file open.
    std::pair<QString, qint64> largest;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
        char target[4096];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        // The process keeps running meanwhile and may have closed the descriptor since the
        // listing, so a failed readlink is passed over. On success the target comes without a
        // terminating zero, and n gives its length.
        if (n <= 0)
            continue;
        const QString path = QFile::decodeName(QByteArray(target, n));
        // The database and the settings are open in the same folder too; they are named in apart,
        // as the database would otherwise be taken for the largest output.
        if (!path.startsWith(folder + QLatin1Char('/')) || apart.contains(QFileInfo(path).fileName()))
            continue;
        struct stat st {};
        // stat goes through the descriptor's link and so reaches the open file even when it has no
        // name; the path shown for it, ending in "(deleted)", could not be looked up.
        if (::stat(link.constData(), &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) >= largest.second)
            largest = {path, qint64(st.st_size)};
    }
    return largest;
}

// Settings of a writable SQLite database in folder, with a large table
// "big": a text export of it takes a while.
QString largeSqliteSettings(const QString& folder)
{
    // Returns the path of the settings, or an empty string when the connection fails, which
    // callers check. The connection is closed on return, so it holds no lock when the exporter
    // starts.
    const QString settings = folder + QStringLiteral("/qtool.ini");
    writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=big.db\r\nAliasName=QOVA\r\nReadOnly=0\r\n");
    FakeUiServices ui;
    Session session(folder + QStringLiteral("/engine.ini"));
    BackendDatabase database(session, QStringLiteral("Qova"));
    ConnectionSetup setup(session, database, settings, folder);
    if (!ConnectionStart::run(setup, ui))
        return {};
    // Each label has 46 to 52 characters, so a million of them make over 46 MB of text: long
    // enough to be interrupted, and far beyond the 4 MB limit on file size.
    TestDatabases::run(database,
                       {QStringLiteral("CREATE TABLE big AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                       "SELECT x + 1 FROM c WHERE x < 1000000) SELECT x AS id, 'row ' || x "
                                       "|| ' of a result large enough to take a while' AS label FROM c")});
    return settings;
}

QProcessEnvironment exporterEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

} // namespace

void tst_exportdatabases::headlessInterrupted_data()
{
    QTest::addColumn<int>("signal");   // 0: the file-size limit ends the export
    QTest::addColumn<bool>("named");   // the file system lacks O_TMPFILE
    QTest::addColumn<int>("exitCode"); // -1: ended by the signal
    QTest::addColumn<QString>("format");
    for (const char* format : {"txt", "csv", "xlsx"}) {
        for (const bool named : {false, true}) {
            const char* kind = named ? "named temporary file" : "file without a name";
            // A stop by SIGINT or SIGTERM is handled and reported with exit code 6.
            QTest::addRow("%s, SIGINT, %s", format, kind) << int(SIGINT) << named << 6 << QString::fromLatin1(format);
            QTest::addRow("%s, SIGTERM, %s", format, kind) << int(SIGTERM) << named << 6 << QString::fromLatin1(format);
            // SIGHUP is expected to end the process as a signal does, and still the named
            // temporary file must be gone, so the program has to remove it before it dies.
            QTest::addRow("%s, SIGHUP, %s", format, kind) << int(SIGHUP) << named << -1 << QString::fromLatin1(format);
            // Nothing removes a named file after SIGKILL.
            if (!named)
                QTest::addRow("%s, SIGKILL, %s", format, kind)
                    << int(SIGKILL) << named << -1 << QString::fromLatin1(format);
            QTest::addRow("%s, file-size limit, %s", format, kind) << 0 << named << 4 << QString::fromLatin1(format);
        }
    }
}

// An export cut short leaves the old file as it was and nothing beside it.
void tst_exportdatabases::headlessInterrupted()
{
    // Writes an output file with a first run, then starts a long export over it and cuts that one
    // short. Afterwards the old bytes and the folder's listing must be the same as before.
    QFETCH(int, signal);
    QFETCH(bool, named);
    QFETCH(int, exitCode);
    QFETCH(QString, format);
    if (TestDatabases::missing(QStringLiteral("sqlite")).size() && !TestDatabases::required())
        QSKIP("no SQLite ODBC driver");
    QTemporaryDir dir;
    const QString settings = largeSqliteSettings(dir.path());
    QVERIFY(!settings.isEmpty());
    const QString out = dir.filePath(QStringLiteral("out.") + format);
    // No --format is given, so the output's extension chooses the writer.
    const QStringList common{QStringLiteral("--settings"), settings, QStringLiteral("-o"), out};
    {
        QProcess first;
        first.setProcessEnvironment(exporterEnvironment());
        first.start(exportExe(), common + QStringList{QStringLiteral("--query"), QStringLiteral("SELECT 1 AS a")});
        QVERIFY(first.waitForFinished(120000) && first.exitCode() == 0);
    }
    const QByteArray old = readFile(out);
    // Taken after the first run, whose files, such as those of the engine, are thus part of the
    // expected state.
    const QStringList before = listing(dir.path());

    QProcess p;
    QProcessEnvironment env = exporterEnvironment();
    if (named) {
        // The preloaded library makes the exporter meet a file system without O_TMPFILE, so it
        // falls back to a named temporary file. In an AddressSanitizer build the sanitizer insists
        // on being loaded first and would abort; the added option turns that check off, and the
        // colon separates it from options already set.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QTOOL_NOTMPFILE_LIB));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }
    p.setProcessEnvironment(env);
    if (signal == 0) {
        p.setChildProcessModifier([] {
            // 4 << 20 = 4194304 bytes for any one file. Beyond it the kernel sends SIGXFSZ, which
            // by default ends the process; the expected exit code 4 means that the exporter sees a
            // failed write instead and reports it.
            const rlimit limit{4u << 20, 4u << 20};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    p.start(exportExe(), common + QStringList{QStringLiteral("--query"), QStringLiteral("SELECT id, label FROM big")});
    QVERIFY(p.waitForStarted());
    if (signal != 0) {
        // Mid-export: more than one buffer written.
        const QStringList apart{QStringLiteral("big.db"), QStringLiteral("big.db-journal"), QStringLiteral("qtool.ini"),
                                QStringLiteral("engine.ini")};
        std::pair<QString, qint64> writing;
        // Waiting for more than two flushes makes sure that the signal arrives while rows are
        // being written, neither before the file is opened nor after the end.
        QTRY_VERIFY_WITH_TIMEOUT(
            (writing = fileBeingWritten(p.processId(), dir.path(), apart)).second > 2 * AtomicFile::FlushSize, 120000);
        // Confirms that the run uses the kind of temporary file its row is about: a hidden ".out."
        // name, or no name at all.
        QVERIFY2(writing.first.contains(named ? QStringLiteral("/.out.") : QStringLiteral("(deleted)")),
                 qPrintable(writing.first));
        QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    }
    QVERIFY(p.waitForFinished(120000));
    // QProcess reports a process ended by a signal as CrashExit, in which case the exit code means
    // nothing and is not compared.
    if (exitCode < 0) {
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
    }
    QCOMPARE(readFile(out), old);
    QCOMPARE(listing(dir.path()), before);
}

void tst_exportdatabases::headlessStoppedWhileFinishing_data()
{
    QTest::addColumn<bool>("named"); // the file system lacks O_TMPFILE
    QTest::newRow("file without a name") << false;
    QTest::newRow("named temporary file") << true;
}

namespace {

// The size of the file that is to replace out (the file without a name
// in out's folder, or the hidden temporary beside out) as the process
// writes it; -1 while it has none.
qint64 replacementSize(qint64 pid, const QString& out)
{
    // Like fileBeingWritten, it reads the links in /proc, but it accepts just the two forms the
    // replacement can have and ignores all other open files, so no list of exceptions is needed.
    const QFileInfo target(out);
    const QString folder = target.absolutePath() + QLatin1Char('/');
    // For out.xlsx this is the folder followed by ".out.xlsx.", the beginning of the hidden
    // temporary's name.
    const QString hidden = folder + QLatin1Char('.') + target.fileName() + QLatin1Char('.');
    static const QRegularExpression nameless(QStringLiteral("^#\\d+ \\(deleted\\)$"));
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray link = QFile::encodeName(fds + QLatin1Char('/') + fd);
        char path[4096];
        const ssize_t n = ::readlink(link.constData(), path, sizeof path - 1);
        if (n <= 0)
            continue;
        const QString shown = QFile::decodeName(QByteArray(path, n));
        // The pattern has to match all that follows the folder, so a deleted file deeper down, or
        // one that once had an ordinary name, does not count.
        if (!shown.startsWith(hidden)
            && !(shown.startsWith(folder) && nameless.match(shown.mid(folder.size())).hasMatch()))
            continue;
        struct stat st {};
        if (::stat(link.constData(), &st) == 0)
            return qint64(st.st_size);
    }
    return -1;
}

} // namespace

// SIGTERM while the workbook is assembled into the file that is to replace
// the old one, or while that file is put in place: either the stop is
// honoured (exit code 6, the old file as it was) or the file was in place
// first (exit code 0, the new workbook complete), never both. The stop
// comes at another moment of the end in each round.
void tst_exportdatabases::headlessStoppedWhileFinishing()
{
    QFETCH(bool, named);
    if (TestDatabases::missing(QStringLiteral("sqlite")).size() && !TestDatabases::required())
        QSKIP("no SQLite ODBC driver");
    QTemporaryDir dir;
    const QString settings = largeSqliteSettings(dir.path());
    QVERIFY(!settings.isEmpty());
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    // Not a real workbook, just bytes that are easy to recognise: the test asks whether they are
    // still there, not whether they can be opened.
    const QByteArray old("old workbook");
    writeFile(out, old);
    const QStringList before = listing(dir.path());
    QProcessEnvironment env = exporterEnvironment();
    if (named) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QTOOL_NOTMPFILE_LIB));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }
    // The delays run from 0 to 1050 ms in steps of 150, so the eight rounds spread over the
    // assembly and the moment the file is put in place.
    for (int round = 0; round < 8; ++round) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(exportExe(),
                {QStringLiteral("--settings"), settings, QStringLiteral("-o"), out, QStringLiteral("--query"),
                 QStringLiteral("SELECT id, label FROM big")});
        QVERIFY(p.waitForStarted());
        // The rows go to the library's own temporary files; the workbook's
        // zip reaches the replacement only once the assembly has begun.
        bool ended = false;
        // Polls about once a millisecond. Both -1 (no such file yet) and 0 (opened but empty) mean
        // that assembly has not begun. waitForFinished serves as the pause and at the same time
        // notices a process that has ended.
        while (replacementSize(p.processId(), out) <= 0 && !(ended = p.waitForFinished(1))) {
        }
        QVERIFY2(!ended, "ended before its workbook was assembled");
        QTest::qSleep(round * 150);
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray now = readFile(out);
        const QByteArray err = p.readAllStandardError();
        // Either outcome is allowed, as the moment of the stop decides; what must agree is the
        // exit code, the message and the file.
        if (p.exitCode() == 6) {
            QCOMPARE(now, old);
            QVERIFY2(err.contains("stopped; no file written"), err.constData());
        } else {
            QVERIFY2(p.exitCode() == 0, qPrintable(QString::number(p.exitCode()) + ": " + err));
            QVERIFY(now.startsWith("PK\x03\x04") && now.size() > 1000000);
            // A zip file without a comment ends in a 22-byte record that starts with PK 05 06.
            // Finding it there shows that the workbook is complete to its last byte.
            QVERIFY(now.mid(now.size() - 22).startsWith("PK\x05\x06"));
            QVERIFY2(!err.contains("stopped"), err.constData());
            // Puts the old content back, so that the next round starts from the same state and can
            // recognise it.
            writeFile(out, old);
        }
        QCOMPARE(listing(dir.path()), before);
    }
}

// A statement waiting for a lock that another connection's write
// transaction holds gives up after --timeout seconds.
void tst_exportdatabases::headlessLockTimeout()
{
    if (TestDatabases::missing(QStringLiteral("sqlite")).size() && !TestDatabases::required())
        QSKIP("no SQLite ODBC driver");
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("qtool.ini"));
    writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=lock.db\r\nAliasName=QOVA\r\nReadOnly=0\r\n");
    FakeUiServices ui;
    Session session(dir.filePath(QStringLiteral("engine.ini")));
    BackendDatabase holder(session, QStringLiteral("Qova"));
    ConnectionSetup setup(session, holder, settings, dir.path());
    QVERIFY(ConnectionStart::run(setup, ui));
    // The table is created before the transaction begins, so it is committed and visible to
    // others. BEGIN EXCLUSIVE then keeps other connections from reading, and as nothing commits,
    // the lock lasts as long as holder is connected.
    TestDatabases::run(holder,
                       {QStringLiteral("CREATE TABLE t (id INTEGER)"), QStringLiteral("BEGIN EXCLUSIVE"),
                        QStringLiteral("INSERT INTO t VALUES (1)")});

    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QProcess p;
    p.setProcessEnvironment(exporterEnvironment());
    p.start(exportExe(),
            {QStringLiteral("--settings"), settings, QStringLiteral("--query"), QStringLiteral("SELECT id FROM t"),
             QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("-o"), out, QStringLiteral("--timeout"),
             QStringLiteral("1")});
    QVERIFY(p.waitForFinished(120000));
    // Giving up counts as a database error, not as a stop; no output file may be left.
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!QFile::exists(out));
    QVERIFY(!p.readAllStandardError().isEmpty());
}

void tst_exportdatabases::headlessStoppedEarly_data()
{
    QTest::addColumn<int>("signal");
    // The delays are guesses at the phases of the start-up; whichever phase they hit, the outcome
    // must be the same.
    QTest::addColumn<int>("afterMs"); // after the start; -1: as soon as the program holds signals back
    for (const int sig : {int(SIGINT), int(SIGTERM)}) {
        const char* name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        QTest::addRow("%s, first thing", name) << sig << -1;
        for (const int ms : {100, 300, 600})
            QTest::addRow("%s, after %d ms", name, ms) << sig << ms;
    }
}

namespace {

// The signals the process holds back, from /proc.
quint64 blockedSignals(qint64 pid)
{
    // Reads the hexadecimal SigBlk mask, in which bit n - 1 stands for signal n: with only SIGTERM
    // (15) blocked the line ends in 4000. A process that has gone, or a status without the line,
    // gives 0, the same as none blocked.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    return 0;
}

} // namespace

// A stop at any moment of the start-up (arguments, settings, connecting)
// ends the export as a stop, never by the signal's default action.
void tst_exportdatabases::headlessStoppedEarly()
{
    QFETCH(int, signal);
    QFETCH(int, afterMs);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("qtool.ini"));
    // ReadOnly=0 because slow.db does not exist yet: a read-only session would refuse to open it
    // and the run would end before the signal.
    writeFile(settings, "[db Info]\r\nDriver=SQLite\r\nDBName=slow.db\r\nAliasName=QOVA\r\nReadOnly=0\r\n");
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QProcess p;
    QProcessEnvironment env = exporterEnvironment();
    env.insert(QStringLiteral("ODBCINI"), dir.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    // Minutes of counting: still running whenever the stop comes.
    p.start(exportExe(),
            {QStringLiteral("--settings"), settings, QStringLiteral("--query"),
             QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < 1000000000) SELECT count(*) FROM c"),
             QStringLiteral("--format"), QStringLiteral("txt"), QStringLiteral("-o"), out});
    QVERIFY(p.waitForStarted());
    // The bit for the signal in blockedSignals' mask: SIGINT is 2, so its bit is 1 << 1.
    const quint64 bit = quint64(1) << (signal - 1);
    // Holding the signal back is the earliest sign that the program is ready for it; a signal sent
    // sooner would meet the default action. The other rows wait for a fixed time instead.
    if (afterMs < 0)
        QTRY_VERIFY_WITH_TIMEOUT((blockedSignals(p.processId()) & bit) != 0, 30000);
    else
        QTest::qSleep(afterMs);
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(120000));
    // NormalExit rules out the signal's default action, and code 6 shows that the program ended on
    // its own as stopped.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 6, qPrintable(QString::number(p.exitCode()) + ": " + p.readAllStandardError()));
    QVERIFY(!QFile::exists(out));
}

void tst_exportdatabases::headlessStalledServer_data()
{
    QTest::addColumn<int>("timeout"); // --timeout; 0: Ctrl+C stops it instead
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Three seconds are well short of the statement's thirty, so an exit with this message cannot
    // come from the statement finishing.
    QTest::newRow("timeout") << 3 << 2 << "MainData: timed out";
    QTest::newRow("Ctrl+C") << 0 << 6 << "stopped";
}

// A PostgreSQL server that stops answering while the statement runs (the
// relay in front of it stopped with SIGSTOP) ends the export as a timeout,
// or as a stop on Ctrl+C, instead of holding it.
void tst_exportdatabases::headlessStalledServer()
{
    // The exporter talks to PostgreSQL through the relay, while the test watches the server over a
    // direct connection. Freezing the relay leaves the sockets open, so the exporter sees no
    // error, just silence.
    QFETCH(int, timeout);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QTOOL_REQUIRE_DATABASE(QStringLiteral("postgresql"));
    StalledServer relay;
    QVERIFY(relay.port() > 0);
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("qtool.ini"));
    writeFile(settings,
              QStringLiteral("[db Info]\r\nDriver=PostgreSQL\r\nServerName=%1\r\nDBName=%2\r\n"
                             "UserName=%3\r\nPwd=%4\r\nAliasName=QOVA\r\n")
                  .arg(relay.serverName(), qEnvironmentVariable("QTOOL_TEST_PG_DB"),
                       TestDatabases::user(QStringLiteral("postgresql")),
                       TestDatabases::password(QStringLiteral("postgresql")))
                  .toUtf8());
    // Marks this run's statement among others on the server.
    const QString sql = QStringLiteral("select pg_sleep(30) as stalled_%1").arg(timeout);
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QProcessEnvironment env = exporterEnvironment();
    env.insert(QStringLiteral("ODBCINI"), dir.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    QProcess p;
    p.setProcessEnvironment(env);
    QStringList args{QStringLiteral("--settings"), settings,
                     QStringLiteral("--query"),    sql,
                     QStringLiteral("--format"),   QStringLiteral("txt"),
                     QStringLiteral("-o"),         out};
    if (timeout > 0)
        args << QStringLiteral("--timeout") << QString::number(timeout);
    p.start(exportExe(), args);
    QVERIFY(p.waitForStarted());

    // Stopped once the statement runs on the server.
    TestDatabases::Connection watcher = TestDatabases::connection(QStringLiteral("postgresql"));
    // Counts sessions whose query text equals the statement. The watching query contains that text
    // but is not equal to it, so it does not count itself.
    const auto running = [&] {
        auto cursor = watcher.database->execute(
            // As sent, or inside the COPY that reads a query's rows.
            QStringLiteral("select count(*) from pg_stat_activity where state = 'active' "
                           "and query in ('%1', E'COPY (\\n%1\\n) TO STDOUT')")
                .arg(sql));
        RowBlock block(1);
        cursor->fetch(block, 1);
        return block.intValue(0, 0) > 0;
    };
    // The wait puts the freeze after the statement has started; earlier it would hit the
    // connecting phase, which is another case.
    QTRY_VERIFY_WITH_TIMEOUT(running(), 30000);
    relay.stop();
    // The relay is already frozen when the signal arrives, so the exporter has to stop without an
    // answer from the server.
    if (timeout == 0)
        QCOMPARE(::kill(pid_t(p.processId()), SIGINT), 0);
    QVERIFY(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(QString::number(p.exitCode()) + ": " + err));
    QVERIFY2(err.contains(said), qPrintable(err));
    QVERIFY(!QFile::exists(out));
}

void tst_exportdatabases::headlessScript_data()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("second"); // the script's second statement
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // -o; a file a statement: the stem's files
    // Finds the one row with id 3, so its expected output is a header and a single value.
    const QString fine = QStringLiteral("SELECT name FROM script_t WHERE id = 3");
    const QString failing = QStringLiteral("SELECT * FROM no_such_t");
    // The cases leave output to its default, "out.", except for the one that puts the sheet's name
    // in the file name. The format is appended when the rows are made, which also gives the
    // extension.
    const struct {
        const char* name;
        const char* format;
        QString second;
        int exitCode;
        QString output = QStringLiteral("out.");
    } cases[] = {
        {"one workbook", "xlsx", fine, 0},
        {"a file a statement", "csv", fine, 0},
        {"a file a statement named by {sheet}", "csv", fine, 0, QStringLiteral("{sheet}_out.")},
        {"second fails, no workbook", "xlsx", failing, 2},
        {"second fails, the first's file stays", "csv", failing, 2},
        {"second refused by the rule", "txt", QStringLiteral("DELETE FROM script_t"), 3},
    };
    for (const QString& db : TestDatabases::names()) {
        for (const auto& c : cases)
            QTest::addRow("%s, %s", qPrintable(db), c.name)
                << db << c.format << c.second << c.exitCode << c.output + QLatin1String(c.format);
    }
}

// A script of three statements, each run on its own in the read-only
// session, the parameters bound in each: one workbook of a sheet each and the sheet "SQL", or a file
// each; a statement that fails or is refused stops the script, named by
// its number and line.
void tst_exportdatabases::headlessScript()
{
    // Follows one script through both shapes of output. The second statement varies by row; the
    // first and third are fixed, so the tests know what was written before a failure and what must
    // not follow it.
    QFETCH(QString, db);
    QFETCH(QString, format);
    QFETCH(QString, second);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTOOL_REQUIRE_DATABASE(db);
    if (format == QLatin1String("xlsx") && exitCode == 0 && pythonExe().isEmpty())
        QSKIP("python3 with openpyxl is needed to read the workbook back");
    {
        // The inner scope closes this writable connection before the exporter opens its own.
        TestDatabases::Connection c = TestDatabases::connection(db);
        TestDatabases::run(*c.database,
                           {QStringLiteral("DROP TABLE IF EXISTS script_t"),
                            QStringLiteral("CREATE TABLE script_t (id INTEGER, name VARCHAR(20))"),
                            QStringLiteral("INSERT INTO script_t VALUES (1, '陳大文')"),
                            QStringLiteral("INSERT INTO script_t VALUES (2, 'Lin')"),
                            QStringLiteral("INSERT INTO script_t VALUES (3, '王')")});
    }
    // SQL Server's scripts cut their batches at GO lines.
    const QString end = db == QLatin1String("sqlserver") ? QStringLiteral("\r\nGO\r\n") : QStringLiteral(";\r\n");
    const QString script = QStringLiteral("/* sheet: 遲到名單 */\r\nSELECT id, name FROM script_t WHERE id <= 2 "
                                          "ORDER BY id;\r\n")
        + second + end + QStringLiteral("\r\nSELECT COUNT(*) AS n FROM script_t WHERE id <= :top");
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("script.sql")), Cp950::encode(script));
    writeFile(dir.filePath(QStringLiteral("qtool.ini")), TestDatabases::settingsText(db).toUtf8());
    const QString out = dir.filePath(output);
    QProcess p;
    p.start(exportExe(),
            {QStringLiteral("--settings"), dir.filePath(QStringLiteral("qtool.ini")), QStringLiteral("--script"),
             QStringLiteral("--sql"), dir.filePath(QStringLiteral("script.sql")), QStringLiteral("-o"), out,
             QStringLiteral("--param"), QStringLiteral("top=3")});
    QVERIFY(p.waitForFinished(120000));
    const QString told = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == exitCode, qPrintable(told));
    const bool bySheet = output.contains(QLatin1String("{sheet}"));
    QStringList perStatement;
    // The first name comes from the script's comment, the others are numbered by the statement's
    // place. They give "out-結果2.csv" by default and "結果2_out.csv" for the pattern
    // "{sheet}_out.csv".
    for (const QString& sheet : {QStringLiteral("遲到名單"), QStringLiteral("結果2"), QStringLiteral("結果3")})
        perStatement << (bySheet ? QString(output).replace(QLatin1String("{sheet}"), sheet)
                                 : QStringLiteral("out-") + sheet + QLatin1Char('.') + format);
    // Hidden files are listed too, so a temporary file left behind would appear. What remains
    // after the two inputs are removed is the program's output.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("script.sql"));
    files.removeAll(QStringLiteral("qtool.ini"));
    if (exitCode != 0) {
        QVERIFY2(told.contains(QStringLiteral("statement 2 of 3 (line 3)")), qPrintable(told));
        // The first statement's file was done before the second ran.
        QCOMPARE(files, format == QLatin1String("xlsx") ? QStringList() : QStringList{perStatement.front()});
        return;
    }
    if (format == QLatin1String("csv")) {
        std::sort(files.begin(), files.end());
        QStringList expected = perStatement;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(files, expected);
        // With top=3 all three rows of the table are counted, so the third file says 3; had the
        // parameter not been bound, the statement would have failed or counted otherwise.
        const QStringList lines{QStringLiteral("id,name\r\n1,陳大文\r\n2,Lin\r\n"), QStringLiteral("name\r\n王\r\n"),
                                QStringLiteral("n\r\n3\r\n")};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QString::fromUtf8(readFile(dir.filePath(perStatement.at(i)))).remove(QChar(0xFEFF)), lines.at(i));
        return;
    }
    const QJsonArray sheets = readXlsx(out)[QStringLiteral("sheets")].toArray();
    // Joins the values of one sheet row with "|". An empty cell in the middle leaves two bars side
    // by side, while empty cells at the end are cut, so rows of different length can be compared
    // by their beginning.
    const auto cells = [&sheets](int sheet, int row) {
        QStringList texts;
        for (const QJsonValue& c : sheets.at(sheet)[QStringLiteral("rows")][row].toArray())
            texts << (c.isNull() ? QString() : c.toArray().at(1).toString());
        while (!texts.isEmpty() && texts.back().isEmpty())
            texts.removeLast();
        return texts.join(QLatin1Char('|'));
    };
    QStringList titles;
    for (const QJsonValue& sheet : sheets)
        titles << sheet[QStringLiteral("title")].toString();
    // The order matters: the statements' sheets in script order, then the sheet that lists them.
    QCOMPARE(titles, (QStringList{"遲到名單", "結果2", "結果3", "SQL"}));
    QCOMPARE(cells(0, 1), QStringLiteral("1|陳大文"));
    QCOMPARE(cells(0, 2), QStringLiteral("2|Lin"));
    QCOMPARE(cells(1, 1), QStringLiteral("王"));
    QCOMPARE(cells(2, 1), QStringLiteral("3"));
    // A statement a row: its number, sheet, text, parameters, rows.
    const QString sqlRow = cells(3, 2);
    // The two bars together are the empty parameters column, and the 1 after them is the number of
    // rows the statement gave.
    QVERIFY2(sqlRow.startsWith(QStringLiteral("2|結果2|") + second + QStringLiteral("||1|")), qPrintable(sqlRow));
    QVERIFY(cells(3, 1).startsWith(QStringLiteral("1|遲到名單|/* sheet: 遲到名單 */\nSELECT id")));
    // Its parameter with the value it was bound to.
    QVERIFY(
        cells(3, 3).startsWith(QStringLiteral("3|結果3|SELECT COUNT(*) AS n FROM script_t WHERE id <= :top|top=3|1|")));
    const QString driver = TestDatabases::isSqlite(db) ? QStringLiteral("SQLite")
        : TestDatabases::isPostgres(db)                ? QStringLiteral("PostgreSQL")
                                                       : QStringLiteral("SQL Server");
    const bool odbc = db.endsWith(QLatin1String("-odbc")) || db == QLatin1String("sqlserver");
    // Below the statements the sheet lists facts about the run as a label and a value. SQL Server
    // counts as ODBC here although its name has no "-odbc" ending.
    QCOMPARE(cells(3, 5), QStringLiteral("驅動程式|") + driver + (odbc ? QStringLiteral(" (ODBC)") : QString()));
    const QString login = TestDatabases::user(db);
    // A database without a login leaves the value cell empty, and cells() cuts it, so just the
    // label is expected.
    QCOMPARE(cells(3, 8), QStringLiteral("登入") + (login.isEmpty() ? QString() : QLatin1Char('|') + login));
    // The time of the export varies, so just the beginning of the year is compared.
    QVERIFY(cells(3, 9).startsWith(QStringLiteral("導出時間|20")));
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_exportdatabases)
#include "tst_exportdatabases.moc"

void tst_exportdatabases::headlessOwnDatabase_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<bool>("together"); // else one after the other, the second with AliasName=OTHER
    QTest::newRow("native, two starts at once") << QString() << true;
    QTest::newRow("ODBC, two starts at once") << QStringLiteral("ODBC") << true;
    QTest::newRow("native, AliasName other than an older Qova") << QString() << false;
    QTest::newRow("ODBC, AliasName other than an older Qova") << QStringLiteral("ODBC") << false;
}

// Each run exports the database its own settings name, whatever another run
// with other settings registered under the same names (the data source, the
// engine alias) just before or at the same time.
void tst_exportdatabases::headlessOwnDatabase()
{
    QFETCH(QString, access);
    QFETCH(bool, together);
    // The native rows do not need the ODBC driver, so the requirement is tied to the rows that ask
    // for it.
    if (!access.isEmpty())
        QTOOL_REQUIRE_DATABASE(QStringLiteral("sqlite-odbc"));
    QTemporaryDir root;
    Session setupSession(root.filePath(QStringLiteral("setup.ini")));
    const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
    QStringList settings;
    for (const QString& name : names) {
        const QString folder = root.filePath(name);
        QVERIFY(QDir().mkpath(folder));
        // A profile given directly, with writing allowed, creates the database file and its table.
        // The exporter's own settings, written below, do not ask for write access.
        ConnectionProfile writable;
        writable.kind = DatabaseKind::Sqlite;
        writable.databaseFile = folder + QStringLiteral("/own.db");
        writable.readOnly = false;
        BackendDatabase db(setupSession, QStringLiteral("Setup"), writable);
        // The value names its folder, so an output file shows at once which of the two databases
        // it came from.
        TestDatabases::run(
            db,
            {QStringLiteral("CREATE TABLE t (v TEXT)"), QStringLiteral("INSERT INTO t VALUES ('from-%1')").arg(name)});
        // The || binds before the ?: here: two starts at once share the alias "Qova", and in the
        // other rows just the second run uses "OTHER".
        const QByteArray alias = together || name == QLatin1String("a") ? "Qova" : "OTHER";
        settings << folder + QStringLiteral("/qtool.ini");
        writeFile(settings.last(),
                  "[db Info]\r\nDriver=SQLite\r\nDBName=own.db\r\nAliasName=" + alias
                      + "\r\nAccess=" + access.toLatin1() + "\r\n");
    }
    // Both use the same data-source file and alias file, as two runs of one
    // user do.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("ODBCINI"), root.filePath(QStringLiteral("odbc.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    const auto start = [&](QProcess& p, int i) {
        p.setProcessEnvironment(env);
        p.start(exportExe(),
                {QStringLiteral("--settings"), settings.at(i), QStringLiteral("--query"),
                 QStringLiteral("SELECT v FROM t"), QStringLiteral("--format"), QStringLiteral("txt"),
                 QStringLiteral("-o"), root.filePath(names.at(i) + QStringLiteral("/out.txt"))});
    };
    // Waits for the run and compares its whole output file, which holds one value and the trailer.
    // The value has to be the one of the run's own folder.
    const auto check = [&](QProcess& p, int i) {
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput() + p.readAllStandardError());
        QCOMPARE(readFile(root.filePath(names.at(i) + QStringLiteral("/out.txt"))),
                 "from-" + names.at(i).toLatin1() + "\r\n----------:N_Data_END\r\n");
    };
    // A clash between two simultaneous starts depends on timing, so that case is tried ten times;
    // one after the other gives the same result each time and runs once. Later rounds write over
    // the files of earlier ones.
    for (int round = 0; round < (together ? 10 : 1); ++round) {
        QProcess first;
        QProcess second;
        start(first, 0);
        // The order of the waits makes the difference between the rows: here the first run has
        // ended before the second begins, otherwise both are started before either is waited for.
        if (!together)
            check(first, 0);
        start(second, 1);
        if (together)
            check(first, 0);
        check(second, 1);
    }
}

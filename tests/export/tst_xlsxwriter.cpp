/*
 * Writes workbooks with the xlsx writer, reads them back as JSON through Python's openpyxl and
 * compares values, number formats, layout and sheet names. The cell cases share one workbook:
 * initTestCase() writes it with a column for each case and keeps its data row and notices, which
 * cellValue() and cutTextIsAnnounced() then check. The tests of layout, cutting, rollover and
 * several results in one book make their own files in their own folders. The sheet name test
 * writes no file and asks the naming class directly.
 */
#include "support/ExportTestKit.h"

#include "common/AppError.h"
#include "engine/RowBlock.h"
#include "export/XlsxSheetNames.h"
#include "export/XlsxWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <limits>

using namespace ExportTestKit;
using T = FieldType;

namespace {

// The cases fill this by position, so the order of the fields matters. Size and scale come last
// with defaults, as just the case with a fixed number of decimals gives them.
struct CellCase {
    const char* name;
    T type;
    QVariant value;
    // "type|text|number format" as openpyxl reads the cell; "-": no cell.
    QString expected;
    qint64 size = 0;
    int scale = 0;
};

// Builds the same list in the same order on every call, and a case's index is its column in the
// workbook. Keep a single Memo case, and no other value over the character limit:
// cutTextIsAnnounced() finds the cut column by that type and expects one notice.
QList<CellCase> cellCases()
{
    const QString longText(40000, QLatin1Char('x'));
    // Numbers that a double cannot hold exactly are expected as text. Up to 2^53 every integer
    // fits; 2^53+1 would turn into its neighbour. Dates before 1900 are text as well, since
    // Excel's day count starts at 1900-01-01. The cases of 1900-02-28 and 1900-03-01 stand on both
    // sides of the 29 February 1900 that Excel counts but the calendar lacks, where an offset
    // wrong by one day would show.
    return {
        {"smallint 7", T::SmallInt, 7, "n|7|General"},
        {"integer -1", T::Integer, -1, "n|-1|General"},
        {"integer NULL: no cell", T::Integer, QVariant(), "-"},
        {"largeint 2^53: number", T::LargeInt, qint64(9007199254740992), "n|9007199254740992|General"},
        {"largeint -2^53: number", T::LargeInt, qint64(-9007199254740992), "n|-9007199254740992|General"},
        {"largeint 2^53+1: exact text", T::LargeInt, qint64(9007199254740993), "s|9007199254740993|General"},
        {"largeint -2^63: exact text", T::LargeInt, std::numeric_limits<qint64>::min(),
         "s|-9223372036854775808|General"},
        {"float 1.5", T::Float, 1.5, "n|1.5|General"},
        {"float -0.000123456789012345", T::Float, -0.000123456789012345, "n|-0.000123456789012345|General"},
        {"float infinity: text", T::Float, std::numeric_limits<double>::infinity(), "s|Infinity|General"},
        {"bcd 12.50 with 2 places", T::Bcd, QStringLiteral("12.50"), "n|12.5|0.00", 10, 2},
        {"fmtbcd 0.1", T::FmtBcd, QStringLiteral("0.1"), "n|0.1|General"},
        {"bcd 12345678901234.5678: exact text", T::Bcd, QStringLiteral("12345678901234.5678"),
         "s|12345678901234.5678|General"},
        {"fmtbcd 9007199254740993.00: exact text", T::FmtBcd, QStringLiteral("9007199254740993.00"),
         "s|9007199254740993|General"},
        {"boolean true", T::Boolean, true, "b|true|General"},
        {"boolean false", T::Boolean, false, "b|false|General"},
        {"date 2024-02-29", T::Date, QDate(2024, 2, 29), "d|2024-02-29T00:00:00|yyyy-mm-dd"},
        {"date 1900-01-01", T::Date, QDate(1900, 1, 1), "d|1900-01-01T00:00:00|yyyy-mm-dd"},
        {"date 1900-02-28", T::Date, QDate(1900, 2, 28), "d|1900-02-28T00:00:00|yyyy-mm-dd"},
        {"date 1900-03-01", T::Date, QDate(1900, 3, 1), "d|1900-03-01T00:00:00|yyyy-mm-dd"},
        {"date 9999-12-31", T::Date, QDate(9999, 12, 31), "d|9999-12-31T00:00:00|yyyy-mm-dd"},
        {"date 1899-12-31: text", T::Date, QDate(1899, 12, 31), "s|1899-12-31|General"},
        {"date 0044-03-15: text", T::Date, QDate(44, 3, 15), "s|0044-03-15|General"},
        {"time 13:05:09", T::Time, QTime(13, 5, 9), "d|13:05:09|hh:mm:ss"},
        {"time 13:05:09.250", T::Time, QTime(13, 5, 9, 250), "d|13:05:09.250000|hh:mm:ss.000"},
        {"datetime 2024-02-29 13:05:09", T::DateTime, QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9), Qt::UTC),
         "d|2024-02-29T13:05:09|yyyy-mm-dd hh:mm:ss"},
        {"datetime 1999-12-31 23:59:59.5", T::DateTime, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 500), Qt::UTC),
         "d|1999-12-31T23:59:59.500000|yyyy-mm-dd hh:mm:ss.000"},
        {"datetime 1850-01-01 08:00: text", T::DateTime, QDateTime(QDate(1850, 1, 1), QTime(8, 0), Qt::UTC),
         "s|1850-01-01 08:00:00|General"},
        {"string AB", T::String, QStringLiteral("AB"), "s|AB|General"},
        {"string NULL: no cell", T::String, QVariant(), "-"},
        {"string with blanks at both ends", T::String, QStringLiteral("  a  "), "s|  a  |General"},
        // The file escapes CR the way Excel reads it back as CR; openpyxl
        // leaves the escape as it is.
        {"string with a line break", T::String, QStringLiteral("a\r\nb"), "s|a_x000D_\nb|General"},
        {"string in Chinese, outside CP950", T::WideString, QStringLiteral("陳堃喆"), "s|陳堃喆|General"},
        {"string past the basic plane", T::WideString, QStringLiteral("😀x"), "s|😀x|General"},
        // The file keeps the text's own "_x0041_" from reading as "A".
        {"string holding an escape", T::String, QStringLiteral("a_x0041_b_x12_"), "s|a_x005F_x0041_b_x12_|General"},
        // The library's "_x0001_" for the control character would end the
        // text's own "_xABCD" as an escape.
        {"string holding an escape before a control character", T::String, QStringLiteral("_xABCD\x01"),
         "s|_x005F_xABCD_x0001_|General"},
        // A NUL would end the text the library takes: the rest was lost.
        {"string holding a NUL", T::String, QString::fromUtf16(u"a\0b", 3), "s|a_x0000_b|General"},
        // XML has no U+FFFF: the sheet could not be read at all.
        {"string holding U+FFFF", T::WideString, QString::fromUtf16(u"a\uFFFFb"), "s|a_xFFFF_b|General"},
        {"string holding an escape before U+FFFF", T::WideString, QString::fromUtf16(u"_x0041\uFFFF"),
         "s|_x005F_x0041_xFFFF_|General"},
        {"string like a formula", T::String, QStringLiteral("=1+2"), "s|=1+2|General"},
        {"memo of 40000 characters: cut", T::Memo, longText, "s|" + longText.left(32767) + "|General"},
        {"guid", T::Guid, QStringLiteral("{A1}"), "s|{A1}|General"},
        {"blob as hexadecimal", T::Blob, QByteArray("\x00\xFFz", 3), "s|00FF7A|General"},
        {"varbytes empty: no cell", T::VarBytes, QByteArray(""), "-"},
    };
}

// A cell arrives as an array of type, text, number format and a bold flag, or as null where the
// sheet has none. The flag is left out here; layout() looks at it.
QString cellText(const QJsonValue& cell)
{
    if (cell.isNull())
        return QStringLiteral("-");
    const QJsonArray a = cell.toArray();
    return a.at(0).toString() + QLatin1Char('|') + a.at(1).toString() + QLatin1Char('|') + a.at(2).toString();
}

// One int column, counting from 1, in blocks of 4096 rows.
class CountingSource final : public RowSource {
public:
    explicit CountingSource(qint64 rows) : m_rows(rows) {}
    // Hands out the same block again with new rows, so the caller must be done with one block
    // before it asks for the next. Null means the end. With 1,048,577 rows there are 256 full
    // blocks, then one holding a single row.
    const RowBlock* nextBlock() override
    {
        if (m_next > m_rows)
            return nullptr;
        m_block.reset(1);
        for (int i = 0; i < 4096 && m_next <= m_rows; ++i)
            m_block.appendInt(m_next++);
        return &m_block;
    }

private:
    qint64 m_rows;
    // Both the next value and the position: once it passes m_rows, everything has been handed out.
    qint64 m_next = 1;
    RowBlock m_block;
};

} // namespace

class tst_XlsxWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cellValue_data();
    void cellValue();
    void layout();
    void noRows();
    void cutTextIsAnnounced();
    void escapedTextIsCutToo();
    void rollover();
    void sheetName_data();
    void sheetName();
    void workbookOfResults();
    void resultRollsOverUnderItsName();

private:
    QTemporaryDir m_dir;
    QJsonArray m_cells; // the one data row of the cases' workbook
    // What the writer reported while writing the cases' workbook.
    QStringList m_notices;
};

void tst_XlsxWriter::initTestCase()
{
    // A skip in initTestCase() skips all the test functions of the class, also those that need no
    // Python.
    if (pythonExe().isEmpty())
        QSKIP("python3 with openpyxl is needed to read the files back");

    // Every case a column of one workbook: one read-back for them all.
    QList<ColumnInfo> columns;
    QVariantList row;
    // Column and value are added in the same step, so the index of a case finds both.
    for (const CellCase& c : cellCases()) {
        columns << MemoryDatabase::col(QString::fromUtf8(c.name), c.type, c.size, c.scale);
        row << c.value;
    }
    const QString path = m_dir.filePath(QStringLiteral("cases.xlsx"));
    m_notices = writeRows(std::make_unique<XlsxWriter>(path, QString()), columns, {row}).notices;
    const QJsonObject book = readXlsx(path);
    // An empty object means that nothing was read back; stopping here keeps the cases from failing
    // one by one for the same reason.
    QVERIFY(!book.isEmpty());
    const QJsonArray rows = book[QStringLiteral("sheets")].toArray().at(0)[QStringLiteral("rows")].toArray();
    // The header and the one row of values.
    QCOMPARE(rows.size(), 2);
    m_cells = rows.at(1).toArray();
}

void tst_XlsxWriter::cellValue_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    const QList<CellCase> cases = cellCases();
    // Just the index and the expected text go into the table; the value itself is already in the
    // file.
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases.at(i).name) << i << cases.at(i).expected;
}

void tst_XlsxWriter::cellValue()
{
    QFETCH(int, column);
    QFETCH(QString, expected);
    // An index past the end gives an undefined value, not null. cellText() makes "||" of that,
    // which matches no case, so a missing column cannot pass as "no cell".
    QCOMPARE(cellText(m_cells.at(column)), expected);
}

// Header of names, bold, frozen, filtered; widths by type; the statement
// in the comments; the old file replaced, nothing else left in the folder.
void tst_XlsxWriter::layout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("emp.xlsx"));
    // The old content is no workbook at all, so the read-back below succeeds only if the file was
    // really replaced.
    writeFile(path, "old");
    const QList<ColumnInfo> columns{MemoryDatabase::col(QStringLiteral("n"), T::SmallInt),
                                    MemoryDatabase::col(QStringLiteral("姓名"), T::WideString, 10),
                                    MemoryDatabase::col(QStringLiteral("at"), T::DateTime),
                                    MemoryDatabase::col(QStringLiteral("big"), T::LargeInt)};
    const QString sql = QStringLiteral("SELECT *\r\nFROM emp -- 員工");
    // The third column is NULL in both rows, so its width has to come from the type and not from
    // the data.
    const auto result = writeRows(std::make_unique<XlsxWriter>(path, sql), columns,
                                  {{1, QStringLiteral("陳大文"), QVariant(), 5}, {2, QVariant(), QVariant(), 6}});
    QCOMPARE(result.rows, qint64(2));
    QVERIFY(result.notices.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("emp.xlsx")});

    const QJsonObject book = readXlsx(path);
    // The CR LF of the statement comes back as a single LF.
    QCOMPARE(book[QStringLiteral("comments")].toString(), QStringLiteral("SELECT *\nFROM emp -- 員工"));
    const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
    QCOMPARE(sheets.size(), 1);
    const QJsonObject sheet = sheets.at(0).toObject();
    QCOMPARE(sheet[QStringLiteral("title")].toString(), QStringLiteral("Sheet1"));
    // The pane is frozen at the first cell that still scrolls: A2 keeps row 1 in place.
    QCOMPARE(sheet[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
    // Four columns, and the header plus two rows of data.
    QCOMPARE(sheet[QStringLiteral("filter")].toString(), QStringLiteral("A1:D3"));
    const QJsonArray rows = sheet[QStringLiteral("rows")].toArray();
    QCOMPARE(rows.size(), 3);
    const QStringList names{QStringLiteral("n"), QStringLiteral("姓名"), QStringLiteral("at"), QStringLiteral("big")};
    for (int c = 0; c < 4; ++c) {
        const QJsonArray h = rows.at(0).toArray().at(c).toArray();
        QCOMPARE(h.at(1).toString(), names.at(c));
        QVERIFY2(h.at(3).toBool(), "header not bold");
        // A cell that does not exist has no font to check, so null passes; the others must not be
        // bold.
        QVERIFY(!rows.at(1).toArray().at(c).isNull() ? !rows.at(1).toArray().at(c).toArray().at(3).toBool() : true);
    }
    QVERIFY(rows.at(1).toArray().at(2).isNull());
    // A date-time column fits its widest value, a small integer less.
    const QJsonArray widths = sheet[QStringLiteral("widths")].toArray();
    QVERIFY(widths.at(0).toDouble() < widths.at(3).toDouble());
    // "2024-02-29 13:05:09" has 19 characters.
    QVERIFY(widths.at(2).toDouble() >= 19);
    // The longest 64-bit integer, -9223372036854775808, has 20 characters with its sign. The
    // values 5 and 6 in the column do not narrow it.
    QVERIFY(widths.at(3).toDouble() >= 20);
}

// An empty result still gives a readable workbook with its header.
void tst_XlsxWriter::noRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.xlsx"));
    const auto result = writeRows(std::make_unique<XlsxWriter>(path, QString()),
                                  {MemoryDatabase::col(QStringLiteral("a"), T::Integer)}, {});
    QCOMPARE(result.rows, qint64(0));
    const QJsonObject sheet = readXlsx(path)[QStringLiteral("sheets")].toArray().at(0).toObject();
    QCOMPARE(sheet[QStringLiteral("rows")].toArray().size(), 1);
    // A filter over the header alone is the single cell A1, not a range.
    QCOMPARE(sheet[QStringLiteral("filter")].toString(), QStringLiteral("A1"));
}

// Works on the notices kept by initTestCase(), not on a file of its own.
void tst_XlsxWriter::cutTextIsAnnounced()
{
    QCOMPARE(m_notices.size(), 1);
    // The memo and nothing else was cut; it is the case's column.
    int memo = -1;
    const QList<CellCase> cases = cellCases();
    for (int i = 0; i < cases.size(); ++i) {
        // The notice counts columns from 1, the list from 0. Its row number counts data rows, so
        // the first row under the header is row 1.
        if (cases.at(i).type == T::Memo)
            memo = i + 1;
    }
    QCOMPARE(m_notices.front(),
             QStringLiteral("有 1 個欄位值超過 32767 個字元，已截斷（第一個在第 1 列第 %1 欄）。").arg(memo));
}

// A text within the limit that the escapes make longer is cut, not
// refused.
void tst_XlsxWriter::escapedTextIsCutToo()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("esc.xlsx"));
    // The text "_x0041_" has 7 characters and 32767 / 7 is 4681 without remainder, so the value is
    // exactly as long as a cell allows. Escaping makes 13 characters of each 7, 60853 in all, and
    // the limit has to be applied after that.
    const QString text = QStringLiteral("_x0041_").repeated(XlsxWriter::CellCharacters / 7);
    const auto result = writeRows(std::make_unique<XlsxWriter>(path, QString()),
                                  {MemoryDatabase::col(QStringLiteral("m"), T::Memo)}, {{text}});
    QCOMPARE(result.notices.size(), 1);
    // First sheet, first row under the header, first column.
    const QJsonArray cell = readXlsx(path)[QStringLiteral("sheets")][0][QStringLiteral("rows")][1][0].toArray();
    // openpyxl leaves these escapes as they are, so this is the length of the text in the file.
    QCOMPARE(cell.at(1).toString().size(), XlsxWriter::CellCharacters);
    QVERIFY(cell.at(1).toString().startsWith(QStringLiteral("_x005F_x0041__x005F_x0041_")));
}

// Past 1,048,576 rows, header included, a second sheet with the header
// again takes the rest.
void tst_XlsxWriter::rollover()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    // The header takes one of the 1,048,576 rows of a sheet, which leaves 1,048,575 for data. Of
    // these 1,048,577 values the last two go to the second sheet.
    constexpr qint64 rows = XlsxWriter::SheetRows + 1; // one past the first sheet's 1,048,575
    CountingSource source(rows);
    // The loop wants a flag to watch; this one stays false, so the run goes to its end.
    const std::atomic<bool> cancel{false};
    const auto result = ExportRowLoop::run({MemoryDatabase::col(QStringLiteral("N"), T::Integer)}, source,
                                           std::make_unique<XlsxWriter>(path, QString()), cancel);
    QCOMPARE(result.rows, rows);
    QCOMPARE(result.notices, QStringList{QStringLiteral("結果超過一個工作表的 1048576 列，共寫成 2 個工作表。")});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.xlsx")});

    const QJsonArray sheets = readXlsx(path, 2)[QStringLiteral("sheets")].toArray();
    QCOMPARE(sheets.size(), 2);
    const QJsonObject first = sheets.at(0).toObject();
    const QJsonObject second = sheets.at(1).toObject();
    // The header counts here, so a full sheet reports exactly the limit.
    QCOMPARE(first[QStringLiteral("max_row")].toInt(), XlsxWriter::SheetRows);
    QCOMPARE(second[QStringLiteral("title")].toString(), QStringLiteral("Sheet2"));
    // The header again, then the values 1048576 and 1048577.
    QCOMPARE(second[QStringLiteral("max_row")].toInt(), 3);
    const QJsonArray top = second[QStringLiteral("rows")].toArray();
    QCOMPARE(cellText(top.at(0).toArray().at(0)), QStringLiteral("s|N|General"));
    // The first value that did not fit: none is lost or repeated at the change of sheets.
    QCOMPARE(cellText(top.at(1).toArray().at(0)), QStringLiteral("n|1048576|General"));
}

// Names asked for one after another, each with the name given.
void tst_XlsxWriter::sheetName_data()
{
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QStringList>("given");
    const QString long40 = QStringLiteral("遲").repeated(40);
    QTest::newRow("as asked") << QStringList{"遲到名單", "結果2"} << QStringList{"遲到名單", "結果2"};
    // Every refused character becomes one underscore, so the length stays the same.
    QTest::newRow("characters Excel refuses")
        << QStringList{"a[b]c:d*e?f/g\\h", "tab\there"} << QStringList{"a_b_c_d_e_f_g_h", "tab_here"};
    // An apostrophe is replaced at the start and the end of a name but stays inside it.
    QTest::newRow("apostrophes at the ends") << QStringList{"'x'", "it's"} << QStringList{"_x_", "it's"};
    QTest::newRow("cut to 31 units") << QStringList{long40} << QStringList{long40.left(31)};
    // 30 units and a pair: the pair does not fit whole.
    QTest::newRow("a surrogate pair is not split") << QStringList{QString(30, QLatin1Char('a')) + QStringLiteral("😀b")}
                                                   << QStringList{QString(30, QLatin1Char('a'))};
    // Names are compared without regard to case, while the given name keeps the case asked for.
    // The third finds both the plain name and number 2 taken.
    QTest::newRow("the same name again, in another case")
        << QStringList{"Late", "late", "LATE"} << QStringList{"Late", "late (2)", "LATE (3)"};
    // The second "x" would become "x (2)", but that was given out first, so the count goes on to
    // 3.
    QTest::newRow("a number that is taken is passed over")
        << QStringList{"x (2)", "x", "x"} << QStringList{"x (2)", "x", "x (3)"};
    // The number counts towards the 31 units: 27 of the name and 4 for " (2)".
    QTest::newRow("a long name cut to fit its number")
        << QStringList{long40, long40} << QStringList{long40.left(31), long40.left(27) + " (2)"};
    // Excel reserves this name, so it gets a number even as the first name asked for.
    QTest::newRow("History is Excel's") << QStringList{"history"} << QStringList{"history (2)"};
}

void tst_XlsxWriter::sheetName()
{
    QFETCH(QStringList, wanted);
    QFETCH(QStringList, given);
    // One object for the whole list, because it has to remember the names it gave; a new one for
    // each table row keeps the cases apart.
    XlsxSheetNames names;
    QStringList found;
    for (const QString& w : wanted)
        found << names.take(w);
    QCOMPARE(found, given);
}

// Three results in one workbook, each a sheet of its own name in order,
// then the sheet "SQL": a statement a row, then the database.
void tst_XlsxWriter::workbookOfResults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    // The book stands outside the result writers and must outlive them: they add sheets to it, and
    // it alone is committed at the end.
    XlsxWriter book(path, QStringLiteral("script"), XlsxWriter::Sheets::ResultsAndSql);
    const QList<ColumnInfo> columns{MemoryDatabase::col(QStringLiteral("n"), T::Integer)};
    // "sql" is the writer's own: the result gets "sql (2)". The XML's and
    // the references' quotes in the second.
    const QStringList wanted{QStringLiteral("遲到名單"), QStringLiteral("A&B \"x\" <y>'s"), QStringLiteral("sql")};
    std::vector<XlsxWriter::StatementRecord> records;
    for (int i = 0; i < wanted.size(); ++i) {
        QList<QVariantList> rows;
        // Result i gets i + 1 rows, so a mix-up of sheets would show in the counts.
        for (int r = 0; r <= i; ++r)
            rows << QVariantList{r + 1};
        const auto result = writeRows(std::make_unique<XlsxResultWriter>(book, wanted.at(i)), columns, rows);
        QCOMPARE(result.rows, qint64(i + 1));
        // resultSheet() is asked right after the run, while it still names this result's sheet. It
        // gives the name really used, "sql (2)" for the third. The seconds are multiples of 0.25,
        // which a double holds exactly, so their text is certain.
        records.push_back({i + 1, book.resultSheet(), QStringLiteral("select %1").arg(i + 1), QString(), result.rows,
                           0.25 * (i + 1)});
    }
    QVERIFY(!QFile::exists(path)); // nothing until the workbook is done
    // A fixed time, so that the last row of the sheet can be compared as text.
    const QDateTime when(QDate(2026, 12, 31), QTime(17, 30, 5));
    book.addSqlSheet(records,
                     {QStringLiteral("PostgreSQL"), QStringLiteral("db,5432"), QStringLiteral("qova"),
                      QStringLiteral("qtool"), when});
    // The SQL sheet has to be added before this point: prepare() comes after all the content, and
    // commit() last puts the file in its place.
    book.prepare(ExportRun::noStop());
    book.commit();

    const QJsonArray sheets = readXlsx(path)[QStringLiteral("sheets")].toArray();
    QStringList titles;
    for (const QJsonValue& sheet : sheets)
        titles << sheet[QStringLiteral("title")].toString();
    QCOMPARE(titles, (QStringList{"遲到名單", "A&B \"x\" <y>'s", "sql (2)", "SQL"}));
    // The second result has two rows, plus the header.
    QCOMPARE(sheets.at(1)[QStringLiteral("filter")].toString(), QStringLiteral("A1:A3"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sheets.at(i)[QStringLiteral("rows")].toArray().size(), i + 2);
    const QJsonArray sql = sheets.at(3)[QStringLiteral("rows")].toArray();
    // Joins the texts of a row and drops empty cells at its end, so rows of different lengths
    // compare simply. Empty cells in the middle stay: a statement without parameters shows as
    // "||".
    const auto row = [&sql](int r) {
        QStringList cells;
        for (const QJsonValue& c : sql.at(r).toArray())
            cells << (c.isNull() ? QString() : c.toArray().at(1).toString());
        while (!cells.isEmpty() && cells.back().isEmpty())
            cells.removeLast();
        return cells.join(QLatin1Char('|'));
    };
    QCOMPARE(row(0), QStringLiteral("語句|工作表|SQL|參數|列數|執行秒數"));
    QCOMPARE(row(1), QStringLiteral("1|遲到名單|select 1||1|0.25"));
    QCOMPARE(row(3), QStringLiteral("3|sql (2)|select 3||3|0.75"));
    // A blank row parts the statements from the database. Its four fields fill rows 5 to 8, and
    // the time follows in row 9.
    QCOMPARE(row(4), QString());
    QCOMPARE(row(5), QStringLiteral("驅動程式|PostgreSQL"));
    QCOMPARE(row(8), QStringLiteral("登入|qtool"));
    QCOMPARE(row(9), QStringLiteral("導出時間|2026-12-31T17:30:05"));
}

// A result past a sheet's rows goes on in "NAME (2)"; the next result
// keeps its own name.
void tst_XlsxWriter::resultRollsOverUnderItsName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    XlsxWriter book(path, QString());
    const QList<ColumnInfo> columns{MemoryDatabase::col(QStringLiteral("N"), T::Integer)};
    // As many data rows as a sheet has rows: with the header that is one too many, so a single row
    // goes on to the second sheet.
    CountingSource big(XlsxWriter::SheetRows);
    const auto first
        = ExportRowLoop::run(columns, big, std::make_unique<XlsxResultWriter>(book, "遲到名單"), ExportRun::noStop());
    QCOMPARE(first.notices, QStringList{QStringLiteral("結果超過一個工作表的 1048576 列，共寫成 2 個工作表。")});
    CountingSource small(1);
    const auto second
        = ExportRowLoop::run(columns, small, std::make_unique<XlsxResultWriter>(book, "結果2"), ExportRun::noStop());
    // The notice belongs to the result that rolled over and must not come up again for the next
    // one in the same book.
    QVERIFY(second.notices.isEmpty());
    book.prepare(ExportRun::noStop());
    book.commit();
    QStringList titles;
    for (const QJsonValue& sheet : readXlsx(path, 1)[QStringLiteral("sheets")].toArray())
        titles << sheet[QStringLiteral("title")].toString();
    // The continuation stands right behind its first sheet, before the next result. A book made
    // without the extra argument has no SQL sheet.
    QCOMPARE(titles, (QStringList{"遲到名單", "遲到名單 (2)", "結果2"}));
}

QTEST_GUILESS_MAIN(tst_XlsxWriter)
#include "tst_xlsxwriter.moc"

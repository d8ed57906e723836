/*
 * Checks the xls export byte for byte. The file is a chain of records, each with a 16-bit type and
 * a 16-bit length: an opening record, the extent, the header cells with the field names in row 0,
 * the data cells from row 1 and an end record. The builders below put the same chain together for
 * the expected side. Unlike the txt tests, these pass no statement to exportQuery(), which works
 * on the result already open in the fixture's query.
 */
#include "support/ExportTestKit.h"

#include "common/AppError.h"
#include "export/WorksheetWriter.h"

#include <QtTest>

#include <limits>

using namespace ExportTestKit;
using T = FieldType;

namespace {

// fromHex() skips characters that are not hex digits, so the bytes can be written with spaces
// between them.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Record builders for whole-file expectations; the records themselves are
// checked against literal bytes in tst_XLSWriter.
QByteArray word(quint16 v)
{
    // Low byte first: 0x1234 becomes 34 12.
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(b, 2);
}
// The start shared by the cell records. len counts what follows the type and length words, so the
// row, the column and the three zero bytes already take 7 of it.
QByteArray head(quint16 type, quint16 len, quint16 r, quint16 c)
{
    return word(type) + word(len) + word(r) + word(c) + QByteArray(3, '\0');
}
// Length 8 is those 7 bytes plus the count byte, so "AB" gives 8 + 2 = 10. The count is a single
// byte, which limits a text cell to 255 bytes.
QByteArray textRec(quint16 r, quint16 c, const QByteArray& bytes)
{
    return head(4, quint16(8 + bytes.size()), r, c) + char(bytes.size()) + bytes;
}
// Length 9 is the 7 shared bytes plus a 16-bit value. The value has no sign, so this record covers
// 0 to 65535.
QByteArray intRec(quint16 r, quint16 c, quint16 v)
{
    return head(2, 9, r, c) + word(v);
}
const QByteArray kBegin = hex("09 08 06 00 00 00 10 00 00 00");
// Length 8 covers six fixed bytes and the column word; only the column word differs between
// exports.
QByteArray extent(quint16 cols)
{
    return hex("00 00 08 00 00 00 FF FF 00 00") + word(cols);
}
const QByteArray kEnd = hex("0A 00 00 00");

QList<ColumnInfo> intColumns(int n)
{
    QList<ColumnInfo> cols;
    for (int i = 0; i < n; ++i)
        cols << MemoryDatabase::col(QStringLiteral("C%1").arg(i), T::Integer);
    return cols;
}

} // namespace

class tst_XLSExport : public QObject {
    Q_OBJECT
private slots:
    void fieldCell_data();
    void fieldCell();
    void wholeFile_data();
    void wholeFile();
    void extentColumns_data();
    void extentColumns();
    void rowLimit_data();
    void rowLimit();
    void closedQuery();
    void cannotCreate();
    void failureKeepsOldFile_data();
    void failureKeepsOldFile();
    void replacedCharactersAreCounted();
};

// One cell per case, at row 1, column 0, after the header cell "F".
void tst_XLSExport::fieldCell_data()
{
    // Stored as an int and cast back to the field type in fieldCell().
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("record");

    // bytes holds the data cell's record alone; fieldCell() adds the records around it.
    auto row = [](const char* name, T type, const QVariant& v, const char* bytes) {
        QTest::newRow(name) << int(type) << v << hex(bytes);
    };
    // Read as type 2, length 9, row 1, column 0, three zero bytes and the value 7, low byte first.
    row("smallint 7: integer cell", T::SmallInt, 7, "02 00 09 00 01 00 00 00 00 00 00 07 00");
    // The largest value an integer cell can hold; 65536 below needs a number cell.
    row("integer 65535: integer cell", T::Integer, 65535, "02 00 09 00 01 00 00 00 00 00 00 FF FF");
    row("integer NULL: empty text", T::Integer, QVariant(), "04 00 08 00 01 00 00 00 00 00 00 00");
    // A negative value does not fit the unsigned 16-bit cell, so it becomes type 3 with an
    // eight-byte double, length 7 + 8 = 15.
    row("integer -1: number cell", T::Integer, -1, "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 F0 BF");
    row("integer 70000: number cell", T::Integer, 70000, "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 17 F1 40");
    row("integer 65536: number cell", T::Integer, 65536, "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 F0 40");
    row("float 1.5", T::Float, 1.5, "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 F8 3F");
    row("float NULL: empty text", T::Float, QVariant(), "04 00 08 00 01 00 00 00 00 00 00 00");
    row("largeint NULL: empty text", T::LargeInt, QVariant(), "04 00 08 00 01 00 00 00 00 00 00 00");
    // A decimal arrives as text and is turned into a number, so the trailing zero is lost: the
    // double is 12.5.
    row("bcd 12.50", T::Bcd, QStringLiteral("12.50"), "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 29 40");
    row("largeint 5000000000: number cell", T::LargeInt, qint64(5000000000),
        "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 20 5F A0 F2 41");
    row("fmtbcd 0.25: number cell", T::FmtBcd, QStringLiteral("0.25"),
        "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 D0 3F");
    // A number cell only where the double holds the value; else the exact
    // digits, as the text export writes them.
    row("largeint 2^53: number cell", T::LargeInt, qint64(9007199254740992),
        "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 40 43");
    row("largeint -2^53: number cell", T::LargeInt, qint64(-9007199254740992),
        "03 00 0F 00 01 00 00 00 00 00 00 00 00 00 00 00 00 40 C3");
    // Above 2^53 a double no longer holds every whole number, and 2^53 + 1 would turn into 2^53.
    // The 16 digits go out as text instead, length 8 + 16 = 24, or 18 in hex.
    row("largeint 2^53+1: exact text", T::LargeInt, qint64(9007199254740993),
        "04 00 18 00 01 00 00 00 00 00 00 10 39 30 30 37 31 39 39 32 35 34 37 34 30 39 39 33");
    row("largeint -2^53-1: exact text", T::LargeInt, qint64(-9007199254740993),
        "04 00 19 00 01 00 00 00 00 00 00 11 2D 39 30 30 37 31 39 39 32 35 34 37 34 30 39 39 33");
    row("largeint 2^63-1: exact text", T::LargeInt, std::numeric_limits<qint64>::max(),
        "04 00 1B 00 01 00 00 00 00 00 00 13 39 32 32 33 33 37 32 30 33 36 38 35 34 37 37 35 38 30 37");
    row("largeint -2^63: exact text", T::LargeInt, std::numeric_limits<qint64>::min(),
        "04 00 1C 00 01 00 00 00 00 00 00 14 2D 39 32 32 33 33 37 32 30 33 36 38 35 34 37 37 35 38 30 38");
    // The value decides, not the column type: an Integer column holding a value this large also
    // gets exact text.
    row("64-bit value in an integer column: exact text", T::Integer, qint64(9007199254740993),
        "04 00 18 00 01 00 00 00 00 00 00 10 39 30 30 37 31 39 39 32 35 34 37 34 30 39 39 33");
    row("fmtbcd 12345678901234.567891: exact text", T::FmtBcd, QStringLiteral("12345678901234.567891"),
        "04 00 1D 00 01 00 00 00 00 00 00 15 31 32 33 34 35 36 37 38 39 30 31 32 33 34 2E 35 36 37 38 39 31");
    // The exact text drops zeros at the end of the fraction, so only the 16 digits before the
    // point are written.
    row("fmtbcd 9007199254740993.00: exact text", T::FmtBcd, QStringLiteral("9007199254740993.00"),
        "04 00 18 00 01 00 00 00 00 00 00 10 39 30 30 37 31 39 39 32 35 34 37 34 30 39 39 33");
    // 0.1 has no exact binary form but still becomes a number cell, so the rule cannot be strict
    // binary equality. Compare 12345678901234.567891 above, whose 20 digits are more than a double
    // can give back.
    row("fmtbcd 0.1: number cell", T::FmtBcd, QStringLiteral("0.1"),
        "03 00 0F 00 01 00 00 00 00 00 00 9A 99 99 99 99 99 B9 3F");
    row("fmtbcd 1.10: number cell 1.1", T::FmtBcd, QStringLiteral("1.10"),
        "03 00 0F 00 01 00 00 00 00 00 00 9A 99 99 99 99 99 F1 3F");
    // 18 significant digits are too many for a double, so this one stays text although a shorter
    // Bcd value gives a number cell.
    row("bcd 12345678901234.5678: exact text", T::Bcd, QStringLiteral("12345678901234.5678"),
        "04 00 1B 00 01 00 00 00 00 00 00 13 31 32 33 34 35 36 37 38 39 30 31 32 33 34 2E 35 36 37 38");
    row("string AB", T::String, QStringLiteral("AB"), "04 00 0A 00 01 00 00 00 00 00 00 02 41 42");
    row("string NULL: empty text", T::String, QVariant(), "04 00 08 00 01 00 00 00 00 00 00 00");
    // The count is in CP950 bytes, not characters: one Chinese character gives 2.
    row("string in Chinese", T::String, QStringLiteral("陳"), "04 00 0A 00 01 00 00 00 00 00 00 02 B3 AF");
    row("widestring AB", T::WideString, QStringLiteral("AB"), "04 00 0A 00 01 00 00 00 00 00 00 02 41 42");
    // A long text has no cell here, whatever its length.
    row("memo: empty text cell", T::Memo, QStringLiteral("m:1"), "04 00 08 00 01 00 00 00 00 00 00 00");
    row("guid: text cell", T::Guid, QStringLiteral("{A1}"), "04 00 0C 00 01 00 00 00 00 00 00 04 7B 41 31 7D");
    row("boolean true", T::Boolean, true, "04 00 0C 00 01 00 00 00 00 00 00 04 54 72 75 65");
    // Binary data is left out without an error, but the cell is still written.
    row("blob: empty text", T::Blob, QByteArray("xyz"), "04 00 08 00 01 00 00 00 00 00 00 00");
    row("varbytes: empty text", T::VarBytes, QByteArray("xyz"), "04 00 08 00 01 00 00 00 00 00 00 00");
    row("unknown: empty text", T::Unknown, QStringLiteral("?"), "04 00 08 00 01 00 00 00 00 00 00 00");
}

void tst_XLSExport::fieldCell()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, record);
    MemoryFixture fx;
    fx.open(QStringLiteral("select f from t"), {MemoryDatabase::col(QStringLiteral("F"), T(type))}, {{value}});
    RecordingProgress progress;
    QCOMPARE(exportQuery(u"xls", fx.query, fx.path(QStringLiteral("a.xls")), progress).leftOut, qint64(0));
    // The extent is 100 even for a single column; extentColumns() checks where it begins to grow.
    const QByteArray expected = kBegin + extent(100) + textRec(0, 0, "F") + record + kEnd;
    // Compared as spaced hex so that a failed check prints readable bytes.
    QCOMPARE(readFile(fx.path(QStringLiteral("a.xls"))).toHex(' '), expected.toHex(' '));
}

void tst_XLSExport::wholeFile_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::newRow("no rows") << 0;
    QTest::newRow("two rows") << 2;
}

// Header of field names, then the rows from the first, whatever row the
// cursor stood on; progress and grid detaching as the export goes.
void tst_XLSExport::wholeFile()
{
    QFETCH(int, rowCount);
    MemoryFixture fx;
    // Cut from one list, so both cases have the same columns and the empty one still gets its
    // header row.
    const QList<QVariantList> rows = QList<QVariantList>{
        {QStringLiteral("A001"), QStringLiteral("陳大文"), 3},
        {QStringLiteral("A002"), QVariant(),
         4}}.mid(0, rowCount);
    fx.open(QStringLiteral("select * from emp"),
            {MemoryDatabase::col(QStringLiteral("WorkNo"), T::String),
             MemoryDatabase::col(QStringLiteral("name"), T::String),
             MemoryDatabase::col(QStringLiteral("n"), T::SmallInt)},
            rows);
    // Moves the cursor off the first record; an export that started from the current row would
    // lose A001.
    if (rowCount > 1)
        fx.query.seek(1);

    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("emp.xls"));
    QCOMPARE(exportQuery(u"xls", fx.query, file, progress).leftOut, qint64(0));

    QByteArray expected = kBegin + extent(100) + textRec(0, 0, "WorkNo") + textRec(0, 1, "name") + textRec(0, 2, "n");
    if (rowCount > 0)
        expected += textRec(1, 0, "A001") + textRec(1, 1, "\xB3\xAF\xA4\x6A\xA4\xE5") + intRec(1, 2, 3);
    // The NULL name still gets its cell, a text of length 0.
    if (rowCount > 1)
        expected += textRec(2, 0, "A002") + textRec(2, 1, "") + intRec(2, 2, 4);
    expected += kEnd;
    QCOMPARE(readFile(file).toHex(' '), expected.toHex(' '));

    // The range is set once, and also for an empty result, where it is 0 to 0.
    QCOMPARE(progress.ranges, (QList<QPair<int, int>>{{0, rowCount}}));
    QCOMPARE(progress.steps, rowCount);
    QVERIFY(fx.query.isActive());
    QVERIFY(fx.query.eof());
    QCOMPARE(fx.files(), QStringList{QStringLiteral("emp.xls")});
}

void tst_XLSExport::extentColumns_data()
{
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("maxCols");
    // Up to 100 fields the extent stays at 100; beyond that it is the number of fields plus one,
    // so 101 gives 102.
    QTest::newRow("1 field") << 1 << 100;
    QTest::newRow("100 fields") << 100 << 100;
    QTest::newRow("101 fields") << 101 << 102;
    QTest::newRow("120 fields") << 120 << 121;
}

void tst_XLSExport::extentColumns()
{
    QFETCH(int, fields);
    QFETCH(int, maxCols);
    MemoryFixture fx;
    QVariantList row;
    // Each value equals its column index, so the last cell shows by its value that no column was
    // dropped or moved.
    for (int i = 0; i < fields; ++i)
        row << i;
    fx.open(QStringLiteral("select wide"), intColumns(fields), {row});
    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("wide.xls"));
    exportQuery(u"xls", fx.query, file, progress);
    const QByteArray bytes = readFile(file);
    // The opening record takes 10 bytes, so the 12-byte extent begins at offset 10.
    QCOMPARE(bytes.mid(10, 12).toHex(' '), extent(quint16(maxCols)).toHex(' '));
    // The last cell of the data row is the last field.
    QCOMPARE(bytes.right(4 + 13).toHex(' '), (intRec(1, quint16(fields - 1), quint16(fields - 1)) + kEnd).toHex(' '));
}

void tst_XLSExport::rowLimit_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<qint64>("leftOut");
    // Row numbers are 16-bit, 0 to 65535, and row 0 holds the header. That leaves room for 65535
    // records.
    QTest::newRow("65535 rows, nothing left out") << 65535 << qint64(0);
    // 65538 - 65535 = 3 records do not fit. The export then reports their number and does not
    // fail.
    QTest::newRow("65538 rows") << 65538 << qint64(3);
}

void tst_XLSExport::rowLimit()
{
    QFETCH(int, rowCount);
    QFETCH(qint64, leftOut);
    MemoryFixture fx;
    QList<QVariantList> rows;
    rows.reserve(rowCount);
    // The values stay below 60000, so each one fits an integer cell of 13 bytes and the file size
    // can be worked out.
    for (int i = 0; i < rowCount; ++i)
        rows.append(QVariantList{i % 60000});
    fx.open(QStringLiteral("select many"), intColumns(1), rows);
    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("many.xls"));
    QCOMPARE(exportQuery(u"xls", fx.query, file, progress).leftOut, leftOut);
    // Steps count the records written, so the three left out add none.
    QCOMPARE(progress.steps, 65535);
    const QByteArray bytes = readFile(file);
    // Opening record 10, extent 12, header cell "C0" 14, then 13 for each record and 4 for the
    // end.
    QCOMPARE(bytes.size(), qsizetype(10 + 12 + 14 + 65535 * 13 + 4));
    // The last record written has index 65534 and value 65534 - 60000 = 5534. It stands in sheet
    // row 65535 because of the header.
    QCOMPARE(bytes.right(13 + 4).toHex(' '), (intRec(65535, 0, 65534 % 60000) + kEnd).toHex(' '));
    if (leftOut > 0)
        QCOMPARE(fx.query.recNo(), 65535); // on the first row not written
}

void tst_XLSExport::closedQuery()
{
    // The fixture's query is never opened here.
    MemoryFixture fx;
    const QString file = fx.path(QStringLiteral("closed.xls"));
    writeFile(file, "old");
    RecordingProgress progress;
    try {
        exportQuery(u"xls", fx.query, file, progress);
        QFAIL("no error");
    } catch (const EngineError& e) {
        QCOMPARE(e.message(), QStringLiteral("MainData: Cannot perform this operation on a closed dataset"));
    }
    QCOMPARE(readFile(file), QByteArray("old"));
    QCOMPARE(fx.files(), QStringList{QStringLiteral("closed.xls")});
    // The query is checked before the progress is set up, so a bar is not started for an export
    // that cannot run.
    QVERIFY(progress.ranges.isEmpty());
}

void tst_XLSExport::cannotCreate()
{
    MemoryFixture fx;
    fx.open(QStringLiteral("select 1"), intColumns(1), {{1}});
    // Steps past the only record, so the query is at its end before the export starts. An export
    // that went to the first record before opening the file would be caught by the last check.
    fx.query.seek(1);
    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("missing/out.xls"));
    try {
        exportQuery(u"xls", fx.query, file, progress);
        QFAIL("no error");
    } catch (const FileError& e) {
        // The message carries the full path, unlike the txt export's "Invalid filename" for a
        // missing folder.
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(file));
    }
    QVERIFY(progress.ranges.isEmpty());
    QVERIFY(fx.query.eof()); // cursor untouched
}

void tst_XLSExport::failureKeepsOldFile_data()
{
    QTest::addColumn<QVariant>("badValue");
    QTest::addColumn<QString>("error");
    // The second record: sheet row 2, under the names.
    QTest::newRow("text of 256 bytes") << QVariant(QString(256, QLatin1Char('x')))
                                       << QStringLiteral("Range check error (第 2 列第 1 欄)");
    // 150 characters would be within a limit of 255, but each takes two bytes in CP950. The limit
    // applies to the 300 bytes.
    QTest::newRow("text of 300 Chinese bytes")
        << QVariant(QString(150, QChar(0x9673))) << QStringLiteral("Range check error (第 2 列第 1 欄)");
}

// The old file stays as it was and no partial file is left behind; the grid
// is reattached.
void tst_XLSExport::failureKeepsOldFile()
{
    QFETCH(QVariant, badValue);
    QFETCH(QString, error);
    MemoryFixture fx;
    // The first record is good, so the export is already writing when the second one fails; the
    // third must not be reached.
    fx.open(QStringLiteral("select s from t"), {MemoryDatabase::col(QStringLiteral("s"), T::String)},
            {{QStringLiteral("fine")}, {badValue}, {QStringLiteral("never")}});
    const QString file = fx.path(QStringLiteral("keep.xls"));
    writeFile(file, "previous export");
    RecordingProgress progress;
    try {
        exportQuery(u"xls", fx.query, file, progress);
        QFAIL("no error");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), error);
    }
    QCOMPARE(readFile(file), QByteArray("previous export"));
    QCOMPARE(fx.files(), QStringList{QStringLiteral("keep.xls")});
    // Only the first record counts as a step; the failing one does not.
    QCOMPARE(progress.steps, 1);
}

// Sheet rows as written: 0 is the header. More places than are listed end
// the message with "等".
void tst_XLSExport::replacedCharactersAreCounted()
{
    MemoryFixture fx;
    // One character lacking in CP950 stands in a column name, three in record 1 and two in record
    // 3. That makes six characters in three cells, so header cells are counted as well.
    fx.open(QStringLiteral("select f from t"),
            {MemoryDatabase::col(QStringLiteral("姓名犇"), T::WideString),
             MemoryDatabase::col(QStringLiteral("n"), T::Integer)},
            {{QStringLiteral("綉綉綉"), 1}, {QStringLiteral("林"), 2}, {QStringLiteral("堃喆"), 3}});
    RecordingProgress progress;
    const ExportRowLoop::Result result = exportQuery(u"xls", fx.query, fx.path(QStringLiteral("a.xls")), progress);
    QCOMPARE(result.leftOut, qint64(0));
    // Each replaced character takes one byte, so the cell's length and count are those of a
    // three-byte text.
    QVERIFY(readFile(fx.path(QStringLiteral("a.xls"))).contains(textRec(1, 0, "???")));
    // 6 characters in 3 cells, told by the writer alone.
    QCOMPARE(result.notices,
             QStringList{QStringLiteral(
                 "有 6 個字元無法以 Big5 (CP950) 表示，已寫成「?」，共 3 個欄位值：標題列第 1 欄「犇」、"
                 "第 1 列第 1 欄「綉」、第 1 列第 1 欄「綉」、第 1 列第 1 欄「綉」、第 3 列第 1 欄「堃」等。")});
}

QTEST_GUILESS_MAIN(tst_XLSExport)
#include "tst_worksheetexport.moc"

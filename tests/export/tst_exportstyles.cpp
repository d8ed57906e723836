/*
 * Sends fixed rows of dates and names through the writers for CSV, colon text and workbook, then
 * checks the file and the notices that come out. Each test sets a target's style or encoding and
 * hands it to write(), which runs the writer and reads the file back. The text formats are
 * compared as bytes or as decoded text, the workbook cell by cell through openpyxl. The _data()
 * functions fill the tables that Qt Test feeds to the test of the same name, one row per run.
 */
#include "support/ExportTestKit.h"

#include "common/Cp950.h"
#include "engine/ValueText.h"
#include "export/ExportFormat.h"

#include <QJsonArray>
#include <QtTest>

using namespace ExportTestKit;
using T = FieldType;

// Dates with the year of the Republic of China and the colon text in
// Big5-HKSCS, through each format's writer as the export makes it.
class tst_ExportStyles : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the tests. The expected texts hold English month names, so
    // the locale must not depend on the machine.
    void initTestCase() { ValueText::setLocale(QLocale::c()); }
    void rocDatesAsText_data();
    void rocDatesAsText();
    void rocDatesInWorkbook();
    void hkscsColonText_data();
    void hkscsColonText();
};

namespace {

const QList<ColumnInfo> kDateColumns{MemoryDatabase::col(QStringLiteral("d"), T::Date),
                                     MemoryDatabase::col(QStringLiteral("dt"), T::DateTime),
                                     MemoryDatabase::col(QStringLiteral("n"), T::Integer)};
// A date and a date-time of 2026, the Republic's first day, the day before
// it, milliseconds, and NULLs.
const QList<QVariantList> kDateRows{
    {QDate(2026, 1, 2), QDateTime(QDate(2026, 1, 2), QTime(13, 5)), 1},
    {QDate(1912, 1, 1), QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 250)), 2},
    {QDate(1911, 12, 31), QDateTime(QDate(1900, 3, 1), QTime(8, 0)), 3},
    {QVariant(), QVariant(), 4},
};

struct Written {
    QByteArray bytes;
    QStringList notices;
};

// The format must be a name fromName() knows, and the folder of target.fileName must exist. The
// file is read only after writeRows() has returned.
Written write(const QString& format, const ExportFormat::Target& target, const QList<ColumnInfo>& columns,
              const QList<QVariantList>& rows)
{
    const auto result = writeRows(ExportFormat::fromName(format)->makeWriter(target), columns, rows);
    return {readFile(target.fileName), result.notices};
}

} // namespace

void tst_ExportStyles::rocDatesAsText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("style");
    QTest::addColumn<QByteArray>("expected");
    // The Republic's year is the Gregorian year less 1911: 2026 gives 115, and 1912 gives 1,
    // padded to 001. For 1911 it would be 0, so that date stays Gregorian. The literal is split
    // after the byte order mark because "d" is a hex digit and would otherwise be read as part of
    // \xBF.
    QTest::newRow("csv, roc") << "csv" << int(ExportFormat::DateStyle::Roc)
                              << QByteArray("\xEF\xBB\xBF"
                                            "d,dt,n\r\n"
                                            "115/01/02,115/01/02 13:05:00,1\r\n"
                                            "001/01/01,115/01/02 00:00:00.250,2\r\n"
                                            "1911/12/31,1900/03/01 08:00:00,3\r\n"
                                            ",,4\r\n");
    QTest::newRow("csv, default") << "csv" << int(ExportFormat::DateStyle::Default)
                                  << QByteArray("\xEF\xBB\xBF"
                                                "d,dt,n\r\n"
                                                "2026-01-02,2026-01-02T13:05:00,1\r\n"
                                                "1912-01-01,2026-01-02T00:00:00.250,2\r\n"
                                                "1911-12-31,1900-03-01T08:00:00,3\r\n"
                                                ",,4\r\n");
    // No byte order mark and no header line here, and the 250 milliseconds are dropped, unlike in
    // CSV. NULLs leave nothing between the colons.
    QTest::newRow("txt, roc") << "txt" << int(ExportFormat::DateStyle::Roc)
                              << QByteArray("115/01/02:115/01/02 13:05:00:1\r\n"
                                            "001/01/01:115/01/02 00:00:00:2\r\n"
                                            "1911/12/31:1900/03/01 08:00:00:3\r\n"
                                            "::4\r\n"
                                            "----------:N_Data_END\r\n");
    // In the default style a date-time at midnight shows its date alone: 00:00:00.250 becomes "2
    // Jan 2026", where the Roc style writes 00:00:00.
    QTest::newRow("txt, default") << "txt" << int(ExportFormat::DateStyle::Default)
                                  << QByteArray("2 Jan 2026:2 Jan 2026 13:05:00:1\r\n"
                                                "1 Jan 1912:2 Jan 2026:2\r\n"
                                                "31 Dec 1911:1 Mar 1900 08:00:00:3\r\n"
                                                "::4\r\n"
                                                "----------:N_Data_END\r\n");
}

// CSV and the colon text write the year of the Republic as digits; the
// two dates before 1912 keep their Gregorian years and are told.
void tst_ExportStyles::rocDatesAsText()
{
    QFETCH(QString, format);
    QFETCH(int, style);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    ExportFormat::Target target{dir.filePath(QStringLiteral("out.") + format), QString()};
    target.dateStyle = ExportFormat::DateStyle(style);
    const Written w = write(format, target, kDateColumns, kDateRows);
    QCOMPARE(w.bytes, expected);
    const bool roc = target.dateStyle == ExportFormat::DateStyle::Roc;
    // The notice counts values, not rows: both early dates, 1911-12-31 and 1900-03-01, stand in
    // the third row. The NULLs are not counted.
    QCOMPARE(w.notices, roc ? QStringList{ExportFormat::beforeRocNotice(2)} : QStringList());
}

// The workbook keeps real dates, shown with the year of the Republic;
// those before 1912 keep the Gregorian format.
void tst_ExportStyles::rocDatesInWorkbook()
{
#ifndef QTOOL_XLSX_READER
    QSKIP("no reader");
#else
    if (pythonExe().isEmpty())
        QSKIP("no openpyxl");
    QTemporaryDir dir;
    ExportFormat::Target target{dir.filePath(QStringLiteral("out.xlsx")), QStringLiteral("select d, dt, n")};
    target.dateStyle = ExportFormat::DateStyle::Roc;
    const Written w = write(QStringLiteral("xlsx"), target, kDateColumns, kDateRows);
    QCOMPARE(w.notices, QStringList{ExportFormat::beforeRocNotice(2)});
    const QJsonArray rows = readXlsx(target.fileName)[QStringLiteral("sheets")][0][QStringLiteral("rows")].toArray();
    // Joins a cell's first three parts: type, value and number format. An index out of range
    // yields an empty text, so a missing cell fails the comparison instead of crashing. The data
    // start at row 1.
    const auto cell = [&rows](int r, int c) {
        QStringList parts;
        for (const QJsonValue& v : rows.at(r).toArray().at(c).toArray())
            parts << v.toVariant().toString();
        return parts.mid(0, 3).join(QLatin1Char('|'));
    };
    // The stored value stays 2026-01-02; only the number format's "e" turns the year into 115 on
    // display.
    QCOMPARE(cell(1, 0), QStringLiteral("d|2026-01-02T00:00:00|[$-zh-TW]e/mm/dd"));
    QCOMPARE(cell(1, 1), QStringLiteral("d|2026-01-02T13:05:00|[$-zh-TW]e/mm/dd hh:mm:ss"));
    QCOMPARE(cell(2, 0), QStringLiteral("d|1912-01-01T00:00:00|[$-zh-TW]e/mm/dd"));
    // Milliseconds bring a format of their own, ending in .000, for this cell alone; the date-time
    // above has none.
    QCOMPARE(cell(2, 1), QStringLiteral("d|2026-01-02T00:00:00.250000|[$-zh-TW]e/mm/dd hh:mm:ss.000"));
    // The format is chosen per cell, so one column mixes both kinds.
    QCOMPARE(cell(3, 0), QStringLiteral("d|1911-12-31T00:00:00|yyyy-mm-dd"));
    QCOMPARE(cell(3, 1), QStringLiteral("d|1900-03-01T08:00:00|yyyy-mm-dd hh:mm:ss"));
#endif
}

void tst_ExportStyles::hkscsColonText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("names CP950 lacks") << QStringLiteral("凃温堃") << QStringList();
    QTest::newRow("common Big5 as CP950 has it") << QStringLiteral("陳大文：a") << QStringList();
    // Even HKSCS has no emoji.
    QTest::newRow("a character HKSCS lacks")
        << QStringLiteral("凃\U0001F600")
        << QStringList{QStringLiteral("有 1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 1 個欄位值。")};
}

// The colon text in Big5-HKSCS keeps the names CP950 lacks; the default
// stays CP950, byte for byte.
void tst_ExportStyles::hkscsColonText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, notices);
    QTemporaryDir dir;
    const QList<ColumnInfo> columns{MemoryDatabase::col(QStringLiteral("name"), T::WideString, 40),
                                    MemoryDatabase::col(QStringLiteral("n"), T::Integer)};
    // The plain second row shows that the output goes on correctly after a replaced character.
    const QList<QVariantList> rows{{text, 1}, {QStringLiteral("x"), 2}};
    ExportFormat::Target target{dir.filePath(QStringLiteral("out.txt")), QString()};
    target.encoding = ExportFormat::Encoding::Big5Hkscs;
    const Written hkscs = write(QStringLiteral("txt"), target, columns, rows);
    QCOMPARE(hkscs.notices, notices);
    const QString back = QStringDecoder("Big5-HKSCS").decode(hkscs.bytes);
    QString expected = text + QStringLiteral(":1\r\nx:2\r\n----------:N_Data_END\r\n");
    // The emoji is two UTF-16 units but one character, so it becomes a single "?": the line reads
    // "凃?:1".
    if (!notices.isEmpty())
        expected.replace(QStringLiteral("\U0001F600"), QStringLiteral("?"));
    QCOMPARE(back, expected);

    // The default: CP950's own bytes, whatever HKSCS would write.
    target.encoding = ExportFormat::DefaultEncoding;
    // A new name keeps the first file apart; the rest of the target is reused.
    target.fileName = dir.filePath(QStringLiteral("cp950.txt"));
    const Written cp950 = write(QStringLiteral("txt"), target, columns, rows);
    // The expected bytes come from encoding the whole text at once, so any substitute Cp950 writes
    // for a missing character must match too. The notices of this run are not compared.
    QCOMPARE(cp950.bytes, Cp950::encode(text + QStringLiteral(":1\r\nx:2\r\n----------:N_Data_END\r\n")));
}

QTEST_GUILESS_MAIN(tst_ExportStyles)
#include "tst_exportstyles.moc"

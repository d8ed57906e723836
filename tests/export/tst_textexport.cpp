/*
 * Runs the txt export over an in-memory database and checks the bytes of the file it leaves. A
 * test usually opens the fixture's query on one statement, registers a result for another and
 * hands that second statement to exportQuery(), which runs it and writes its rows: values joined
 * by colons, CR LF after each row, kMarker last. The failure tests put an old file in place first
 * and check that it survives. ValueText's locale is shared between the tests, so those whose
 * output depends on it set it, and cleanup() puts it back.
 */
#include "support/ExportTestKit.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/ValueText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

using namespace ExportTestKit;
using T = FieldType;

namespace {

// Closes every complete export, with a line end of its own. A result without rows gives a file of
// just these bytes.
const QByteArray kMarker = QByteArrayLiteral("----------:N_Data_END\r\n");

// Names go through Latin-1, so this suits plain ASCII column names but not Chinese ones.
ColumnInfo col(const char* name, T type)
{
    return MemoryDatabase::col(QString::fromLatin1(name), type);
}

} // namespace

class tst_TextExport : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // locale set by one test does not reach the next.
    void cleanup() { ValueText::setLocale(QLocale::system()); }

    void lines_data();
    void lines();
    void rerunsTheEditorText();
    void dateTimes_data();
    void dateTimes();
    void failures_data();
    void failures();
    void readErrorKeepsOldFile();
    void replacedCharactersAreCounted();
};

// The fresh result of the statement, one line per row.
void tst_TextExport::lines_data()
{
    QTest::addColumn<QList<ColumnInfo>>("columns");
    QTest::addColumn<QList<QVariantList>>("rows");
    QTest::addColumn<QByteArray>("expected");

    const QList<ColumnInfo> two{col("WorkNo", T::String), col("name", T::String)};
    QTest::newRow("two rows") << two
                              << QList<QVariantList>{{QStringLiteral("A001"), QStringLiteral("Chen")},
                                                     {QStringLiteral("A002"), QStringLiteral("Lin")}}
                              << QByteArray("A001:Chen\r\nA002:Lin\r\n") + kMarker;
    QTest::newRow("no rows: the marker alone") << two << QList<QVariantList>{} << kMarker;
    QTest::newRow("one field: no separator") << QList<ColumnInfo>{col("n", T::Integer)}
                                             << QList<QVariantList>{{1}, {-20}} << QByteArray("1\r\n-20\r\n") + kMarker;
    // NULL is written as nothing, but the separators stay: eight fields give seven colons, so the
    // count of columns can still be seen.
    QTest::newRow("all NULL: colons only")
        << QList<ColumnInfo>{col("a", T::String),   col("b", T::Integer), col("c", T::Float), col("d", T::Date),
                             col("e", T::DateTime), col("f", T::Boolean), col("g", T::Bcd),   col("h", T::Blob)}
        << QList<QVariantList>{{QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                QVariant()}}
        << QByteArray(":::::::\r\n") + kMarker;
    QTest::newRow("one NULL field: empty line")
        << QList<ColumnInfo>{col("a", T::String)} << QList<QVariantList>{{QVariant()}} << QByteArray("\r\n") + kMarker;
    // Values are not quoted or escaped. Two fields give four colons here, so a reader cannot split
    // such a line by colons alone.
    QTest::newRow("value holding a colon, unmarked")
        << two << QList<QVariantList>{{QStringLiteral("10:30"), QStringLiteral("a:b:c")}}
        << QByteArray("10:30:a:b:c\r\n") + kMarker;
    QTest::newRow("Chinese text in CP950")
        << two << QList<QVariantList>{{QStringLiteral("陳大文"), QStringLiteral("考勤")}}
        << QByteArray("\xB3\xAF\xA4\x6A\xA4\xE5:\xA6\xD2\xB6\xD4\r\n") + kMarker;
    // U+1F600 takes two UTF-16 units in a QString, yet it must come out as a single "?", not two.
    QTest::newRow("unmappable character: ?")
        << QList<ColumnInfo>{col("a", T::WideString)} << QList<QVariantList>{{QStringLiteral("x\U0001F600y")}}
        << QByteArray("x?y\r\n") + kMarker;
    // The Bcd column is rounded to four decimals, 3.14159 to 3.1416, while the Float column keeps
    // its digits and uses an exponent for 1.5e20. The blob goes out byte for byte, so its own CR
    // LF stands before the one that ends the row.
    QTest::newRow("numbers, booleans and bytes")
        << QList<ColumnInfo>{col("f", T::Float),    col("c", T::Float),   col("b", T::Bcd),
                             col("l", T::LargeInt), col("t", T::Boolean), col("m", T::Blob)}
        << QList<QVariantList>{{1.5e20, 12.5, QStringLiteral("3.14159"), qint64(-5000000000), false,
                                QByteArray("\xA4\xA4\r\n")}}
        << QByteArray("1.5E20:12.5:3.1416:-5000000000:False:\xA4\xA4\r\n\r\n") + kMarker;
    // A line break inside a value is kept, so one record may cover several lines of the file.
    QTest::newRow("value holding a line break")
        << QList<ColumnInfo>{col("a", T::Memo)} << QList<QVariantList>{{QStringLiteral("a\r\nb")}}
        << QByteArray("a\r\nb\r\n") + kMarker;
}

void tst_TextExport::lines()
{
    QFETCH(QList<ColumnInfo>, columns);
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QByteArray, expected);
    // The C locale gives the number rows a decimal point whatever the machine is set to.
    ValueText::setLocale(QLocale::c());
    MemoryFixture fx;
    // The query first shows another statement with another column. Expected bytes can then come
    // only from running the statement passed to exportQuery().
    fx.open(QStringLiteral("select old"), {col("x", T::Integer)}, {{1}});
    fx.db.addResult(QStringLiteral("select new"), columns, rows);
    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("out.txt"));
    exportQuery(u"txt", fx.query, file, progress, QStringLiteral("select new"));
    QCOMPARE(readFile(file), expected);
    // Nothing but the export may be left in the folder, such as a temporary file.
    QCOMPARE(fx.files(), QStringList{QStringLiteral("out.txt")});
}

// The text export runs the editor's text again; the bar's maximum is the
// count of the result shown before.
void tst_TextExport::rerunsTheEditorText()
{
    MemoryFixture fx;
    // Three rows are shown but the edited statement returns five, so the maximum of the bar and
    // the number of steps must differ.
    fx.open(QStringLiteral("select shown"), {col("x", T::Integer)}, {{1}, {2}, {3}});
    fx.db.addResult(QStringLiteral("select edited"), {col("y", T::String)},
                    {{QStringLiteral("a")},
                     {QStringLiteral("b")},
                     {QStringLiteral("c")},
                     {QStringLiteral("d")},
                     {QStringLiteral("e")}});
    RecordingProgress progress;
    // The result is registered with a space where this text has a line break. The in-memory
    // database has to match the two, while the checks below want the text to arrive and be kept
    // unchanged, line break included.
    const QString sql = QStringLiteral("select\r\nedited");
    exportQuery(u"txt", fx.query, fx.path(QStringLiteral("e.txt")), progress, sql);
    QCOMPARE(readFile(fx.path(QStringLiteral("e.txt"))), QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\n") + kMarker);
    QCOMPARE(progress.ranges, (QList<QPair<int, int>>{{0, 3}}));
    // One step for each row written, even past the maximum of 3 set at the start.
    QCOMPARE(progress.steps, 5);
    QCOMPARE(fx.db.executed().last(), sql);
    QCOMPARE(fx.query.sql(), sql);
    QVERIFY(fx.query.isActive());
    // The query is left open at the end of the new result; it does not go back to the rows shown
    // before.
    QVERIFY(fx.query.eof());
}

void tst_TextExport::dateTimes_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    QTest::newRow("C") << QStringLiteral("C");
}

// Dates and times come out as real dates and times in either locale: no
// pattern letters printed literally.
void tst_TextExport::dateTimes()
{
    QFETCH(QString, localeName);
    const QLocale locale(localeName);
    ValueText::setLocale(locale);
    MemoryFixture fx;
    // Day and month differ, so a pattern that mixes them up cannot pass the month check at the
    // end.
    const QDate day(2024, 3, 9);
    fx.open(QStringLiteral("select stamps"),
            {col("midnight", T::DateTime), col("afternoon", T::DateTime), col("d", T::Date), col("t", T::Time)},
            {{QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(13, 5)), day, QTime(13, 5, 7)}});
    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("dt.txt"));
    exportQuery(u"txt", fx.query, file, progress, QStringLiteral("select stamps"));
    const QByteArray bytes = readFile(file);
    QVERIFY(bytes.endsWith(kMarker));
    // The first CR LF ends the only record, since no value here holds a line break; the marker
    // stays out of the decoded text.
    const QString line = Cp950::decode(bytes.left(bytes.indexOf("\r\n")));
    qInfo().noquote() << localeName << line;
    // A time holds colons itself, so check the parts against the patterns.
    const QString date = day.toString(ValueText::shortDatePattern());
    // A DateTime at midnight is written as the date alone, so a colon follows it at once. The
    // afternoon value has its date, a space and then the time.
    QVERIFY2(line.startsWith(date + QLatin1Char(':') + date + QLatin1Char(' ')), qPrintable(line));
    // Only the plain Date column can match: the midnight value has no colon before it and the
    // afternoon date is followed by a space.
    QVERIFY2(line.contains(QStringLiteral(":") + date + QLatin1Char(':')), qPrintable(line));
    // A locale may use a 12-hour or a 24-hour clock, so 1:05:00, 01:05:00 and 13:05:00 all pass.
    // The seconds must be there even when they are zero.
    QVERIFY2(line.contains(QRegularExpression(QStringLiteral("\\b0?1:05:00\\b|\\b13:05:00\\b"))), qPrintable(line));
    QVERIFY2(line.contains(QRegularExpression(QStringLiteral("(\\b0?1|13):05:07\\b"))), qPrintable(line));
    // These characters would be parts of a time pattern left in the text; the AM or PM of a
    // 12-hour clock contains none of them.
    QVERIFY2(!line.contains(QRegularExpression(QStringLiteral("[Bt\\[\\]]"))), qPrintable(line));
    QVERIFY2(date.contains(QStringLiteral("2024")) || date.contains(QStringLiteral("24")), qPrintable(date));
    // Reading the date back shows that the pattern has a real month field. Only the month is
    // compared, because Qt reads a two-digit year 24 as 1924 by default.
    QCOMPARE(QDate::fromString(date, ValueText::shortDatePattern()).month(), 3);
}

void tst_TextExport::failures_data()
{
    QTest::addColumn<QString>("startSql"); // empty: the query is closed
    QTest::addColumn<QString>("runSql");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");
    // Whether the statement reached the database before the error. It is false only for the closed
    // query, which is refused before anything runs.
    QTest::addColumn<bool>("ran");

    QTest::newRow("closed query") << QString() << QStringLiteral("select new") << QStringLiteral("out.txt")
                                  << QStringLiteral("MainData: Cannot perform this operation on a closed dataset")
                                  << false;
    QTest::newRow("statement without a result set")
        << QStringLiteral("select old") << QStringLiteral("select 1 into x") << QStringLiteral("out.txt")
        << QStringLiteral("Error creating cursor handle") << true;
    QTest::newRow("engine error") << QStringLiteral("select old") << QStringLiteral("select bad")
                                  << QStringLiteral("out.txt")
                                  << QStringLiteral("MainData: Incorrect syntax near 'bad'.") << true;
    // The statement runs first and the file is opened after it, so a bad path is noticed only once
    // the database has done its work.
    QTest::newRow("missing folder") << QStringLiteral("select old") << QStringLiteral("select new")
                                    << QStringLiteral("nowhere/out.txt") << QStringLiteral("Invalid filename") << true;
    // The test makes a folder named sub, so this path exists but cannot be opened as a file.
    QTest::newRow("name of a folder") << QStringLiteral("select old") << QStringLiteral("select new")
                                      << QStringLiteral("sub") << QStringLiteral("File access denied") << true;
}

// Each failure comes before any file is made; an existing file stays.
void tst_TextExport::failures()
{
    QFETCH(QString, startSql);
    QFETCH(QString, runSql);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    QFETCH(bool, ran);
    MemoryFixture fx;
    QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("sub")));
    fx.db.addResult(QStringLiteral("select new"), {col("x", T::Integer)}, {{7}});
    fx.db.addNoResult(QStringLiteral("select 1 into x"));
    fx.db.addError(QStringLiteral("select bad"), EngineError(QStringLiteral("Incorrect syntax near 'bad'.")));
    if (!startSql.isEmpty())
        fx.open(startSql, {col("x", T::Integer)}, {{1}});
    // Taken after fx.open(), which may run a statement of its own; the comparison below must count
    // the export's work alone.
    const qsizetype executedBefore = fx.db.executed().size();
    writeFile(fx.path(QStringLiteral("out.txt")), "old");

    RecordingProgress progress;
    try {
        exportQuery(u"txt", fx.query, fx.path(fileName), progress, runSql);
        QFAIL("no error");
    } catch (const AppError& e) {
        QCOMPARE(e.message(), error);
    }
    // Any growth counts as having run, so the check does not depend on how many statements the
    // export sends.
    QCOMPARE(fx.db.executed().size() > executedBefore, ran);
    QCOMPARE(readFile(fx.path(QStringLiteral("out.txt"))), QByteArray("old"));
    // files() does not list the folder sub, so out.txt has to be the only entry in the rows that
    // name another path too.
    QCOMPARE(fx.files(), QStringList{QStringLiteral("out.txt")});
}

// A failure while the rows are read leaves the previous file as it was.
void tst_TextExport::readErrorKeepsOldFile()
{
    MemoryFixture fx;
    QList<QVariantList> rows;
    for (int i = 0; i < 5000; ++i)
        rows.append(QVariantList{i});
    fx.open(QStringLiteral("select old"), {col("x", T::Integer)}, {{1}});
    fx.db.addResult(QStringLiteral("select many"), {col("x", T::Integer)}, rows);
    // With 5000 rows the error arrives during reading and not when the statement starts; the check
    // on progress.steps below confirms that rows had gone through before it.
    fx.db.setFetchErrorAt(2, EngineError(QStringLiteral("Communication link failure")));
    const QString file = fx.path(QStringLiteral("keep.txt"));
    writeFile(file, "old");
    RecordingProgress progress;
    try {
        exportQuery(u"txt", fx.query, file, progress, QStringLiteral("select many"));
        QFAIL("no error");
    } catch (const EngineError& e) {
        // Compared by a part, so text added around the engine's message does not matter.
        QVERIFY2(e.message().contains(QStringLiteral("Communication link failure")), qPrintable(e.message()));
    }
    QVERIFY(progress.steps > 0);
    QCOMPARE(readFile(file), QByteArray("old"));
    QCOMPARE(fx.files(), QStringList{QStringLiteral("keep.txt")});
}

// Names with characters CP950 lacks still go out as "?", but counted, by
// record and column; end-user-defined characters round-trip uncounted.
void tst_TextExport::replacedCharactersAreCounted()
{
    ValueText::setLocale(QLocale::c());
    MemoryFixture fx;
    fx.open(QStringLiteral("select old"), {col("x", T::Integer)}, {{1}});
    // The characters that CP950 lacks are 堃 in record 1, the no-break space in record 2 and 喆 and
    // 峯 in record 3, which makes four characters in three cells. U+E000 must not be counted among
    // them.
    fx.db.addResult(QStringLiteral("select new"),
                    {col("id", T::Integer), col("name", T::WideString), col("note", T::WideString)},
                    {{1, QStringLiteral("王堃"), QStringLiteral("ok")},
                     {2, QStringLiteral("陳大文"), QStringLiteral("a\u00A0b")},
                     {3, QStringLiteral("喆峯"), QStringLiteral("\uE000")}});
    RecordingProgress progress;
    const QString file = fx.path(QStringLiteral("out.txt"));
    const ExportRowLoop::Result result = exportQuery(u"txt", fx.query, file, progress, QStringLiteral("select new"));
    // The question marks are typed into the expected text, so encode() is not left to make the
    // replacements that are being checked.
    QCOMPARE(readFile(file),
             Cp950::encode(QStringLiteral("1:王?:ok\r\n2:陳大文:a?b\r\n3:??:")) + Cp950::encode(u"\uE000") + "\r\n"
                 + kMarker);
    // The comparison above uses encode() on both sides for U+E000 and would also pass if it became
    // "?". The round trip rules that out.
    QCOMPARE(Cp950::decode(Cp950::encode(u"\uE000")), QStringLiteral("\uE000"));
    // 4 characters in 3 cells, told by the writer alone.
    QCOMPARE(result.notices,
             QStringList{QStringLiteral(
                 "有 4 個字元無法以 Big5 (CP950) 表示，已寫成「?」，共 3 個欄位值：第 1 列第 2 欄「堃」、"
                 "第 2 列第 3 欄U+00A0、第 3 列第 2 欄「喆」、第 3 列第 2 欄「峯」。")});
}

QTEST_GUILESS_MAIN(tst_TextExport)
#include "tst_textexport.moc"

/*
 * Checks how text from PostgreSQL and SQLite becomes typed values, and how the shared calendar
 * code reads dates and times. Qt Test runs each data slot before the test slot that shares its
 * name, then calls the test once per row, which fetches its inputs and expected results by column
 * name. PostgreSQL values go through a one-cell RowBlock, which cellText turns into a string
 * naming both the kind and the value, so a value stored under the wrong kind fails too. SQLite and
 * calendar results are compared directly, with "-" standing for a refused text.
 */
#include "engine/CivilDate.h"
#include "engine/RowBlock.h"
#include "engine/postgres/PostgresColumnType.h"
#include "engine/sqlite/SqliteColumnType.h"

#include <QTest>

using Read = PostgresColumnType::Read;
// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so both enums are
// declared here, at global scope and ahead of their first use in a data table.
Q_DECLARE_METATYPE(PostgresColumnType::Read)
Q_DECLARE_METATYPE(FieldType)

namespace {

// One cell as "kind:value", the value in a form that shows what was kept.
QString cellText(const RowBlock& block)
{
    using K = RowBlock::CellKind;
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added kind. At run time such a kind would give an empty string, which matches no expected
    // cell.
    switch (block.kind(0, 0)) {
    case K::Null:
        return "null";
    case K::Int:
        return "int:" + QString::number(block.intValue(0, 0));
    case K::Double:
        // Seventeen significant digits tell any two different doubles apart, so a small conversion
        // error shows up in the comparison.
        return "double:" + QString::number(block.doubleValue(0, 0), 'g', 17);
    case K::Bool:
        return block.boolValue(0, 0) ? "bool:true" : "bool:false";
    case K::Date:
        return "date:" + block.dateValue(0, 0).toString(Qt::ISODate);
    case K::Time:
        return "time:" + block.timeValue(0, 0).toString("HH:mm:ss.zzz");
    case K::DateTime:
        return "datetime:" + block.dateTimeValue(0, 0).toString("yyyy-MM-dd HH:mm:ss.zzz");
    case K::Text:
        return "text:" + block.textValue(0, 0);
    case K::Decimal:
        return "decimal:" + QString::fromLatin1(block.decimalValue(0, 0));
    case K::Bytes:
        // Hex keeps zero bytes and unprintable bytes visible in the expected string and in failure
        // messages.
        return "bytes:" + QString::fromLatin1(block.bytesValue(0, 0).toByteArray().toHex());
    }
    return {};
}

} // namespace

// How the native backends read the values the server or the file holds.
// PostgreSQL sends each value as text (DateStyle ISO); what a field cannot
// hold stays the server's text.
class TestColumnTypes : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the reading to apply, the server's text and the expected cell. A "text:"
    // result under a reading such as Date or Integer means the value was refused and its original
    // text kept.
    void postgresValue_data()
    {
        QTest::addColumn<PostgresColumnType::Read>("read");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("date") << Read::Date << QByteArray("2026-12-15") << "date:2026-12-15";
        // The era suffix must not be dropped, or this would turn into a date in the year 44 AD.
        QTest::newRow("date BC") << Read::Date << QByteArray("0044-03-15 BC") << "text:0044-03-15 BC";
        QTest::newRow("date infinity") << Read::Date << QByteArray("infinity") << "text:infinity";
        QTest::newRow("date 30 Feb") << Read::Date << QByteArray("2026-02-30") << "text:2026-02-30";
        QTest::newRow("date 29 Feb, leap year") << Read::Date << QByteArray("2024-02-29") << "date:2024-02-29";
        QTest::newRow("date 29 Feb, leap century") << Read::Date << QByteArray("2000-02-29") << "date:2000-02-29";
        // Centuries are leap years only when divisible by 400, so 2000 has a 29 February and 1900
        // does not.
        QTest::newRow("date 29 Feb, common century") << Read::Date << QByteArray("1900-02-29") << "text:1900-02-29";
        QTest::newRow("date first of year 1") << Read::Date << QByteArray("0001-01-01") << "date:0001-01-01";
        QTest::newRow("date last of year 9999") << Read::Date << QByteArray("9999-12-31") << "date:9999-12-31";
        QTest::newRow("date month 13") << Read::Date << QByteArray("2026-13-01") << "text:2026-13-01";
        QTest::newRow("date day 0") << Read::Date << QByteArray("2026-01-00") << "text:2026-01-00";
        // A plain time drops its fraction without rounding: 07.9 seconds becomes 07.000, not 08.
        // The timestamp rows further down keep milliseconds.
        QTest::newRow("time, whole seconds") << Read::Time << QByteArray("13:05:07.9") << "time:13:05:07.000";
        // PostgreSQL accepts 24:00:00 as a time, but QTime ends at 23:59:59.999, so the text is
        // kept.
        QTest::newRow("time 24:00") << Read::Time << QByteArray("24:00:00") << "text:24:00:00";
        QTest::newRow("time last second") << Read::Time << QByteArray("23:59:59.999") << "time:23:59:59.000";
        QTest::newRow("time minute 60") << Read::Time << QByteArray("12:60:00") << "text:12:60:00";
        QTest::newRow("time second 60") << Read::Time << QByteArray("23:59:60") << "text:23:59:60";
        // The offset is cut off and the clock reading stays as sent, with no conversion to another
        // zone. The timestamptz row expects the same.
        QTest::newRow("time with zone") << Read::Time << QByteArray("13:05:07+05:30") << "time:13:05:07.000";
        // Digits past the third are cut, not rounded: .1239 gives 123 ms, not 124.
        QTest::newRow("timestamp") << Read::DateTime << QByteArray("2026-12-15 13:05:00.1239")
                                   << "datetime:2026-12-15 13:05:00.123";
        QTest::newRow("timestamptz") << Read::DateTime << QByteArray("2026-12-15 13:05:00+08")
                                     << "datetime:2026-12-15 13:05:00.000";
        // Rounding .9999 up would carry into the year 10000; cutting it keeps the value at 999 ms.
        QTest::newRow("timestamp, last millisecond")
            << Read::DateTime << QByteArray("9999-12-31 23:59:59.9999") << "datetime:9999-12-31 23:59:59.999";
        // One invalid part refuses the whole timestamp, so a valid time does not survive beside a
        // bad date.
        QTest::newRow("timestamp, 29 Feb of a common year")
            << Read::DateTime << QByteArray("2023-02-29 10:00:00") << "text:2023-02-29 10:00:00";
        QTest::newRow("timestamp, time cut")
            << Read::DateTime << QByteArray("2026-12-15 13:05") << "text:2026-12-15 13:05";
        // This is the lowest 64-bit signed value, -2^63. The next row is 2^63, one past the
        // highest, and must stay text instead of wrapping round.
        QTest::newRow("integer") << Read::Integer << QByteArray("-9223372036854775808") << "int:-9223372036854775808";
        QTest::newRow("integer too big") << Read::Integer << QByteArray("9223372036854775808")
                                         << "text:9223372036854775808";
        QTest::newRow("float") << Read::Float << QByteArray("1.5e+20") << "double:1.5e+20";
        // The server's words for special floats become real double values, printed by Qt as nan
        // and -inf. For numeric, NaN stays text, as a row below expects.
        QTest::newRow("float NaN") << Read::Float << QByteArray("NaN") << "double:nan";
        QTest::newRow("float Infinity") << Read::Float << QByteArray("-Infinity") << "double:-inf";
        // The currency sign and the grouping comma are removed and the minus is kept. The long
        // tail is simply the double nearest to -1234.56 printed with 17 digits.
        QTest::newRow("money") << Read::Money << QByteArray("-$1,234.56") << "double:-1234.5599999999999";
        // The trailing zero must survive, so the digits are kept as sent instead of passing
        // through a double.
        QTest::newRow("numeric") << Read::Decimal << QByteArray("-123.450") << "decimal:-123.450";
        QTest::newRow("numeric NaN") << Read::Decimal << QByteArray("NaN") << "text:NaN";
        QTest::newRow("bool") << Read::Bool << QByteArray("t") << "bool:true";
        QTest::newRow("bool false") << Read::Bool << QByteArray("f") << "bool:false";
        QTest::newRow("bytea hex") << Read::Bytes << QByteArray("\\x01ff") << "bytes:01ff";
        // After C++ unescaping the text is a\000\\. The octal escape gives a zero byte and the
        // doubled backslash a single one, hence 61 00 5c.
        QTest::newRow("bytea escape") << Read::Bytes << QByteArray("a\\000\\\\") << "bytes:61005c";
        // The value comes out in upper case, without braces, and is stored as text.
        QTest::newRow("uuid") << Read::Guid << QByteArray("6f9619ff-8b86-d011-b42d-00c04fc964ff")
                              << "text:6F9619FF-8B86-D011-B42D-00C04FC964FF";
        QTest::newRow("text") << Read::Text << QByteArray("中文字") << "text:中文字";
        // Each bad byte gives its own replacement character: one for FF, then two for E9 99, the
        // start of a three-byte sequence that is cut short.
        QTest::newRow("text, invalid utf-8") << Read::Text << QByteArray("a\xFF\xE9\x99") << "text:a\uFFFD\uFFFD\uFFFD";
        // These four bytes encode U+20000, which lies outside the 16-bit range and so takes a
        // surrogate pair in a QString.
        QTest::newRow("text, four-byte utf-8")
            << Read::Text << QByteArray("\xF0\xA0\x80\x80") << QString::fromUtf8("text:\xF0\xA0\x80\x80");
    }

    void postgresValue()
    {
        QFETCH(PostgresColumnType::Read, read);
        QFETCH(QByteArray, text);
        QFETCH(QString, cell);
        RowBlock block(1);
        PostgresColumnType::appendValue(block, read, text);
        // QCOMPARE leaves the function when it fails, so cellText reads cell (0, 0) only once
        // exactly one row is known to exist.
        QCOMPARE(block.rowCount(), 1);
        QCOMPARE(cellText(block), cell);
    }

    void postgresType_data()
    {
        QTest::addColumn<uint>("oid");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("scale");
        // The modifier packs precision and scale as (precision << 16 | scale) + 4, so
        // numeric(10,2) arrives as 655366. Map has to take off the 4 before splitting it.
        QTest::newRow("numeric(10,2)") << 1700u << ((10 << 16 | 2) + 4) << FieldType::Bcd << qint64(10) << 2;
        QTest::newRow("numeric(28,10)") << 1700u << ((28 << 16 | 10) + 4) << FieldType::FmtBcd << qint64(28) << 10;
        // A modifier of -1 means that no limit was declared; size and scale are then 0.
        QTest::newRow("numeric") << 1700u << -1 << FieldType::FmtBcd << qint64(0) << 0;
        // The length also carries an extra 4, so 24 stands for 20 characters.
        QTest::newRow("varchar(20)") << 1043u << 24 << FieldType::WideString << qint64(20) << 0;
        QTest::newRow("varchar") << 1043u << -1 << FieldType::WideString << qint64(0) << 0;
        QTest::newRow("timetz") << 1266u << -1 << FieldType::WideString << qint64(0) << 0;
        QTest::newRow("interval") << 1186u << -1 << FieldType::WideString << qint64(0) << 0;
        // The largest 32-bit oid stands for a type the map does not know, which must fall back to
        // WideString.
        QTest::newRow("unknown oid") << 4294967295u << -1 << FieldType::WideString << qint64(0) << 0;
    }

    void postgresType()
    {
        QFETCH(uint, oid);
        QFETCH(int, modifier);
        QFETCH(FieldType, type);
        QFETCH(qint64, size);
        QFETCH(int, scale);
        const PostgresColumnType t = PostgresColumnType::map(oid, modifier);
        QCOMPARE(t.fieldType, type);
        QCOMPARE(t.size, size);
        QCOMPARE(t.scale, scale);
    }

    // Each reader over one text: "-" where it gives nothing.
    void sqliteValue_data()
    {
        // All three readers see the same text, so a row also pins down which of them must refuse
        // it.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("integer");
        QTest::addColumn<QString>("real");
        QTest::addColumn<QString>("dateTime");
        QTest::newRow("integer") << QByteArray("+12") << "12"
                                 << "12"
                                 << "-";
        QTest::newRow("fraction") << QByteArray("1.5") << "-"
                                  << "1.5"
                                  << "-";
        // Although -2e3 is a whole number, the integer reader refuses exponent notation; only the
        // real reader accepts it.
        QTest::newRow("exponent") << QByteArray("-2e3") << "-"
                                  << "-2000"
                                  << "-";
        QTest::newRow("empty") << QByteArray("") << "-"
                               << "-"
                               << "-";
        // A number too large for a double is refused, not turned into infinity.
        QTest::newRow("infinite") << QByteArray("1e999") << "-"
                                  << "-"
                                  << "-";
        QTest::newRow("date") << QByteArray(" 2026-12-15 ") << "-"
                              << "-"
                              << "2026-12-15 00:00:00.000";
        // Slashes, one-digit months and days and a T separator are accepted, and .2509 is cut to
        // 250 ms.
        QTest::newRow("date and time") << QByteArray("2026/1/2T13:05:00.2509") << "-"
                                       << "-"
                                       << "2026-01-02 13:05:00.250";
        QTest::newRow("no such day") << QByteArray("2026-02-30") << "-"
                                     << "-"
                                     << "-";
        // A bad time does not cost the date, which is kept with midnight, whereas a bad day in the
        // row above refuses everything.
        QTest::newRow("bad time kept as midnight") << QByteArray("2026-12-15 25:00") << "-"
                                                   << "-"
                                                   << "2026-12-15 00:00:00.000";
        QTest::newRow("last second of a day") << QByteArray("2026-12-15 23:59:59") << "-"
                                              << "-"
                                              << "2026-12-15 23:59:59.000";
        QTest::newRow("second 60 kept as midnight") << QByteArray("2026-12-15 13:05:60") << "-"
                                                    << "-"
                                                    << "2026-12-15 00:00:00.000";
        QTest::newRow("hour of one digit") << QByteArray("2026-12-15 7:05:09.5") << "-"
                                           << "-"
                                           << "2026-12-15 07:05:09.500";
        // Malformed seconds come out as 00 while hour and minute stay, unlike a second of 60,
        // which drops the whole time to midnight.
        QTest::newRow("seconds cut short") << QByteArray("2026-12-15 13:05:0a") << "-"
                                           << "-"
                                           << "2026-12-15 13:05:00.000";
        QTest::newRow("space after the time") << QByteArray("2026-12-15 13:05:07.25\t") << "-"
                                              << "-"
                                              << "2026-12-15 13:05:07.250";
    }

    void sqliteValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, integer);
        QFETCH(QString, real);
        QFETCH(QString, dateTime);
        using Kind = SqliteColumnType::Value::Kind;
        const SqliteColumnType::Value i = SqliteColumnType::integerOf(text);
        // A reader reports refusal through a different kind, which is shown as "-" to match the
        // table.
        QCOMPARE(i.kind == Kind::Integer ? QString::number(i.integer) : "-", integer);
        const SqliteColumnType::Value d = SqliteColumnType::doubleOf(text);
        QCOMPARE(d.kind == Kind::Double ? QString::number(d.real, 'g', 17) : "-", real);
        const auto both = SqliteColumnType::parseDateTime(text);
        QCOMPARE(both ? QDateTime(both->first, both->second).toString("yyyy-MM-dd HH:mm:ss.zzz") : "-", dateTime);
    }

    // The calendar every cursor reads dates into is QDate's: the same
    // days, the same refusals, at the edges of months, leap years and eras.
    void civilDate_data()
    {
        // There is no expected column, because the test asks QDate for the right answer.
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        // QDate has no year 0, so -1 comes directly before 1. That makes -1 and -5 leap years, and
        // both have a 29 February. The last entry, 24 November of -4714, is Julian day 0.
        const int dates[][3]
            = {{1970, 1, 1},   {2024, 2, 29}, {2023, 2, 29}, {1900, 2, 29}, {2000, 2, 29},  {1, 1, 1},
               {9999, 12, 31}, {2024, 4, 31}, {2024, 0, 1},  {2024, 13, 1}, {2024, 1, 0},   {2024, 1, 32},
               {0, 1, 1},      {-1, 12, 31},  {-1, 2, 29},   {-5, 2, 29},   {-4714, 11, 24}};
        for (const auto& d : dates)
            QTest::addRow("%d-%d-%d", d[0], d[1], d[2]) << d[0] << d[1] << d[2];
    }
    void civilDate()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        const QDate qt(year, month, day);
        const std::optional<QDate> ours = CivilDate::date(year, month, day);
        // Validity is compared first, so a date refused by one side only fails here. Julian day
        // numbers then expose a result that is off by even one day.
        QCOMPARE(ours.has_value(), qt.isValid());
        if (ours)
            QCOMPARE(ours->toJulianDay(), qt.toJulianDay());
    }

    // "HH:MM:SS[.fff…]": two digits a field, milliseconds of the first three
    // fraction digits, nothing past 23:59:59.
    void isoTime_data()
    {
        // The end column is the position just past the time, including fraction digits that are
        // read over but not kept: 8 + 1 + 7 = 16 for seven digits. In refused rows its 0 is only a
        // filler.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("end");
        QTest::newRow("whole seconds") << QByteArray("13:05:09") << "13:05:09.000" << 8;
        QTest::newRow("one fraction digit") << QByteArray("13:05:09.5") << "13:05:09.500" << 10;
        QTest::newRow("seven fraction digits") << QByteArray("13:05:09.1234567") << "13:05:09.123" << 16;
        QTest::newRow("zone after") << QByteArray("23:59:59+08") << "23:59:59.000" << 8;
        QTest::newRow("24:00") << QByteArray("24:00:00") << "-" << 0;
        QTest::newRow("second 60") << QByteArray("12:00:60") << "-" << 0;
        // Two digits are required here, while the SQLite reader accepts a one-digit hour.
        QTest::newRow("one-digit hour") << QByteArray("1:05:09") << "-" << 0;
        QTest::newRow("cut short") << QByteArray("13:05:0") << "-" << 0;
    }
    void isoTime()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, time);
        QFETCH(int, end);
        // The position goes in as the start of the time and comes back as its end, which lets a
        // caller carry on with what follows, such as a zone.
        qsizetype pos = 0;
        const std::optional<QTime> t = CivilDate::isoTime(text.constData(), text.size(), pos);
        QCOMPARE(t ? t->toString("HH:mm:ss.zzz") : "-", time);
        if (t)
            QCOMPARE(pos, qsizetype(end));
        // The same from UTF-16, as the ODBC driver gives SQL Server's time(n).
        const QString wide = QString::fromLatin1(text);
        // The first call may have moved the position, so it must go back to 0 or the second read
        // would start behind the time.
        pos = 0;
        const std::optional<QTime> w = CivilDate::isoTime(wide.utf16(), wide.size(), pos);
        // Comparing the optionals also requires both widths to refuse the same texts.
        QCOMPARE(w, t);
    }
};

// Supplies a main function that runs the test slots without needing a display. The moc include
// after it is required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestColumnTypes)
#include "tst_columntypes.moc"

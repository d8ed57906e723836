/*
 * Checks the texts given to floats, decimals, dates and times. The number tests compare with fixed
 * strings. The date and time tests mostly take QLocale's output as the truth and hold
 * DateTimeFormatter against it, both through its finished strings and through the separate steps
 * it hands to a sink. ValueText keeps one current locale for the whole process, so a test that
 * needs another sets it first and only then asks for patterns, texts or the formatter.
 */
#include "common/Cp950.h"
#include "engine/CellText.h"
#include "engine/DateTimeFormatter.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The formatter's steps spelled out with its own pieces.
struct PieceText {
    // A sink for writeDate and writeTime: the formatter calls piece() for a stretch of fixed text,
    // known by its index, and digit() for a single digit. The result lands in a string that can be
    // compared with the finished text.
    const DateTimeFormatter& formatter;
    QString& out;
    void piece(int index) { out += formatter.piece(index); }
    // Always an ASCII digit. A locale with digits of its own cannot be spelled through this call.
    void digit(int d) { out += QChar(char16_t(u'0' + d)); }
};

} // namespace

class tst_ValueText : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this before every data row, so a locale set by one test does not leak into the
    // next.
    void init() { ValueText::setLocale(QLocale::c()); }

    void formatFloat_data();
    void formatFloat();
    void shortDigits_data();
    void shortDigits();
    void formatBcd_data();
    void formatBcd();
    void formatExactDecimal_data();
    void formatExactDecimal();
    void dateTimeUnderLocale_data();
    void dateTimeUnderLocale();
    void systemLocaleGivesRealDates();
    void formatterMatchesLocale_data();
    void formatterMatchesLocale();
    void formatterFallsBackToLocale_data();
    void formatterFallsBackToLocale();
    void decimalSeparatorFollowsLocale();
};

void tst_ValueText::formatFloat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    // The sign of a zero is dropped.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("integral") << 42.0 << "42";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("negative fraction") << -0.25 << "-0.25";
    // The sum is 0.30000000000000004 as a double. Fifteen significant digits make it
    // 0.300000000000000, and the trailing zeros go.
    QTest::newRow("binary noise cut at 15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("15 digits kept") << 123456789012345.0 << "123456789012345";
    // Plain notation runs from 0.0001 up to just below 1e15; smaller and larger magnitudes get an
    // exponent, written without a plus sign or padding.
    QTest::newRow("smallest plain") << 0.0001 << "0.0001";
    QTest::newRow("below plain range") << 0.00005 << "5E-5";
    QTest::newRow("negative tiny") << -1.5e-7 << "-1.5E-7";
    QTest::newRow("at 1e15") << 1e15 << "1E15";
    QTest::newRow("large") << 1.5e20 << "1.5E20";
    // The value lies below 1e15, but at 15 digits it rounds to 1000000000000000. The form has to
    // be chosen by the rounded value, or this would print 16 digits.
    QTest::newRow("rounds up into exponent form") << 999999999999999.9 << "1E15";
    QTest::newRow("real from float column") << double(0.25f) << "0.25";
    QTest::newRow("nan") << std::nan("") << "NAN";
    QTest::newRow("infinity") << -HUGE_VAL << "-INF";
}

void tst_ValueText::formatFloat()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(ValueText::formatFloat(value), text);
}

// The fewest digits that read back as the double, when 15 do; what the
// float texts of the grid, the text file and the worksheet rest on.
void tst_ValueText::shortDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("digits"); // empty: none
    QTest::addColumn<int>("exponent");
    QTest::newRow("0.1") << 0.1 << QByteArray("1") << -1;
    // Fifteen digits give 0.3, which reads back as a different double, so no digits are returned
    // rather than wrong ones.
    QTest::newRow("0.1 + 0.2 needs 17 digits") << 0.1 + 0.2 << QByteArray() << 0;
    QTest::newRow("0.3") << 0.3 << QByteArray("3") << -1;
    QTest::newRow("negative: the digits of its magnitude") << -2.5 << QByteArray("25") << 0;
    // The exponent belongs to the first digit: 1200 is 1.2 × 10^3, hence "12" and 3. In the same
    // way, 15 digits before the point give 14.
    QTest::newRow("trailing zeros dropped") << 1200.0 << QByteArray("12") << 3;
    QTest::newRow("15 digits") << 123456789012345.0 << QByteArray("123456789012345") << 14;
    QTest::newRow("largest below 1e15") << 999999999999999.0 << QByteArray("999999999999999") << 14;
    // The upper bound is exclusive and the lower one, 1e-7, inclusive. Outside them nothing is
    // returned, even where a single digit would do, as for 1e21.
    QTest::newRow("1e15: out of range") << 1e15 << QByteArray() << 0;
    QTest::newRow("1e21") << 1e21 << QByteArray() << 0;
    QTest::newRow("1e-7: the smallest taken") << 1e-7 << QByteArray("1") << -7;
    QTest::newRow("1.5e-7") << 1.5e-7 << QByteArray("15") << -7;
    QTest::newRow("below 1e-7") << 9.99e-8 << QByteArray() << 0;
    QTest::newRow("smallest subnormal") << 5e-324 << QByteArray() << 0;
    QTest::newRow("zero") << 0.0 << QByteArray() << 0;
    QTest::newRow("negative zero") << -0.0 << QByteArray() << 0;
    QTest::newRow("a third") << 1.0 / 3 << QByteArray() << 0;
    // Widening 0.1f gives about 0.10000000149011612, which 15 digits cannot reproduce.
    QTest::newRow("a float's double") << double(0.1f) << QByteArray() << 0;
    QTest::newRow("nan") << std::nan("") << QByteArray() << 0;
    QTest::newRow("infinity") << HUGE_VAL << QByteArray() << 0;
}

void tst_ValueText::shortDigits()
{
    QFETCH(double, value);
    QFETCH(QByteArray, digits);
    QFETCH(int, exponent);
    // Room for the 15 digits at most and one spare. Only the first count characters are read
    // below.
    char got[16] = {};
    int count = 0;
    int exp = 0;
    const bool found = ValueText::shortDigits(value, got, count, exp);
    QCOMPARE(found, !digits.isEmpty());
    // After a refusal there are no digits to compare, and count and exp are not looked at.
    if (!found)
        return;
    QCOMPARE(QByteArray(got, count), digits);
    QCOMPARE(exp, exponent);
    // d.ddd × 10^exponent reads back as the magnitude.
    const QByteArray text = QByteArray(got, 1) + '.' + QByteArray(got + 1, count - 1) + 'e' + QByteArray::number(exp);
    QCOMPARE(text.toDouble(), std::fabs(value));
}

void tst_ValueText::formatBcd_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << "12345.67"
                                  << "12345.67";
    QTest::newRow("trailing zeros") << "-123.4500"
                                    << "-123.45";
    QTest::newRow("integral") << "100.0000"
                              << "100";
    // Four decimals are kept. The fifth is a 5 here and rounds up; in the next row it is a 4 and
    // is cut.
    QTest::newRow("rounds half up") << "1.23455"
                                    << "1.2346";
    QTest::newRow("rounds down") << "1.23454"
                                 << "1.2345";
    // The carry runs through all the decimals: 9.99995 becomes 10.0000, whose zeros are then
    // dropped together with the point.
    QTest::newRow("carry into integer") << "9.99995"
                                        << "10";
    QTest::newRow("negative carry") << "-0.99999"
                                    << "-1";
    // Once rounding has left only zeros, the minus sign has to go as well.
    QTest::newRow("rounds to zero") << "-0.00001"
                                    << "0";
    QTest::newRow("leading zeros") << "007.5"
                                   << "7.5";
    QTest::newRow("no integer part") << ".5"
                                     << "0.5";
}

void tst_ValueText::formatBcd()
{
    QFETCH(QString, decimal);
    QFETCH(QString, text);
    QCOMPARE(ValueText::formatBcd(decimal), text);
}

void tst_ValueText::formatExactDecimal_data()
{
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("text");
    // Seventeen digits before the point and ten after are more than a double can hold, so the
    // value must stay decimal throughout. Unlike formatBcd, nothing is rounded to four decimals.
    QTest::newRow("28 digits kept") << "12345678901234567.0123456789"
                                    << "12345678901234567.0123456789";
    QTest::newRow("trailing zeros") << "1.500000"
                                    << "1.5";
    QTest::newRow("zero") << "0.0000"
                          << "0";
    QTest::newRow("negative") << "-42"
                              << "-42";
}

void tst_ValueText::formatExactDecimal()
{
    QFETCH(QString, decimal);
    QFETCH(QString, text);
    QCOMPARE(ValueText::formatExactDecimal(decimal), text);
}

void tst_ValueText::dateTimeUnderLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    const QDateTime afternoon(QDate(2026, 12, 15), QTime(13, 5, 0));
    const QDateTime midnight(QDate(2026, 12, 15), QTime(0, 0, 0));
    QTest::newRow("zh_TW afternoon") << QLocale("zh_TW") << afternoon << "2026/12/15 下午1:05:00";
    QTest::newRow("zh_TW midnight is the date alone") << QLocale("zh_TW") << midnight << "2026/12/15";
    QTest::newRow("C afternoon") << QLocale::c() << afternoon << "15 Dec 2026 13:05:00";
    QTest::newRow("C midnight is the date alone") << QLocale::c() << midnight << "15 Dec 2026";
    // Only hour, minute and second decide whether the time is shown, so half a second past
    // midnight still gives the date alone.
    QTest::newRow("milliseconds alone still midnight")
        << QLocale::c() << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 500)) << "2 Jan 2026";
}

void tst_ValueText::dateTimeUnderLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    ValueText::setLocale(locale);
    QCOMPARE(ValueText::formatDateTime(value), text);
}

// Run under LC_ALL=zh_TW.UTF-8 and C.UTF-8 by CTest: whatever the locale,
// the texts must be real dates and times, without pattern letters that Qt
// would print literally.
void tst_ValueText::systemLocaleGivesRealDates()
{
    ValueText::setLocale(QLocale::system());
    const QString time = ValueText::formatTime(QTime(13, 5, 7));
    const QString date = ValueText::formatDate(QDate(2026, 12, 15));
    // Accepts 12-hour and 24-hour clocks with the day period in front, behind or absent, but no
    // other letters, so a pattern letter left in the text fails the match.
    static const QRegularExpression realTime(QStringLiteral("^(上午|下午|AM|PM)?\\s?(1|01|13):05:07(\\s?(AM|PM))?$"));
    QVERIFY2(realTime.match(time).hasMatch(), qPrintable(time));
    QVERIFY2(time.contains(QLatin1String("05:07")), qPrintable(time));
    QVERIFY2(date.contains(QLatin1String("2026")) || date.contains(QLatin1String("26")), qPrintable(date));
    QVERIFY2(!date.contains(QLatin1Char('B')), qPrintable(date));
}

void tst_ValueText::formatterMatchesLocale_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::newRow("midnight") << QDate(2026, 12, 15) << QTime(0, 0, 0);
    QTest::newRow("one second past midnight") << QDate(2026, 12, 15) << QTime(0, 0, 1);
    QTest::newRow("half a second past midnight") << QDate(2026, 1, 2) << QTime(0, 0, 0, 500);
    QTest::newRow("1 a.m., single-digit day and month") << QDate(2024, 3, 9) << QTime(1, 2, 3);
    QTest::newRow("noon") << QDate(2024, 11, 22) << QTime(12, 0, 0);
    QTest::newRow("1 p.m.") << QDate(2024, 10, 1) << QTime(13, 5, 0);
    QTest::newRow("before noon") << QDate(2000, 1, 31) << QTime(11, 59, 59, 999);
    QTest::newRow("last second of the day") << QDate(1999, 12, 31) << QTime(23, 59, 59);
    QTest::newRow("leap day") << QDate(2024, 2, 29) << QTime(10, 10, 10);
    QTest::newRow("year 1900") << QDate(1900, 2, 28) << QTime(9, 0, 0);
    QTest::newRow("year before 1000") << QDate(999, 1, 5) << QTime(20, 30, 40);
    QTest::newRow("year 5") << QDate(5, 7, 8) << QTime(12, 59, 0);
    QTest::newRow("first day of year 1") << QDate(1, 1, 1) << QTime(0, 30, 0);
    QTest::newRow("year 9999") << QDate(9999, 12, 31) << QTime(23, 0, 0);
    // From here the year has more than four digits, which a formatter writing exactly four would
    // cut.
    QTest::newRow("year 10000") << QDate(10000, 1, 1) << QTime(0, 0, 0);
    QTest::newRow("year 12345") << QDate(12345, 6, 7) << QTime(18, 45, 30);
    QTest::newRow("year before 1") << QDate(-5, 3, 4) << QTime(4, 5, 6);
}

// Run by CTest under zh_TW.UTF-8, en_US.UTF-8 and C.UTF-8: the compiled
// formatter gives QLocale's own texts, as strings and as CP950 bytes, for
// dates, times and date-times, also through the row cache.
void tst_ValueText::formatterMatchesLocale()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    // When the variable is set, the system locale must bear that name. Otherwise a locale that did
    // not take effect would let the run pass while testing a different one.
    const QByteArray expectedLocale = qgetenv("QTOOL_EXPECT_LOCALE");
    if (!expectedLocale.isEmpty())
        QCOMPARE(QLocale::system().name(), QString::fromLatin1(expectedLocale));
    const QLocale locale = QLocale::system();
    ValueText::setLocale(locale);
    // Read after setLocale, since the patterns follow the current locale.
    const QString datePattern = ValueText::shortDatePattern();
    const QString timePattern = ValueText::longTimePattern();

    const QString dateText = locale.toString(date, datePattern);
    const QString timeText = locale.toString(time, timePattern);
    // Milliseconds are left out on purpose: the row at 0:00:00.500 must still count as midnight
    // and give the date alone.
    const bool midnight = time.hour() == 0 && time.minute() == 0 && time.second() == 0;
    const QString dateTimeText = midnight ? dateText : dateText + QLatin1Char(' ') + timeText;
    QVERIFY(!dateText.isEmpty());

    const DateTimeFormatter& f = ValueText::dateTimeFormatter();
    // The formatter falls back to QLocale when it is not compiled, and the comparisons below would
    // then hold without testing anything.
    QVERIFY2(f.isCompiled(), qPrintable(datePattern + QLatin1Char('|') + timePattern));
    // Dates go in as Julian day numbers and times as milliseconds since midnight.
    QCOMPARE(f.date(date.toJulianDay()), dateText);
    QCOMPARE(f.time(time.msecsSinceStartOfDay()), timeText);
    QCOMPARE(f.dateTime(date.toJulianDay(), time.msecsSinceStartOfDay()), dateTimeText);
    QString steps;
    PieceText sink{f, steps};
    // Years before 1 are QLocale's alone.
    if (f.writeDate(date.toJulianDay(), sink))
        QCOMPARE(steps, dateText);
    steps.clear();
    // Unlike writeDate, which may decline a year before 1, writeTime has to succeed for every row
    // here.
    QVERIFY(f.writeTime(time.msecsSinceStartOfDay(), sink));
    QCOMPARE(steps, timeText);

    // One row of three cells. CellText::text is given each column's type and must reach the same
    // texts from the stored values.
    RowBlock block(3);
    block.appendDate(date);
    block.appendTime(time);
    block.appendDateTime(date, time);
    const FieldType types[] = {FieldType::Date, FieldType::Time, FieldType::DateTime};
    const QString texts[] = {dateText, timeText, dateTimeText};
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(CellText::text(block, 0, c, types[c]), texts[c]);
    }
}

void tst_ValueText::formatterFallsBackToLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("datePattern");
    QTest::addColumn<QString>("timePattern");
    // Inside quotes a doubled quote stands for one, so 'y''s' reads y's. Outside them '' is a
    // single quote as well.
    QTest::newRow("names and quotes") << QLocale::c() << "dddd, d MMMM yyyy 'y''s' ddd MMM"
                                      << "HH 'h' mm''ss";
    QTest::newRow("two-digit year, odd runs") << QLocale::c() << "yy yyy yyyyy ddddd MMMMM"
                                              << "hhh:mmm:sss Hh";
    QTest::newRow("lower-case day period") << QLocale::c() << "dd.MM.yyyy"
                                           << "h:mm ap";
    QTest::newRow("day period as the locale writes it") << QLocale("en_US") << "M/d/yy"
                                                        << "h:mm:ss Ap";
    // zzz writes milliseconds in three digits: the 5 ms in one of the test times must appear as
    // 005.
    QTest::newRow("milliseconds") << QLocale::c() << "yyyy-MM-dd"
                                  << "HH:mm:ss.zzz";
    // QLocale writes Arabic-Indic digits here, which PieceText::digit cannot produce. The steps
    // therefore have to decline or bring such digits as pieces.
    QTest::newRow("native digits") << QLocale("ar_EG") << "d/M/yyyy"
                                   << "h:mm:ss AP";
    QTest::newRow("German names") << QLocale("de_DE") << "EEEE d. MMMM yyyy"
                                  << "HH:mm:ss";
    QTest::newRow("Traditional Chinese names") << QLocale("zh_TW") << "yyyy年M月d日 dddd"
                                               << "AP h:mm:ss";
    QTest::newRow("Korean, no CP950 form") << QLocale("ko_KR") << "yyyy. M. d. dddd"
                                           << "AP h:mm:ss";
}

// Patterns of other locales and patterns the compiled form leaves to
// QLocale: the texts are QLocale's either way, and characters CP950 lacks
// go through the converter (which counts them).
void tst_ValueText::formatterFallsBackToLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, datePattern);
    QFETCH(QString, timePattern);
    // Built directly from a locale and two patterns, so the current locale of ValueText plays no
    // part and the pairs need not be ones a locale would use itself.
    const DateTimeFormatter f(locale, datePattern, timePattern);
    const QDate dates[] = {QDate(2026, 12, 15), QDate(2024, 3, 9), QDate(987, 10, 4)};
    const QTime times[] = {QTime(0, 0, 5), QTime(12, 0, 0, 120), QTime(13, 5, 7, 5), QTime(23, 59, 59)};
    for (const QDate& d : dates) {
        QCOMPARE(f.date(d.toJulianDay()), locale.toString(d, datePattern));
        // Where the steps apply, they spell the same text.
        QString steps;
        PieceText sink{f, steps};
        // Declining is allowed here, so a false result is no failure. The finished string above
        // must be right in either case.
        if (f.writeDate(d.toJulianDay(), sink))
            QCOMPARE(steps, locale.toString(d, datePattern));
    }
    for (const QTime& t : times) {
        QCOMPARE(f.time(t.msecsSinceStartOfDay()), locale.toString(t, timePattern));
        QString steps;
        PieceText sink{f, steps};
        if (f.writeTime(t.msecsSinceStartOfDay(), sink))
            QCOMPARE(steps, locale.toString(t, timePattern));
    }
}

void tst_ValueText::decimalSeparatorFollowsLocale()
{
    // The decimal separator of the output follows the locale, while the decimal text given to
    // formatBcd keeps its point: "-2.25" comes out as "-2,25".
    ValueText::setLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(ValueText::formatFloat(1.5), QStringLiteral("1,5"));
    QCOMPARE(ValueText::formatBcd(u"-2.25"), QStringLiteral("-2,25"));
}

QTEST_GUILESS_MAIN(tst_ValueText)
#include "tst_valuetext.moc"

/*
 * Compares the number, date and time writers of CellBytes and the exact-decimal rule of CellText
 * with reference results. Doubles go through written() and toChars(), first from a fixed table and
 * then from large generated sets, while dates and times are compared with literal texts. Decimals
 * go into a RowBlock, and exactNumber()'s answer for each row is compared with the rule rebuilt
 * here from std::from_chars and std::to_chars. The random generators have fixed seeds, so a
 * failing value turns up again on the next run.
 */
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "export/CellBytes.h"

#include <QDate>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Without a format, std::to_chars gives the shortest digits that read back as the same double, in
// plain or scientific form, whichever is shorter. The longest results have 24 characters, such as
// -2.2250738585072014e-308, so 64 is ample.
QByteArray toChars(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return QByteArray(buf, r.ptr - buf);
}

// The caller provides DoubleRoom characters; writeDouble returns the end of what it wrote, and the
// distance from buf is the length.
QByteArray written(double value)
{
    char buf[CellBytes::DoubleRoom];
    return QByteArray(buf, CellBytes::writeDouble(buf, value) - buf);
}

// The first value where the two differ, as text for the failure message.
QByteArray firstMismatch(const std::function<double(quint64)>& make, quint64 count)
{
    for (quint64 i = 0; i < count; ++i) {
        const double v = make(i);
        // The writer spells these NaN and Infinity where std::to_chars gives nan and inf, so they
        // can't be compared here. Random bit patterns do produce them; doubleSpecials() checks
        // their spelling on its own.
        if (std::isnan(v) || std::isinf(v))
            continue;
        if (written(v) != toChars(v))
            return toChars(v) + " written as " + written(v);
    }
    // An empty result means that no value differed, which is what the callers test for.
    return {};
}

} // namespace

class tst_CellWriters : public QObject {
    Q_OBJECT
private slots:
    void doubleAsToChars_data();
    void doubleAsToChars();
    void doubleSpecials();
    void dateAndTime();
    void exactDecimals();
};

void tst_CellWriters::doubleAsToChars_data()
{
    QTest::addColumn<double>("value");
    // Many values sit at a limit: 1125899906842624 is 2^50, 2.2250738585072014e-308 the smallest
    // normal double and 5e-324 the smallest subnormal. Two literals have no double of their own
    // and round to the even neighbour: 9007199254740993 (2^53 + 1) becomes 9007199254740992, and
    // 4503599627370497.5 becomes 4503599627370498.
    const double values[] = {0.1,
                             0.2,
                             0.30000000000000004,
                             312.916667,
                             1.0,
                             10.0,
                             100.0,
                             1000.0,
                             10000.0,
                             100000.0,
                             123000.0,
                             1e15,
                             1e16,
                             1125899906842623.0,
                             1125899906842624.0,
                             0.001,
                             0.0015,
                             0.0001,
                             0.00123,
                             0.01,
                             9.999999999999999e-4,
                             4.75,
                             8.0,
                             1.5e-3,
                             2.5,
                             1e300,
                             1e-300,
                             5e-324,
                             1.7976931348623157e308,
                             2.2250738585072014e-308,
                             123456789012.345,
                             0.1 + 0.7,
                             1.0 / 3.0,
                             2.0 / 3.0,
                             9007199254740993.0,
                             4503599627370497.5};
    for (const double v : values) {
        QTest::addRow("%s", toChars(v).constData()) << v;
        QTest::addRow("-%s", toChars(v).constData()) << -v;
    }
}

// Every double the same bytes as std::to_chars writes.
void tst_CellWriters::doubleAsToChars()
{
    QFETCH(double, value);
    QCOMPARE(written(value), toChars(value));
}

void tst_CellWriters::doubleSpecials()
{
    QCOMPARE(written(0.0), QByteArray("0"));
    // Negative zero compares equal to zero, so the writer has to look at the sign itself to give
    // "-0".
    QCOMPARE(written(-0.0), QByteArray("-0"));
    QCOMPARE(written(std::numeric_limits<double>::quiet_NaN()), QByteArray("NaN"));
    QCOMPARE(written(std::numeric_limits<double>::infinity()), QByteArray("Infinity"));
    QCOMPARE(written(-std::numeric_limits<double>::infinity()), QByteArray("-Infinity"));

    QRandomGenerator rnd(20270103);
    // Few decimals: money, rates, hours, as the databases hand them out.
    for (const int decimals : {0, 1, 2, 3, 4, 6, 9, 12, 15}) {
        const double scale = std::pow(10.0, decimals);
        const QByteArray bad = firstMismatch(
            [&](quint64) {
                // An integer below 2^53 is exact in a double. About half the draws keep it and the
                // rest are reduced below 1e7, so long and short runs of digits both occur: 1234567
                // with two decimals is 12345.67.
                const double whole = double(rnd.bounded(quint64(1) << 53));
                return (rnd.bounded(2) ? whole : std::fmod(whole, 1e7)) / scale;
            },
            200000);
        QVERIFY2(bad.isEmpty(), bad.constData());
    }
    // Any bit pattern.
    QByteArray bad = firstMismatch([&](quint64) { return std::bit_cast<double>(rnd.generate64()); }, 500000);
    QVERIFY2(bad.isEmpty(), bad.constData());
    // Near the powers of ten and of two, where the form and the digits change.
    bad = firstMismatch(
        [&](quint64 i) {
            // Odd i takes a power of ten from 10^-20 to 10^19, even i a power of two from 2^-60 to
            // 2^59. The next line steps to the double just below or just above and multiplies half
            // of them by 7. For i = 41 the base is 10^0 and the step goes down, which gives
            // 0.9999999999999999.
            const double base = i % 2 ? std::pow(10.0, int(i / 2 % 40) - 20) : std::ldexp(1.0, int(i / 2 % 120) - 60);
            return std::nextafter(base, i % 4 < 2 ? 0.0 : 1e308) * (i % 8 < 4 ? 1 : 7);
        },
        4000);
    QVERIFY2(bad.isEmpty(), bad.constData());
    // Integers with trailing zeros, whose scientific form may be shorter.
    bad = firstMismatch([&](quint64 i) { return double(i % 1000) * std::pow(10.0, int(i / 1000 % 16)); }, 16000);
    // The index above runs through 0 to 999 for each power from 10^0 to 10^15. i = 5001 is 100000,
    // shorter as 1e+05; i = 3123 is 123000, shorter in plain digits than as 1.23e+05.
    QVERIFY2(bad.isEmpty(), bad.constData());
}

void tst_CellWriters::dateAndTime()
{
    const auto date = [](const QDate& d) {
        char buf[CellBytes::DateRoom];
        return QByteArray(buf, CellBytes::writeDate(buf, d.toJulianDay()) - buf);
    };
    const auto time = [](int ms) {
        char buf[CellBytes::TimeRoom];
        return QByteArray(buf, CellBytes::writeTime(buf, ms) - buf);
    };
    QCOMPARE(date(QDate(2024, 2, 29)), QByteArray("2024-02-29"));
    QCOMPARE(date(QDate(44, 3, 15)), QByteArray("0044-03-15"));
    // QDate's year -1 is 1 BC, written 0000, and so -45 becomes -0044. Years are padded to four
    // digits but may grow longer, as 12345 does.
    QCOMPARE(date(QDate(-1, 1, 1)), QByteArray("0000-01-01"));
    QCOMPARE(date(QDate(-45, 12, 31)), QByteArray("-0044-12-31"));
    QCOMPARE(date(QDate(12345, 6, 7)), QByteArray("12345-06-07"));
    QCOMPARE(time(0), QByteArray("00:00:00"));
    // The argument comes to 86399005 ms. A fraction has three digits: 5 gives .005, and 670 below
    // gives .670, not .67.
    QCOMPARE(time(((23 * 60 + 59) * 60 + 59) * 1000 + 5), QByteArray("23:59:59.005"));
    QCOMPARE(time(((7 * 60 + 5) * 60 + 9) * 1000 + 670), QByteArray("07:05:09.670"));
}

// A decimal is a number cell when it is the shortest text of its double
// (the worksheet's and the workbook's rule): the fast path for few digits
// gives what reading it and writing the double back gives.
void tst_CellWriters::exactDecimals()
{
    // The rule itself, the long way.
    const auto normal = [](QByteArray t) {
        t = t.trimmed();
        bool negative = t.startsWith('-');
        if (t.startsWith('-') || t.startsWith('+'))
            t = t.mid(1);
        // Zeros at the end are dropped only behind a point; otherwise 100 would turn into 1.
        if (t.contains('.')) {
            while (t.endsWith('0'))
                t.chop(1);
            if (t.endsWith('.'))
                t.chop(1);
        }
        // The zero right before the point stays, as in 0.05, and so does a lone 0.
        while (t.size() > 1 && t.startsWith('0') && t.at(1) != '.')
            t = t.mid(1);
        if (t.startsWith('.'))
            t.prepend('0');
        if (t.isEmpty() || t == "0")
            return QByteArray("0");
        return negative ? "-" + t : t;
    };
    // Gives the double if its shortest text is the same number as the input, else nothing.
    // 9007199254740993 reads as 9007199254740992, whose text differs, so it is no number cell.
    const auto expected = [&](const QByteArray& text) -> std::optional<double> {
        QByteArray body = text.trimmed();
        if (body.startsWith('-') || body.startsWith('+'))
            body = body.mid(1);
        // replace() changes body itself, so the digit test behind it sees the text without its
        // point, and the points must be counted first. "-" and "." end up empty; "1e5" fails on
        // its e, although std::from_chars would read it.
        if (body.count('.') > 1 || body.replace('.', "").isEmpty()
            || !std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const QByteArray n = normal(text);
        double v = 0;
        const auto r = std::from_chars(n.constData(), n.constData() + n.size(), v);
        if (r.ec != std::errc() || r.ptr != n.constData() + n.size())
            return std::nullopt;
        char buf[400];
        const auto w = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        if (normal(QByteArray(buf, w.ptr - buf)) != n)
            return std::nullopt;
        return v;
    };
    QRandomGenerator rnd(7);
    // Any decimal of up to 15 significant digits survives the way through a double; the list has
    // texts on both sides of that, with 15 digits in 123456789012345 and 16 in 1234567890123456.
    QList<QByteArray> texts{"8.00",
                            "-12.3400",
                            "0",
                            "-0.00",
                            "0.05",
                            "5.",
                            ".5",
                            "-.5",
                            "100",
                            "007.10",
                            "123456789012345",
                            "1234567890123456",
                            "12345678901234.5",
                            "0.1234567890123456",
                            "0.00000000000000000001",
                            "9007199254740993",
                            "99999999999999.99",
                            "0.30000000000000004",
                            "1e5",
                            "+1.5",
                            " 2.5",
                            "-",
                            ".",
                            "1.2.3"};
    for (int i = 0; i < 200000; ++i) {
        // Up to 17 digits before the point and 11 behind it go well past what a double can hold,
        // so both answers occur. With neither, the text would be empty or a bare "-" and is left
        // out.
        const int whole = int(rnd.bounded(18));
        const int fraction = int(rnd.bounded(12));
        QByteArray t = rnd.bounded(4) == 0 ? "-" : "";
        for (int k = 0; k < whole; ++k)
            t += char('0' + rnd.bounded(10));
        if (fraction) {
            t += '.';
            for (int k = 0; k < fraction; ++k)
                t += char('0' + rnd.bounded(10));
        }
        if (whole + fraction > 0)
            texts << t;
    }
    // With one column each decimal fills a row, so row r belongs to texts.at(r).
    RowBlock block(1);
    for (const QByteArray& t : texts)
        block.appendDecimal(t);
    for (int r = 0; r < block.rowCount(); ++r) {
        const std::optional<double> got = CellText::exactNumber(block, r, 0);
        const std::optional<double> want = expected(texts.at(r));
        QVERIFY2(got.has_value() == want.has_value(), texts.at(r).constData());
        // The bits are compared because == takes 0 and -0 as equal: "-0.00" must give a zero
        // without a sign.
        if (got)
            QVERIFY2(std::bit_cast<quint64>(*got) == std::bit_cast<quint64>(*want), texts.at(r).constData());
    }
}

QTEST_GUILESS_MAIN(tst_CellWriters)
#include "tst_cellwriters.moc"

/*
 * Checks the append functions of CellBytes byte for byte, from a single table. Each row carries a
 * callable that appends one value, the bytes it must add and the bool it must return; forms() runs
 * the callable on a buffer that is not empty and compares both. The text rows hand on appendUtf8's
 * own result, which is false when a limit cut the text, while the other forms are wrapped to count
 * as true.
 */
#include "export/CellBytes.h"

#include <QDate>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using Append = std::function<bool(QByteArray&)>;
// QTest finds a column by its meta-type, which this gives to the std::function alias for addColumn
// and QFETCH.
Q_DECLARE_METATYPE(Append)

namespace {

// The forms that return nothing, as an Append.
template <typename F>
Append always(F f)
{
    // f is captured by copy because the returned Append outlives this call: the table stores it
    // and forms() runs it later.
    return [f](QByteArray& out) {
        f(out);
        return true;
    };
}

// QDate has no year 0: its year -1 is 1 BC, so -1 here must be written as 0000 and -44 as -0043.
qint64 jd(int y, int m, int d)
{
    return QDate(y, m, d).toJulianDay();
}

} // namespace

// The machine-readable forms of the CSV and XLSX files, each appended to
// what the buffer holds already ("|"), never replacing it.
class tst_CellBytes : public QObject {
    Q_OBJECT
private slots:
    void forms_data()
    {
        QTest::addColumn<Append>("append");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("whole");
        using namespace CellBytes;
        const auto row = [](const char* name, Append a, const QByteArray& bytes, bool whole = true) {
            QTest::newRow(name) << a << bytes << whole;
        };
        row("int 0", always([](QByteArray& o) { appendInt(o, 0); }), "0");
        // The magnitude 2^63 doesn't fit in a qint64, so a writer that negates first and takes
        // digits afterwards would fail on this row.
        row("int min", always([](QByteArray& o) { appendInt(o, std::numeric_limits<qint64>::min()); }),
            "-9223372036854775808");
        row("int max", always([](QByteArray& o) { appendInt(o, std::numeric_limits<qint64>::max()); }),
            "9223372036854775807");
        // The shortest digits that read back as the very double.
        row("double 0.1 + 0.2", always([](QByteArray& o) { appendDouble(o, 0.1 + 0.2); }), "0.30000000000000004");
        row("double 0.1", always([](QByteArray& o) { appendDouble(o, 0.1); }), "0.1");
        row("double 1e21", always([](QByteArray& o) { appendDouble(o, 1e21); }), "1e+21");
        // Plain digits would take 21 characters against 5 for 1e+20. For 1234.5 it is the other
        // way round: 6 characters against 10 for 1.2345e+03.
        row("double 1e20: the shorter form", always([](QByteArray& o) { appendDouble(o, 1e20); }), "1e+20");
        row("double 1234.5: plain", always([](QByteArray& o) { appendDouble(o, 1234.5); }), "1234.5");
        row("double -0", always([](QByteArray& o) { appendDouble(o, -0.0); }), "-0");
        row("double smallest subnormal", always([](QByteArray& o) { appendDouble(o, 5e-324); }), "5e-324");
        row("double largest", always([](QByteArray& o) { appendDouble(o, std::numeric_limits<double>::max()); }),
            "1.7976931348623157e+308");
        row("double NaN", always([](QByteArray& o) { appendDouble(o, std::nan("")); }), "NaN");
        row("double -infinity", always([](QByteArray& o) { appendDouble(o, -HUGE_VAL); }), "-Infinity");
        row("date 2024-02-29", always([](QByteArray& o) { appendDate(o, jd(2024, 2, 29)); }), "2024-02-29");
        row("date year 1", always([](QByteArray& o) { appendDate(o, jd(1, 1, 1)); }), "0001-01-01");
        row("date 1 BC is year 0", always([](QByteArray& o) { appendDate(o, jd(-1, 12, 31)); }), "0000-12-31");
        row("date 44 BC is -0043", always([](QByteArray& o) { appendDate(o, jd(-44, 3, 15)); }), "-0043-03-15");
        row("date year 10000", always([](QByteArray& o) { appendDate(o, jd(10000, 1, 1)); }), "10000-01-01");
        row("time midnight", always([](QByteArray& o) { appendTime(o, 0); }), "00:00:00");
        // Times are milliseconds since midnight: 86399999 is 24 * 3600 * 1000 - 1. The fraction is
        // written only when it isn't zero, so 86399000 below ends with the seconds.
        row("time last millisecond", always([](QByteArray& o) { appendTime(o, 86399999); }), "23:59:59.999");
        row("time 5 ms", always([](QByteArray& o) { appendTime(o, 5); }), "00:00:00.005");
        row("date-time", always([](QByteArray& o) { appendDateTime(o, jd(1999, 12, 31), 86399000); }),
            "1999-12-31T23:59:59");
        // The length 4 is needed: without it the array would end at the leading zero byte and be
        // empty.
        row("hex", always([](QByteArray& o) { appendHex(o, QByteArray("\x00\x1F\xAB\xFF", 4)); }), "001FABFF");
        row("hex of nothing", always([](QByteArray& o) { appendHex(o, QByteArrayView()); }), "");
        // UTF-8, whole or cut at maxUnits UTF-16 units: a pair never split.
        const QString pair = QString::fromUtf8("a\xF0\x9F\x98\x80"); // a, U+1F600
        row(
            "utf-8 of 1, 2 and 3 bytes", [](QByteArray& o) { return appendUtf8(o, QStringLiteral("aé中")); },
            "a\xC3\xA9\xE4\xB8\xAD");
        row(
            "utf-8 of a pair", [pair](QByteArray& o) { return appendUtf8(o, pair); }, "a\xF0\x9F\x98\x80");
        // pair is three UTF-16 units: "a" and the two halves of U+1F600. A limit of 2 falls
        // between the halves, so "a" alone is written and the result is false; a limit of 3 takes
        // in the whole text and gives true.
        row(
            "utf-8 cut inside a pair leaves it out", [pair](QByteArray& o) { return appendUtf8(o, pair, 2); }, "a",
            false);
        row(
            "utf-8 cut after a pair", [pair](QByteArray& o) { return appendUtf8(o, pair, 3); }, "a\xF0\x9F\x98\x80");
        row(
            "utf-8 cut to nothing", [pair](QByteArray& o) { return appendUtf8(o, pair, 0); }, "", false);
        // A lone surrogate has no UTF-8 form, so U+FFFD (EF BF BD) takes its place. Nothing was
        // cut, so the result is still true.
        row(
            "utf-8 lone high surrogate", [](QByteArray& o) { return appendUtf8(o, QString(QChar(0xD83D))); },
            "\xEF\xBF\xBD");
        row(
            "utf-8 lone low surrogate", [](QByteArray& o) { return appendUtf8(o, QString(QChar(0xDE00)) + 'b'); },
            "\xEF\xBF\xBD"
            "b");
        row(
            "utf-8 of Latin-1 text, cut", [](QByteArray& o) { return appendUtf8(o, QLatin1StringView("abcd"), 2); },
            "ab", false);
    }
    void forms()
    {
        QFETCH(Append, append);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, whole);
        QByteArray out("|");
        QCOMPARE(append(out), whole);
        QCOMPARE(out, QByteArray("|") + bytes);
    }
};

QTEST_GUILESS_MAIN(tst_CellBytes)
#include "tst_cellbytes.moc"

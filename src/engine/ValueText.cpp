/*
 * Turns field values into text through one shared set of formats, built from the system locale on
 * first use and replaced by setLocale(). The number functions take only the decimal point from it,
 * while dates and times go to its DateTimeFormatter as day and millisecond counts. Exact decimals
 * stay digit strings from parseDecimal() to joinDecimal() and never pass through a double, so no
 * digit is lost to binary rounding. Doubles are split into digits and an exponent first, and the
 * layout is chosen from those.
 */
#include "engine/ValueText.h"

#include "engine/DateTimeFormatter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// The patterns are kept after repair and are the same strings dateTime was built with, so the
// pattern getters agree with the text produced.
struct Formats {
    QString datePattern;
    QString timePattern;
    QChar decimalPoint;
    DateTimeFormatter dateTime;
};

Formats makeFormats(const QLocale& locale)
{
    // Only the first character of the locale's separator is used, and a point stands in when the
    // locale gives none.
    const QString point = locale.decimalPoint();
    const QString date = ValueText::shortDatePatternFor(locale);
    const QString time = ValueText::longTimePatternFor(locale);
    return {date, time, point.isEmpty() ? QLatin1Char('.') : point.front(), DateTimeFormatter(locale, date, time)};
}

Formats& formats()
{
    static Formats f = makeFormats(QLocale::system());
    return f;
}

// Removes the time-zone field ("t", with brackets around it) and turns the
// CLDR day period "B", which Qt does not know, into Qt's "AP". Quoted
// literals are kept as they are.
QString repairTimePattern(const QString& pattern)
{
    // For example "Bh:mm:ss [t]" becomes "APh:mm:ss": B turns into AP, the bracketed zone is
    // dropped and the space before it is trimmed.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // A doubled quote flips this twice, so an escaped quote leaves the state as it was.
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == QLatin1Char('t') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            continue;
        if (c == QLatin1Char('B')) {
            // A run of B's is one field, so "BBBB" gives a single AP.
            while (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('B'))
                ++i;
            out += QStringLiteral("AP");
            continue;
        }
        out += c;
    }
    out = out.trimmed();
    if (out.isEmpty())
        out = QStringLiteral("HH:mm:ss");
    return out;
}

QString repairDatePattern(const QString& pattern)
{
    return pattern.trimmed().isEmpty() ? QStringLiteral("yyyy/M/d") : pattern.trimmed();
}

// Decimal text split into sign, integer digits and fraction digits.
struct Decimal {
    bool negative = false;
    QString intDigits;
    QString fracDigits;
};

Decimal parseDecimal(QStringView text)
{
    // "-012.50" gives negative, "12" and "50"; ".5" gives "0" and "5". The characters are not
    // checked, so the text must be plain digits without an exponent.
    Decimal d;
    text = text.trimmed();
    if (!text.isEmpty() && (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+'))) {
        d.negative = text.front() == QLatin1Char('-');
        text = text.mid(1);
    }
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    d.intDigits = (dot < 0 ? text : text.left(dot)).toString();
    if (dot >= 0)
        d.fracDigits = text.mid(dot + 1).toString();
    while (d.intDigits.size() > 1 && d.intDigits.front() == QLatin1Char('0'))
        d.intDigits.remove(0, 1);
    if (d.intDigits.isEmpty())
        d.intDigits = QStringLiteral("0");
    return d;
}

QString joinDecimal(Decimal d)
{
    // Zeros go before the zero test, so that "-0.00" comes out as "0" without its sign. The test
    // relies on parseDecimal() having reduced the integer part to a single "0".
    while (!d.fracDigits.isEmpty() && d.fracDigits.back() == QLatin1Char('0'))
        d.fracDigits.chop(1);
    const bool zero = d.intDigits == QLatin1String("0") && d.fracDigits.isEmpty();
    QString out;
    if (d.negative && !zero)
        out += QLatin1Char('-');
    out += d.intDigits;
    if (!d.fracDigits.isEmpty()) {
        out += formats().decimalPoint;
        out += d.fracDigits;
    }
    return out;
}

// Adds one unit in the last place of a digit string; returns the carry.
bool incrementDigits(QString& digits)
{
    // "1299" becomes "1300" with no carry; "999" becomes "000" and the carry is left to the
    // caller.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return false;
        }
    }
    return true;
}

} // namespace

namespace ValueText {

QString shortDatePatternFor(const QLocale& locale)
{
    return repairDatePattern(locale.dateFormat(QLocale::ShortFormat));
}

QString longTimePatternFor(const QLocale& locale)
{
    return repairTimePattern(locale.timeFormat(QLocale::LongFormat));
}

void setLocale(const QLocale& locale)
{
    // Assigned in place, so a reference from dateTimeFormatter() stays valid and follows the new
    // locale.
    formats() = makeFormats(locale);
}

QString shortDatePattern()
{
    return formats().datePattern;
}
QString longTimePattern()
{
    return formats().timePattern;
}

QString formatFloat(double value)
{
    // NaN and infinities must leave here, since their text has no exponent for the parsing below.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero also compares equal to 0 and loses its sign here.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits: d.dddddddddddddde±XX
    char buf[40];
    // to_chars writes no terminator, so one byte is held back for the one that the loop and atoi
    // below depend on.
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14);
    *res.ptr = '\0';
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[16];
    int n = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[n++] = *p;
    // p stands on the 'e', so this reads text such as "+20" or "-05".
    const int exponent = std::atoi(p + 1);
    while (n > 1 && digits[n - 1] == '0')
        --n;

    QString out;
    out.reserve(24);
    if (negative)
        out += QLatin1Char('-');
    const QChar point = formats().decimalPoint;
    // The exponent is taken after rounding to 15 digits, so 999999999999999.9 counts as 1E15 and
    // leaves the plain form.
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            out += QLatin1Char('0');
            out += point;
            // 0.00012 has exponent -4 and digits "12": three zeros follow the point, then the
            // digits.
            for (int i = -1; i > exponent; --i)
                out += QLatin1Char('0');
            out += QLatin1String(digits, n);
        } else {
            const int intCount = exponent + 1;
            // Zeros stripped earlier are put back here: 1500 has digits "15" and four integer
            // places. 12.5 has "125" and two places, which leaves "5" for the fraction.
            for (int i = 0; i < intCount; ++i)
                out += QLatin1Char(i < n ? digits[i] : '0');
            if (n > intCount) {
                out += point;
                out += QLatin1String(digits + intCount, n - intCount);
            }
        }
    } else {
        out += QLatin1Char(digits[0]);
        if (n > 1) {
            out += point;
            out += QLatin1String(digits + 1, n - 1);
        }
        out += QLatin1Char('E');
        out += QString::number(exponent);
    }
    return out;
}

QString formatBcd(QStringView decimalText)
{
    Decimal d = parseDecimal(decimalText);
    // "9.99995" has a fifth decimal of 5, so "9999" rolls over to "0000", the carry turns "9" into
    // "0", and the prepended 1 gives "10". The sign is held apart, so negative values round away
    // from zero too.
    if (d.fracDigits.size() > 4) {
        const bool roundUp = d.fracDigits.at(4) >= QLatin1Char('5');
        d.fracDigits.truncate(4);
        if (roundUp && incrementDigits(d.fracDigits)) {
            if (incrementDigits(d.intDigits))
                d.intDigits.prepend(QLatin1Char('1'));
        }
    }
    return joinDecimal(std::move(d));
}

QString formatExactDecimal(QStringView decimalText)
{
    return joinDecimal(parseDecimal(decimalText));
}

QString formatBool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString formatDate(const QDate& date)
{
    return date.isValid() ? formats().dateTime.date(date.toJulianDay()) : QString();
}

QString formatTime(const QTime& time)
{
    return time.isValid() ? formats().dateTime.time(time.msecsSinceStartOfDay()) : QString();
}

QString formatDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    return formats().dateTime.dateTime(dateTime.date().toJulianDay(), dateTime.time().msecsSinceStartOfDay());
}

const DateTimeFormatter& dateTimeFormatter()
{
    return formats().dateTime;
}

} // namespace ValueText

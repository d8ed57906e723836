#include "engine/ValueText.h"

#include "engine/DateTimeFormatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct Formats {
    QString datePattern;
    QString timePattern;
    QChar decimalPoint;
    DateTimeFormatter dateTime;
};

Formats makeFormats(const QLocale& locale)
{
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
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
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

// formatFloat's text with point as the decimal point; out has room for 40.
int floatChars(double value, char* out, char point)
{
    const auto put = [out](const char* text) {
        const int n = int(std::strlen(text));
        std::memcpy(out, text, size_t(n));
        return n;
    };
    if (std::isnan(value))
        return put("NAN");
    if (std::isinf(value))
        return put(value < 0 ? "-INF" : "INF");
    if (value == 0)
        return put("0");

    char digits[16];
    int n = 0;
    int exponent = 0;
    const bool negative = value < 0;
    if (!ValueText::shortDigits(value, digits, n, exponent)) {
        // 15 significant digits: d.dddddddddddddde±XX
        char buf[40];
        const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14);
        *res.ptr = '\0';
        const char* p = buf;
        if (negative)
            ++p;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                digits[n++] = *p;
        exponent = std::atoi(p + 1);
        while (n > 1 && digits[n - 1] == '0')
            --n;
    }

    char* o = out;
    if (negative)
        *o++ = '-';
    if (exponent >= -4 && exponent < 15) {
        if (exponent < 0) {
            *o++ = '0';
            *o++ = point;
            for (int i = -1; i > exponent; --i)
                *o++ = '0';
            std::memcpy(o, digits, size_t(n));
            o += n;
        } else {
            const int intCount = exponent + 1;
            for (int i = 0; i < intCount; ++i)
                *o++ = i < n ? digits[i] : '0';
            if (n > intCount) {
                *o++ = point;
                std::memcpy(o, digits + intCount, size_t(n - intCount));
                o += n - intCount;
            }
        }
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = point;
            std::memcpy(o, digits + 1, size_t(n - 1));
            o += n - 1;
        }
        *o++ = 'E';
        o = std::to_chars(o, out + 40, exponent).ptr;
    }
    return int(o - out);
}

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// parseDecimal, rounding as formatBcd (bcd) and joinDecimal over ASCII.
int decimalChars(QByteArrayView text, bool bcd, char* out, int cap)
{
    const QChar pointChar = formats().decimalPoint;
    if (pointChar.unicode() >= 0x80)
        return -1;
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && isSpace(*b))
        ++b;
    while (e > b && isSpace(e[-1]))
        --e;
    bool negative = false;
    if (b < e && (*b == '-' || *b == '+'))
        negative = *b++ == '-';
    const char* dot = static_cast<const char*>(std::memchr(b, '.', size_t(e - b)));
    const char* intEnd = dot ? dot : e;
    const char* frac = dot ? dot + 1 : e;
    // One more place for a carry, one for "0", "-" and the point.
    char buf[512];
    const qsizetype longest = (intEnd - b) + (e - frac) + 4;
    if (longest > qsizetype(sizeof buf) || longest > cap)
        return -1;
    // Integer digits from buf + 1 on, leaving room for a carry.
    char* intStart = buf + 1;
    qsizetype intLen = intEnd - b;
    std::memcpy(intStart, b, size_t(intLen));
    while (intLen > 1 && *intStart == '0') {
        ++intStart;
        --intLen;
    }
    if (intLen == 0) {
        *intStart = '0';
        intLen = 1;
    }
    char fracBuf[512];
    qsizetype fracLen = e - frac;
    std::memcpy(fracBuf, frac, size_t(fracLen));
    const auto increment = [](char* digits, qsizetype n) {
        for (qsizetype i = n - 1; i >= 0; --i) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                digits[i] = char(digits[i] + 1);
                return false;
            }
        }
        return true;
    };
    if (bcd && fracLen > 4) {
        const bool roundUp = fracBuf[4] >= '5';
        fracLen = 4;
        if (roundUp && increment(fracBuf, fracLen) && increment(intStart, intLen)) {
            *--intStart = '1';
            ++intLen;
        }
    }
    while (fracLen > 0 && fracBuf[fracLen - 1] == '0')
        --fracLen;
    const bool zero = intLen == 1 && *intStart == '0' && fracLen == 0;
    char* o = out;
    if (negative && !zero)
        *o++ = '-';
    std::memcpy(o, intStart, size_t(intLen));
    o += intLen;
    if (fracLen > 0) {
        *o++ = char(pointChar.unicode());
        std::memcpy(o, fracBuf, size_t(fracLen));
        o += fracLen;
    }
    return int(o - out);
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
    char buf[40];
    const int n = floatChars(value, buf, '.');
    QString out = QString::fromLatin1(buf, n);
    const QChar point = formats().decimalPoint;
    if (point != QLatin1Char('.'))
        out.replace(QLatin1Char('.'), point);
    return out;
}

bool shortDigits(double value, char (&digits)[16], int& count, int& exponent)
{
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double a = std::fabs(value);
    if (!(a >= 1e-7 && a < 1e15))
        return false;
    // The fewest decimals whose integer m reads back: m and the power are
    // exact, the division rounds once, so equality means m × 10^-d reads
    // back as value.
    for (int d = 0; d < int(std::size(kPowers)); ++d) {
        const double scaled = a * kPowers[d];
        if (scaled >= 1e15)
            return false;
        const double m = std::nearbyint(scaled);
        if (m == 0 || m / kPowers[d] != a)
            continue;
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(m));
        int n = int(r.ptr - buf);
        exponent = n - 1 - d;
        while (n > 1 && buf[n - 1] == '0')
            --n;
        std::memcpy(digits, buf, size_t(n));
        count = n;
        return true;
    }
    return false;
}

int formatFloatAscii(double value, char* out, int cap)
{
    const QChar point = formats().decimalPoint;
    if (point.unicode() >= 0x80 || cap < 40)
        return -1;
    return floatChars(value, out, char(point.unicode()));
}

int formatBcdAscii(QByteArrayView decimalText, char* out, int cap)
{
    return decimalChars(decimalText, true, out, cap);
}

int formatExactDecimalAscii(QByteArrayView decimalText, char* out, int cap)
{
    return decimalChars(decimalText, false, out, cap);
}

QString formatBcd(QStringView decimalText)
{
    Decimal d = parseDecimal(decimalText);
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

QString formatFixedDecimal(QStringView decimalText, int scale)
{
    Decimal d = parseDecimal(decimalText);
    scale = qMax(0, scale);
    if (d.fracDigits.size() > scale) {
        const bool roundUp = d.fracDigits.at(scale) >= QLatin1Char('5');
        d.fracDigits.truncate(scale);
        if (roundUp && (scale == 0 || incrementDigits(d.fracDigits))) {
            if (incrementDigits(d.intDigits))
                d.intDigits.prepend(QLatin1Char('1'));
        }
    }
    const bool zero = d.intDigits == QLatin1String("0")
        && std::all_of(d.fracDigits.cbegin(), d.fracDigits.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    QString out;
    out.reserve(d.intDigits.size() + scale + 2);
    if (d.negative && !zero)
        out += QLatin1Char('-');
    out += d.intDigits;
    if (scale > 0) {
        out += formats().decimalPoint;
        out += d.fracDigits;
        out += QString(scale - d.fracDigits.size(), QLatin1Char('0'));
    }
    return out;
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

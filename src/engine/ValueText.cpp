#include "engine/ValueText.h"

#include "engine/DateTimeFormatter.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A BCD field's decimals.
constexpr int kBcdPlaces = 4;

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

bool isSpaceOf(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isSpaceOf(char16_t c)
{
    return QChar::isSpace(c);
}

// Adds one unit in the last place of a digit string; returns the carry.
template <typename Char>
bool incrementDigits(Char* digits, qsizetype n)
{
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (digits[i] == Char('9')) {
            digits[i] = Char('0');
        } else {
            digits[i] = Char(digits[i] + 1);
            return false;
        }
    }
    return true;
}

// The room normalDecimal() needs for text: a sign, a carry, a "0" and the
// point besides the digits, and the zeros a padded fraction adds.
qsizetype normalDecimalRoom(qsizetype textLength, int places, bool pad)
{
    return textLength + 4 + (pad ? places : 0);
}

// The one decimal normaliser, over ASCII or UTF-16: the text trimmed, its
// sign, the integer digits without leading zeros ("0" for none), then the
// point and the fraction digits; "-" only when the number is not zero.
// places < 0 keeps the whole fraction; else it is rounded half away from
// zero to places digits, exactly that many when pad. Without pad trailing
// fraction zeros go. Writes at out (normalDecimalRoom()); returns the length.
template <typename Char>
qsizetype normalDecimal(const Char* b, const Char* e, int places, bool pad, Char point, Char* out)
{
    while (b < e && isSpaceOf(*b))
        ++b;
    while (e > b && isSpaceOf(e[-1]))
        --e;
    bool negative = false;
    if (b < e && (*b == Char('-') || *b == Char('+')))
        negative = *b++ == Char('-');
    const Char* intEnd = std::find(b, e, Char('.'));
    const Char* frac = intEnd == e ? e : intEnd + 1;
    while (intEnd - b > 1 && *b == Char('0'))
        ++b;
    // The digits, a place left in front for a carry.
    QVarLengthArray<Char, 256> digits(2 + (intEnd - b) + (e - frac));
    Char* ints = digits.data() + 1;
    qsizetype intLen = intEnd - b;
    std::copy(b, intEnd, ints);
    if (intLen == 0)
        ints[intLen++] = Char('0');
    Char* fracs = ints + intLen;
    qsizetype fracLen = e - frac;
    std::copy(frac, e, fracs);
    if (places >= 0 && fracLen > places) {
        const bool roundUp = fracs[places] >= Char('5');
        fracLen = places;
        if (roundUp && incrementDigits(fracs, fracLen) && incrementDigits(ints, intLen)) {
            *--ints = Char('1');
            ++intLen;
        }
    }
    if (!pad) {
        while (fracLen > 0 && fracs[fracLen - 1] == Char('0'))
            --fracLen;
    }
    const bool zero = intLen == 1 && ints[0] == Char('0')
        && std::all_of(fracs, fracs + fracLen, [](Char c) { return c == Char('0'); });
    Char* o = out;
    if (negative && !zero)
        *o++ = Char('-');
    o = std::copy(ints, ints + intLen, o);
    if (pad ? places > 0 : fracLen > 0) {
        *o++ = point;
        o = std::copy(fracs, fracs + fracLen, o);
        if (pad)
            o = std::fill_n(o, places - fracLen, Char('0'));
    }
    return o - out;
}

// normalDecimal() of UTF-16 text with the locale's decimal point.
QString normalDecimalText(QStringView text, int places, bool pad)
{
    QString out(normalDecimalRoom(text.size(), places, pad), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    out.truncate(normalDecimal(text.utf16(), text.utf16() + text.size(), places, pad,
                               char16_t(formats().decimalPoint.unicode()), o));
    return out;
}

template <size_t N>
constexpr bool isPowersOfTen(const double (&powers)[N])
{
    double p = 1;
    for (size_t d = 0; d < N; ++d, p *= 10) {
        if (powers[d] != p)
            return false;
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

// normalDecimal() of ASCII text with the locale's decimal point, when that
// is ASCII and the text fits cap; -1 otherwise.
int decimalChars(QByteArrayView text, int places, char* out, int cap)
{
    const QChar pointChar = formats().decimalPoint;
    if (pointChar.unicode() >= 0x80 || normalDecimalRoom(text.size(), places, false) > cap)
        return -1;
    return int(normalDecimal(text.data(), text.data() + text.size(), places, false, char(pointChar.unicode()), out));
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
    // kPowers[d] is 10^d, each exact in a double: the division below
    // rounds only once.
    static_assert(std::size(kPowers) == 23 && isPowersOfTen(kPowers));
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
    return decimalChars(decimalText, kBcdPlaces, out, cap);
}

int formatExactDecimalAscii(QByteArrayView decimalText, char* out, int cap)
{
    return decimalChars(decimalText, -1, out, cap);
}

int plainDecimalAscii(QByteArrayView text, char* out, int cap)
{
    // Blanks at the ends, a sign, digits with one point among them and at
    // least one digit: nothing else.
    qsizetype i = 0;
    qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return -1;
    }
    if (digits == 0)
        return -1;
    const qsizetype room = normalDecimalRoom(text.size(), -1, false);
    if (room <= cap)
        return int(normalDecimal(text.data(), text.data() + text.size(), -1, false, '.', out));
    // Leading zeros may make the text longer than its form.
    QVarLengthArray<char, 512> form(room);
    const qsizetype length = normalDecimal(text.data(), text.data() + text.size(), -1, false, '.', form.data());
    if (length > cap)
        return -1;
    std::memcpy(out, form.data(), size_t(length));
    return int(length);
}

QString formatBcd(QStringView decimalText)
{
    return normalDecimalText(decimalText, kBcdPlaces, false);
}

QString formatExactDecimal(QStringView decimalText)
{
    return normalDecimalText(decimalText, -1, false);
}

QString formatFixedDecimal(QStringView decimalText, int scale)
{
    return normalDecimalText(decimalText, qMax(0, scale), true);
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

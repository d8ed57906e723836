#pragma once

#include <QDate>
#include <QTime>

#include <optional>

// The calendar the cursors read dates and times of day into, whether from
// the database's ISO texts (PostgreSQL, SQLite) or from the ODBC driver's
// date structures: the proleptic Gregorian calendar as QDate counts it (no
// year 0; -1 is 1 BC), checked and counted here once for every backend.
namespace CivilDate {

constexpr bool isLeapYear(int year)
{
    if (year < 1)
        ++year;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int daysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr bool isValid(int year, int month, int day)
{
    return year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// The Julian day of a valid date (H. Hinnant's days_from_civil, from
// 1970-01-01): what QDate(year, month, day).toJulianDay() gives, inline.
constexpr qint64 julianDay(int year, int month, int day)
{
    qint64 y = year < 0 ? year + 1 : year; // astronomical numbering
    y -= month <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    constexpr qint64 kJulianDayOf1970 = 2440588;
    return era * 146097 + doe - 719468 + kJulianDayOf1970;
}

static_assert(julianDay(1970, 1, 1) == 2440588);
static_assert(julianDay(2000, 2, 29) == 2451604);
static_assert(julianDay(1, 1, 1) == 1721426);
static_assert(julianDay(-1, 12, 31) == 1721425);
static_assert(julianDay(-4714, 11, 24) == 0);

inline std::optional<QDate> date(int year, int month, int day)
{
    if (!isValid(year, month, day))
        return std::nullopt;
    return QDate::fromJulianDay(julianDay(year, month, day));
}

// A time of day, nothing past 23:59:59.999.
inline std::optional<QTime> time(int hour, int minute, int second, int msec = 0)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return std::nullopt;
    return QTime::fromMSecsSinceStartOfDay(((hour * 60 + minute) * 60 + second) * 1000 + msec);
}

// The digits of a fraction of a second at text[pos] (after its point), as
// milliseconds: further digits are read and dropped. Moves pos past them.
template <typename Char>
int fractionMsecs(const Char* text, qsizetype length, qsizetype& pos)
{
    int ms = 0;
    for (int scale = 100; pos < length && text[pos] >= Char('0') && text[pos] <= Char('9'); ++pos, scale /= 10)
        ms += int(text[pos] - Char('0')) * scale;
    return ms;
}

// "HH:MM:SS[.fff…]" at text[pos], two digits a field; nothing for another
// form or a time past 23:59:59. Moves pos past what it read; the fraction
// counts when withFraction, else it is read and dropped.
template <typename Char>
std::optional<QTime> isoTime(const Char* text, qsizetype length, qsizetype& pos, bool withFraction = true)
{
    const Char* t = text + pos;
    const auto digit = [t](int i) { return t[i] >= Char('0') && t[i] <= Char('9'); };
    if (length - pos < 8 || t[2] != Char(':') || t[5] != Char(':') || !digit(0) || !digit(1) || !digit(3) || !digit(4)
        || !digit(6) || !digit(7))
        return std::nullopt;
    const auto two = [t](int i) { return int(t[i] - Char('0')) * 10 + int(t[i + 1] - Char('0')); };
    pos += 8;
    int ms = 0;
    if (pos < length && text[pos] == Char('.')) {
        ++pos;
        ms = fractionMsecs(text, length, pos);
    }
    return time(two(0), two(3), two(6), withFraction ? ms : 0);
}

} // namespace CivilDate

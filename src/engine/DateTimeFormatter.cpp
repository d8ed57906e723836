/*
 * Turns two format patterns into lists of steps once, in the constructor, and then replays those
 * lists for each value. compile() splits a pattern into literals, padded numbers and name tables,
 * whose texts go into m_texts, shared by both patterns and kept both as QString and as CP950
 * bytes. To format, Parts works out the numeric fields and write() sends the steps to a sink that
 * appends either form. A pattern left uncompiled, or a day before kFirstFastDay, takes the slow
 * functions; a text without an exact CP950 form makes the append functions encode the finished
 * string.
 */
#include "engine/DateTimeFormatter.h"

#include "common/Cp950.h"

#include <QDate>
#include <QTime>

namespace {

constexpr int kMsecsPerHour = 3600000;
constexpr int kMsecsPerMinute = 60000;
// 1 January of the year 1: the compiled form needs no sign and no year 0.
constexpr qint64 kFirstFastDay = 1721426;

// Length of the run of equal characters starting at i, at least 1: in "dd.MM" it is 2 at index 0
// and 1 at index 2.
qsizetype repeatCount(const QString& pattern, qsizetype i)
{
    qsizetype j = i + 1;
    while (j < pattern.size() && pattern.at(j) == pattern.at(i))
        ++j;
    return j - i;
}

// Qt's reading of quoted text: '' is a quote, an unclosed quote runs to the
// end. i stands on the opening quote and ends behind the closing one.
QString readQuoted(const QString& pattern, qsizetype& i)
{
    QString out;
    // An opening quote followed at once by another is a literal quote, not an empty quoted text,
    // so both are consumed here.
    if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
        i += 2;
        return QStringLiteral("'");
    }
    ++i;
    while (i < pattern.size()) {
        if (pattern.at(i) == QLatin1Char('\'')) {
            // Inside quoted text a doubled quote stands for one quote and does not close it:
            // 'o''clock' gives o'clock.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        out += pattern.at(i++);
    }
    return out;
}

// Decides whether "h" means the 12-hour clock, which has to be known before the first "h" is
// compiled because the marker may come after it. A doubled quote flips the state twice and so
// leaves it unchanged.
bool containsAmPm(const QString& pattern)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
            return true;
    }
    return false;
}

// The two sinks offer the same text() and digit(), so write() and number() are compiled once for
// each and need no virtual calls. Each holds only a reference and appends, so what the target
// already contains is kept.
class Cp950Out {
public:
    explicit Cp950Out(QByteArray& out) : m_out(out) {}
    void text(const QString&, const QByteArray& cp950) { m_out.append(cp950); }
    void digit(int d) { m_out.append(char('0' + d)); }

private:
    QByteArray& m_out;
};

class StringOut {
public:
    explicit StringOut(QString& out) : m_out(out) {}
    void text(const QString& text, const QByteArray&) { m_out.append(text); }
    void digit(int d) { m_out.append(QChar(char16_t(u'0' + d))); }

private:
    QString& m_out;
};

// Writes value in decimal with leading zeros up to width; wider values are not cut. 5 at width 2
// gives "05", 12345 at width 4 gives all five digits. The value must not be negative.
template <class Out>
void number(Out& out, qint64 value, int width)
{
    char digits[24];
    int n = 0;
    // Digits come out lowest first, so they are buffered and written backwards. The do loop makes
    // zero yield one digit, and 24 places hold any qint64.
    do {
        digits[n++] = char(value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out.digit(0);
    while (n > 0)
        out.digit(digits[--n]);
}

} // namespace

// The fields of one value, from its numbers.
struct DateTimeFormatter::Parts {
    qint64 year = 0;
    int month = 0;
    int day = 0;
    int dayOfWeek = 0; // 1 = Monday
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Integer division throughout, so it holds only for days where nothing goes negative; callers
    // check fast() first. Day 1721426 gives a = 1753470, b = 48, c = 306, d = 0, e = 306 and m =
    // 10, which is 1 January of year 1, a Monday.
    void setDate(qint64 jd)
    {
        // Gregorian calendar from the Julian day, years from 1 on.
        const qint64 a = jd + 32044;
        const qint64 b = (4 * a + 3) / 146097;
        const qint64 c = a - 146097 * b / 4;
        const qint64 d = (4 * c + 3) / 1461;
        const qint64 e = c - 1461 * d / 4;
        // Months are counted from March here, so the leap day falls at the end of the counted
        // year. m = 10 and 11 are January and February, which m / 10 moves into the next calendar
        // year.
        const qint64 m = (5 * e + 2) / 153;
        day = int(e - (153 * m + 2) / 5 + 1);
        month = int(m + 3 - 12 * (m / 10));
        year = 100 * b + d - 4800 + m / 10;
        dayOfWeek = int(jd % 7) + 1;
    }
    // 45296000 gives 12, 34 and 56. Milliseconds below a full second are dropped, not rounded.
    void setTime(int msecs)
    {
        hour = msecs / kMsecsPerHour;
        minute = msecs % kMsecsPerHour / kMsecsPerMinute;
        second = msecs % kMsecsPerMinute / 1000;
    }
    qint64 value(Field field) const;
};

DateTimeFormatter::DateTimeFormatter(const QLocale& locale, const QString& datePattern, const QString& timePattern)
    : m_locale(locale)
    , m_datePattern(datePattern)
    , m_timePattern(timePattern)
{
    // The date goes first: both calls append to m_texts, and the steps keep indexes into it, so
    // entries may be added but not removed or reordered.
    m_date = compile(datePattern, true);
    m_time = compile(timePattern, false);
}

// Stores the text with its CP950 bytes and returns its index. The encoding is done here once, so
// writing a cell only copies bytes.
int DateTimeFormatter::addText(const QString& text)
{
    m_texts.push_back({text, Cp950::encode(text)});
    return int(m_texts.size() - 1);
}

// Follows QLocale's reading of a pattern: runs of one letter, capped per
// letter, letters of the other kind (time letters in a date) as they are.
DateTimeFormatter::Pattern DateTimeFormatter::compile(const QString& pattern, bool forDate)
{
    // A Pattern starts out with compiled false, so returning it early is enough to send this
    // pattern through QLocale.
    Pattern p;
    if (m_locale.zeroDigit() != QLatin1String("0"))
        return p;
    const bool twelveHour = containsAmPm(pattern);
    const auto addLiteral = [&](const QString& text) {
        // Neighbouring literals are joined into one piece, so that write() does one append for
        // them. The whole text is encoded again to keep both forms of the piece in step. After a
        // Number or Name step a new piece is started.
        if (!p.ops.empty() && p.ops.back().step == Step::Text) {
            Piece& last = m_texts[size_t(p.ops.back().text)];
            last.text += text;
            last.cp950 = Cp950::encode(last.text);
        } else {
            p.ops.push_back({Step::Text, Field::Day, 0, addText(text)});
        }
    };
    const auto addNumber = [&](Field field, qsizetype width) { p.ops.push_back({Step::Number, field, int(width), 0}); };
    // Puts the names side by side in m_texts and keeps only the first index. name() is called with
    // 1 to count, the numbering that Parts::value() uses for these fields.
    const auto addNames = [&](Field field, int count, const auto& name) {
        const int first = int(m_texts.size());
        for (int i = 1; i <= count; ++i)
            addText(name(i));
        p.ops.push_back({Step::Name, field, 0, first});
    };
    const auto format = [](qsizetype repeat) { return repeat == 3 ? QLocale::ShortFormat : QLocale::LongFormat; };

    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // readQuoted() has already moved i behind the closing quote, so the step at the end of
            // the loop must be skipped.
            addLiteral(readQuoted(pattern, i));
            continue;
        }
        qsizetype repeat = repeatCount(pattern, i);
        bool used = true;
        const char16_t letter = c.unicode();
        if (forDate && letter == u'y') {
            // Capping repeat also limits how far i moves, and the rest of the run is read again.
            // "yyyyy" is a four-digit year and then a single "y", which is a literal; "yyy" is a
            // two-digit year and a literal "y".
            if (repeat >= 4) {
                repeat = 4;
                addNumber(Field::Year, 4);
            } else if (repeat >= 2) {
                repeat = 2;
                addNumber(Field::YearOfCentury, 2);
            } else {
                used = false;
            }
        } else if (forDate && (letter == u'M' || letter == u'd')) {
            // One or two letters give the number, padded to that many digits; three give the short
            // name and four the long one. For "d" the names are those of weekdays, not of days of
            // the month.
            repeat = qMin<qsizetype>(repeat, 4);
            const bool month = letter == u'M';
            if (repeat <= 2)
                addNumber(month ? Field::Month : Field::Day, repeat);
            else if (month)
                addNames(Field::Month, 12, [&](int m) { return m_locale.monthName(m, format(repeat)); });
            else
                addNames(Field::WeekDay, 7, [&](int d) { return m_locale.dayName(d, format(repeat)); });
        } else if (!forDate && (letter == u'h' || letter == u'H' || letter == u'm' || letter == u's')) {
            repeat = qMin<qsizetype>(repeat, 2);
            Field field = Field::Second;
            if (letter == u'h' && twelveHour)
                field = Field::Hour12;
            else if (letter == u'h' || letter == u'H')
                field = Field::Hour24;
            else if (letter == u'm')
                field = Field::Minute;
            addNumber(field, repeat);
        } else if (!forDate && (letter == u'a' || letter == u'A')) {
            // "ap" counts as one marker just as "a" does, so its "p" must be consumed too or it
            // would appear as text.
            const bool pair = i + 1 < pattern.size() && pattern.at(i + 1).toLower() == QLatin1Char('p');
            // "Ap" and "aP" keep the locale's own case: left to QLocale.
            if (pair && (pattern.at(i + 1).isUpper() != c.isUpper()))
                return {};
            repeat = pair ? 2 : 1;
            const bool upper = letter == u'A';
            addNames(Field::HalfOfDay, 2, [&](int half) {
                const QString text = half == 1 ? m_locale.amText() : m_locale.pmText();
                return upper ? text.toUpper() : text.toLower();
            });
        } else if (!forDate && (letter == u'z' || letter == u't')) {
            // Giving up here may leave texts of this pattern in m_texts. No step refers to them,
            // as the steps are dropped with p.
            return {}; // milliseconds and time zones: left to QLocale
        } else {
            used = false;
        }
        if (!used)
            addLiteral(QString(repeat, c));
        i += repeat;
    }
    p.compiled = true;
    p.cp950 = true;
    // Encoding and decoding must give the same text back. The check runs over all texts stored so
    // far, so the time pattern, compiled second, also depends on the texts of the date.
    for (const Piece& piece : m_texts) {
        if (Cp950::decode(piece.cp950) != piece.text)
            p.cp950 = false; // the "?" must go through the counting converter
    }
    return p;
}

qint64 DateTimeFormatter::Parts::value(Field field) const
{
    switch (field) {
    case Field::Day:
        return day;
    case Field::Month:
        return month;
    case Field::Year:
        return year;
    case Field::YearOfCentury:
        return year % 100;
    case Field::Hour12:
        // Hour 0 becomes 12, 13 becomes 1, and 12 stays 12.
        return hour > 12 ? hour - 12 : hour == 0 ? 12 : hour;
    case Field::Hour24:
        return hour;
    case Field::Minute:
        return minute;
    case Field::Second:
        return second;
    case Field::WeekDay:
        return dayOfWeek;
    case Field::HalfOfDay:
        return hour < 12 ? 1 : 2;
    }
    return 0;
}

// The caller must have filled the fields that p uses: setDate() for a date pattern, setTime() for
// a time pattern. For March a month name step has index 2, so it takes the third entry of its
// table.
template <class Out>
void DateTimeFormatter::write(const Pattern& p, const Parts& parts, Out& out) const
{
    for (const Op& op : p.ops) {
        if (op.step == Step::Number) {
            number(out, parts.value(op.field), op.width);
        } else {
            // Names are numbered from 1, as the fields count.
            const qint64 index = op.step == Step::Name ? parts.value(op.field) - 1 : 0;
            const Piece& t = m_texts[size_t(op.text + index)];
            out.text(t.text, t.cp950);
        }
    }
}

bool DateTimeFormatter::fast(const Pattern& p, qint64 julianDay) const
{
    return p.compiled && julianDay >= kFirstFastDay;
}

QString DateTimeFormatter::slowDate(qint64 julianDay) const
{
    return m_locale.toString(QDate::fromJulianDay(julianDay), m_datePattern);
}

QString DateTimeFormatter::slowTime(int msecs) const
{
    return m_locale.toString(QTime::fromMSecsSinceStartOfDay(msecs), m_timePattern);
}

QString DateTimeFormatter::date(qint64 julianDay) const
{
    if (!fast(m_date, julianDay))
        return slowDate(julianDay);
    Parts parts;
    parts.setDate(julianDay);
    QString out;
    out.reserve(24);
    StringOut sink(out);
    write(m_date, parts, sink);
    return out;
}

QString DateTimeFormatter::time(int msecs) const
{
    if (!m_time.compiled)
        return slowTime(msecs);
    Parts parts;
    parts.setTime(msecs);
    QString out;
    out.reserve(16);
    StringOut sink(out);
    write(m_time, parts, sink);
    return out;
}

QString DateTimeFormatter::dateTime(qint64 julianDay, int msecs) const
{
    // Anything under one second after midnight counts as no time, so 999 gives the date alone and
    // 1000 gives date and time.
    const bool midnight = msecs < 1000;
    // If either part needs QLocale, the text is put together from date() and time(), each of which
    // still takes its own fast path where it can.
    if (!fast(m_date, julianDay) || !m_time.compiled) {
        if (midnight)
            return date(julianDay);
        return date(julianDay) + QLatin1Char(' ') + time(msecs);
    }
    Parts parts;
    parts.setDate(julianDay);
    QString out;
    out.reserve(40);
    StringOut sink(out);
    write(m_date, parts, sink);
    if (!midnight) {
        parts.setTime(msecs);
        out.append(QLatin1Char(' '));
        write(m_time, parts, sink);
    }
    return out;
}

void DateTimeFormatter::appendDateCp950(qint64 julianDay, QByteArray& out) const
{
    // date() checks the day again, so a compiled pattern that only lacks exact CP950 bytes is
    // still written from its steps and then encoded.
    if (!fast(m_date, julianDay) || !m_date.cp950) {
        Cp950::appendEncoded(out, date(julianDay));
        return;
    }
    Parts parts;
    parts.setDate(julianDay);
    Cp950Out sink(out);
    write(m_date, parts, sink);
}

void DateTimeFormatter::appendTimeCp950(int msecs, QByteArray& out) const
{
    if (!m_time.compiled || !m_time.cp950) {
        Cp950::appendEncoded(out, time(msecs));
        return;
    }
    Parts parts;
    parts.setTime(msecs);
    Cp950Out sink(out);
    write(m_time, parts, sink);
}

void DateTimeFormatter::appendDateTimeCp950(qint64 julianDay, int msecs, QByteArray& out) const
{
    appendDateCp950(julianDay, out);
    // Uses the same limit as dateTime(), so both forms agree on when the time is left out.
    if (msecs >= 1000) {
        out.append(' ');
        appendTimeCp950(msecs, out);
    }
}

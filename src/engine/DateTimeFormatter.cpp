/*
 * Formats dates and times by locale patterns, quickly enough for many cells, by compiling each
 * pattern once into steps. The constructor does this for both patterns; a step is a literal, a
 * number or a name, and literals and names live in one text list that the steps refer to by index.
 * The formatting methods run the steps into a string. Where a pattern was not compiled, or a value
 * cannot take the fast way, they hand the original pattern to QLocale instead, so both ways must
 * give the same text.
 */
#include "engine/DateTimeFormatter.h"

#include <QDate>
#include <QTime>

namespace {

// Letter case counts: "MMmm" is a run of two and then another run of two.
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
    // Two quotes with nothing between them are one literal quote, not an empty quoted text.
    if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
        i += 2;
        return QStringLiteral("'");
    }
    ++i;
    while (i < pattern.size()) {
        if (pattern.at(i) == QLatin1Char('\'')) {
            // A doubled quote inside quoted text stays as one: 'o''clock' reads as o'clock.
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

bool containsAmPm(const QString& pattern)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        // A doubled quote switches the state twice and so leaves it unchanged. Letters inside
        // quotes must not count, or a quoted word with an "a" would turn the hours to twelve-hour
        // form.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
            return true;
    }
    return false;
}

// The sink that the steps write to. It holds references only, so the string and the text list must
// outlive it, and digit expects a value from 0 to 9.
class StringOut {
public:
    StringOut(QString& out, const std::vector<QString>& texts) : m_out(out), m_texts(texts) {}
    void piece(int index) { m_out.append(m_texts[size_t(index)]); }
    void digit(int d) { m_out.append(QChar(char16_t(u'0' + d))); }

private:
    QString& m_out;
    const std::vector<QString>& m_texts;
};

} // namespace

DateTimeFormatter::DateTimeFormatter(const QLocale& locale, const QString& datePattern, const QString& timePattern)
    : m_locale(locale)
    , m_datePattern(datePattern)
    , m_timePattern(timePattern)
{
    m_date = compile(datePattern, true);
    m_time = compile(timePattern, false);
}

int DateTimeFormatter::addText(const QString& text)
{
    m_texts.push_back(text);
    return int(m_texts.size() - 1);
}

// Follows QLocale's reading of a pattern: runs of one letter, capped per
// letter, letters of the other kind (time letters in a date) as they are.
DateTimeFormatter::Pattern DateTimeFormatter::compile(const QString& pattern, bool forDate)
{
    Pattern p;
    // The sink writes ASCII digits, so a locale with digits of its own is left uncompiled and goes
    // to QLocale.
    if (m_locale.zeroDigit() != QLatin1String("0"))
        return p;
    // Looked up before the loop because the hour usually stands before the AM/PM mark: in "h:mm
    // ap" the "h" must already know of it.
    const bool twelveHour = containsAmPm(pattern);
    const auto addLiteral = [&](const QString& text) {
        // Neighbouring literals join into one step. The last step's text belongs to that step
        // alone, so extending it changes no other.
        if (!p.ops.empty() && p.ops.back().step == Step::Text) {
            m_texts[size_t(p.ops.back().text)] += text;
        } else {
            p.ops.push_back({Step::Text, Field::Day, 0, addText(text)});
        }
    };
    const auto addNumber = [&](Field field, qsizetype width) { p.ops.push_back({Step::Number, field, int(width), 0}); };
    const auto addNames = [&](Field field, int count, const auto& name) {
        // The names go in one after another and the step keeps the index of the first, so name i
        // stands at first + i - 1. Nothing else may be added to the list in between.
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
            addLiteral(readQuoted(pattern, i));
            continue;
        }
        qsizetype repeat = repeatCount(pattern, i);
        bool used = true;
        const char16_t letter = c.unicode();
        if (forDate && letter == u'y') {
            // Only the letters used are consumed. "yyyyy" is a four-digit year and then a literal
            // "y"; "yyy" is a two-digit year and then a literal "y".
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
            // One or two letters give a number, three the short name, four the long one; a fifth
            // starts a new run.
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
            // "h" counts to twelve only when the pattern has an AM/PM mark; "H" stays on 24 hours
            // either way.
            if (letter == u'h' && twelveHour)
                field = Field::Hour12;
            else if (letter == u'h' || letter == u'H')
                field = Field::Hour24;
            else if (letter == u'm')
                field = Field::Minute;
            addNumber(field, repeat);
        } else if (!forDate && (letter == u'a' || letter == u'A')) {
            // "a" alone means the same as "ap", so the "p" is consumed only when it follows
            // directly.
            const bool pair = i + 1 < pattern.size() && pattern.at(i + 1).toLower() == QLatin1Char('p');
            // "Ap" and "aP" keep the locale's own case: left to QLocale.
            if (pair && (pattern.at(i + 1).isUpper() != c.isUpper()))
                return {};
            repeat = pair ? 2 : 1;
            const bool upper = letter == u'A';
            // Index 1 is the morning text and 2 the afternoon text, in the case of the pattern's
            // letter.
            addNames(Field::HalfOfDay, 2, [&](int half) {
                const QString text = half == 1 ? m_locale.amText() : m_locale.pmText();
                return upper ? text.toUpper() : text.toLower();
            });
        } else if (!forDate && (letter == u'z' || letter == u't')) {
            return {}; // milliseconds and time zones: left to QLocale
        } else {
            used = false;
        }
        if (!used)
            addLiteral(QString(repeat, c));
        i += repeat;
    }
    // Set only once the whole pattern is read. Texts added before an early return stay in the
    // list, but no step refers to them.
    p.compiled = true;
    return p;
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
    QString out;
    out.reserve(24);
    StringOut sink(out, m_texts);
    // On failure the string begun here is dropped and the whole date is formatted again by
    // QLocale.
    if (!writeDate(julianDay, sink))
        return slowDate(julianDay);
    return out;
}

QString DateTimeFormatter::time(int msecs) const
{
    QString out;
    out.reserve(16);
    StringOut sink(out, m_texts);
    if (!writeTime(msecs, sink))
        return slowTime(msecs);
    return out;
}

QString DateTimeFormatter::dateTime(qint64 julianDay, int msecs) const
{
    // The first second of the day counts as midnight, and the time is left out: 999 ms shows the
    // date alone, 1000 ms shows the time too.
    const bool midnight = msecs < 1000;
    // When either half cannot go the fast way, each is formatted on its own, and one of them may
    // still use its compiled steps.
    if (!fast(m_date, julianDay) || !m_time.compiled) {
        if (midnight)
            return date(julianDay);
        return date(julianDay) + QLatin1Char(' ') + time(msecs);
    }
    Parts parts;
    parts.setDate(julianDay);
    QString out;
    out.reserve(40);
    StringOut sink(out, m_texts);
    write(m_date, parts, sink);
    if (!midnight) {
        // The time parts are needed only from here on, and must be set before the time steps run.
        parts.setTime(msecs);
        out.append(QLatin1Char(' '));
        write(m_time, parts, sink);
    }
    return out;
}

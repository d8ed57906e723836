#pragma once

#include <QLocale>
#include <QString>

#include <vector>

// Date and time texts in a locale's patterns, the same as QLocale::toString
// gives, but compiled once: a cell costs a few integer divisions and
// appends, not a locale lookup. Dates are Julian day numbers, times
// milliseconds since midnight, as the row cache stores them. Whatever the
// compiled form cannot reproduce exactly (a pattern letter it does not
// know, native digits, years before 1) goes through QLocale instead.
class DateTimeFormatter {
public:
    DateTimeFormatter(const QLocale& locale, const QString& datePattern, const QString& timePattern);

    QString date(qint64 julianDay) const;
    QString time(int msecs) const;
    // The date alone when hours, minutes and seconds are all zero.
    QString dateTime(qint64 julianDay, int msecs) const;

    // Whether both patterns were compiled, so that no cell of a year from 1
    // on needs QLocale.
    bool isCompiled() const { return m_date.compiled && m_time.compiled; }

    // The compiled steps, for writers that keep the texts in an encoding of
    // their own: out.piece(i) for the text piece(i), out.digit(d) for each
    // digit. They return false, having written nothing, where the compiled
    // form does not apply; date() and time() give the text then.
    int pieceCount() const { return int(m_texts.size()); }
    const QString& piece(int index) const { return m_texts[size_t(index)]; }
    template <class Out>
    bool writeDate(qint64 julianDay, Out& out) const
    {
        if (!fast(m_date, julianDay))
            return false;
        Parts parts;
        parts.setDate(julianDay);
        write(m_date, parts, out);
        return true;
    }
    template <class Out>
    bool writeTime(int msecs, Out& out) const
    {
        if (!m_time.compiled)
            return false;
        Parts parts;
        parts.setTime(msecs);
        write(m_time, parts, out);
        return true;
    }

    // One step of a compiled pattern: a literal (m_texts[text]), a number
    // field at least width digits wide, or a name from the table of names
    // starting at m_texts[text], picked by a field.
    enum class Step : quint8 { Text, Number, Name };
    enum class Field : quint8 { Day, Month, Year, YearOfCentury, Hour12, Hour24, Minute, Second, WeekDay, HalfOfDay };
    struct Op {
        Step step;
        Field field;
        int width;
        int text;
    };
    // The time pattern's steps, for writers that turn them into a program
    // of their own; nullptr when it was not compiled.
    const std::vector<Op>* timeOps() const { return m_time.compiled ? &m_time.ops : nullptr; }

private:
    struct Pattern {
        std::vector<Op> ops;
        bool compiled = false; // else QLocale formats it
    };

    // The fields of one value, from its numbers.
    struct Parts {
        qint64 year = 0;
        int month = 0;
        int day = 0;
        int dayOfWeek = 0; // 1 = Monday
        int hour = 0;
        int minute = 0;
        int second = 0;

        void setDate(qint64 jd)
        {
            // Gregorian calendar from the Julian day, years from 1 on.
            const qint64 a = jd + 32044;
            const qint64 b = (4 * a + 3) / 146097;
            const qint64 c = a - 146097 * b / 4;
            const qint64 d = (4 * c + 3) / 1461;
            const qint64 e = c - 1461 * d / 4;
            const qint64 m = (5 * e + 2) / 153;
            day = int(e - (153 * m + 2) / 5 + 1);
            month = int(m + 3 - 12 * (m / 10));
            year = 100 * b + d - 4800 + m / 10;
            dayOfWeek = int(jd % 7) + 1;
        }
        void setTime(int msecs)
        {
            hour = msecs / 3600000;
            minute = msecs % 3600000 / 60000;
            second = msecs % 60000 / 1000;
        }
        qint64 value(Field field) const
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
    };

    template <class Out>
    static void number(Out& out, qint64 value, int width)
    {
        // Days, months, hours, minutes and seconds.
        if (value >= 0 && value < 100 && width <= 2) {
            if (value >= 10 || width == 2)
                out.digit(int(value / 10));
            out.digit(int(value % 10));
            return;
        }
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char(value % 10);
            value /= 10;
        } while (value > 0);
        for (int i = n; i < width; ++i)
            out.digit(0);
        while (n > 0)
            out.digit(digits[--n]);
    }
    template <class Out>
    void write(const Pattern& p, const Parts& parts, Out& out) const
    {
        for (const Op& op : p.ops) {
            if (op.step == Step::Number) {
                number(out, parts.value(op.field), op.width);
            } else {
                // Names are numbered from 1, as the fields count.
                const qint64 index = op.step == Step::Name ? parts.value(op.field) - 1 : 0;
                out.piece(int(op.text + index));
            }
        }
    }
    bool fast(const Pattern& p, qint64 julianDay) const
    {
        // From 1 January of the year 1: no sign and no year 0.
        return p.compiled && julianDay >= 1721426;
    }

    Pattern compile(const QString& pattern, bool forDate);
    int addText(const QString& text);
    QString slowDate(qint64 julianDay) const;
    QString slowTime(int msecs) const;

    QLocale m_locale;
    QString m_datePattern;
    QString m_timePattern;
    std::vector<QString> m_texts;
    Pattern m_date;
    Pattern m_time;
};

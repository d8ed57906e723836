#pragma once

#include <QByteArray>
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
    // on needs QLocale, and their texts all have CP950 forms.
    bool isCompiled() const { return m_date.compiled && m_time.compiled && m_date.cp950 && m_time.cp950; }

    // The same texts appended as CP950 bytes.
    void appendDateCp950(qint64 julianDay, QByteArray& out) const;
    void appendTimeCp950(int msecs, QByteArray& out) const;
    void appendDateTimeCp950(qint64 julianDay, int msecs, QByteArray& out) const;

private:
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
    struct Piece {
        QString text;
        QByteArray cp950;
    };

    struct Pattern {
        std::vector<Op> ops;
        bool compiled = false; // else QLocale formats it
        bool cp950 = false;    // every text has an exact CP950 form
    };
    struct Parts;

    Pattern compile(const QString& pattern, bool forDate);
    int addText(const QString& text);
    bool fast(const Pattern& p, qint64 julianDay) const;
    template <class Out>
    void write(const Pattern& p, const Parts& parts, Out& out) const;
    QString slowDate(qint64 julianDay) const;
    QString slowTime(int msecs) const;

    QLocale m_locale;
    QString m_datePattern;
    QString m_timePattern;
    std::vector<Piece> m_texts;
    Pattern m_date;
    Pattern m_time;
};

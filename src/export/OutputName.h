#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// An export's file name with placeholders, as -o and a job's Output= take
// it:
//
//   {date:FMT}, {time:FMT}  the run's start, local time; FMT of the fields
//                           yyyy MM dd HH mm ss and anything but letters
//                           ({date} alone is yyyyMMdd, {time} HHmmss)
//   {roc:FMT}               the same with yyy, the year of the Republic of
//                           China (115 for 2026; {roc} alone is yyyMMdd)
//   {param:NAME}            the run's parameter NAME (in any letter case)
//   {sheet}                 the statement's sheet name in a script
//   {n}                     the part number of a split export (1, 2, …)
//   {{ and }}               a literal brace
//
// A name without braces is used as it is. A split export's parts of a
// name without {n} are numbered before the extension: out.xlsx,
// out-2.xlsx, out-3.xlsx, … Errors are AppError, in words for the
// command line.
class OutputName {
public:
    // What the placeholders take their values from.
    struct Run {
        QDateTime start = QDateTime::currentDateTime();
        QList<QPair<QString, QString>> params; // name → value, in order
        std::optional<QString> sheet;          // none outside a script
    };

    // Throws AppError for an unknown placeholder, a bad format, a lone
    // brace.
    static OutputName parse(const QString& pattern);

    const QString& pattern() const { return m_pattern; }
    // No placeholder at all (literal braces count as none).
    bool isPlain() const;
    // Holds {n}.
    bool numbersParts() const;
    bool namesSheet() const;
    // The parameters it names, in order, each once.
    QStringList parameterNames() const;

    // The file name of a part (from 1). Throws AppError for a missing
    // parameter or sheet, and for a value that no file name can hold (a
    // "/", a NUL, "." or "..", a name part past 255 bytes).
    QString name(const Run& run, int part = 1) const;

    // fileName with "-N" before its extension (nothing for the first).
    static QString numbered(const QString& fileName, int part);
    // text with its braces doubled, for a folder put in front of a pattern.
    static QString escaped(const QString& text);

private:
    enum class Kind { Literal, Date, Roc, Param, Sheet, Part };
    enum class Field { Text, Year, RocYear, Month, Day, Hour, Minute, Second };
    struct Piece {
        Field field;
        QString text; // Text
    };
    struct Item {
        Kind kind;
        QString text;              // Literal, Param: the name
        std::vector<Piece> format; // Date, Roc
        QString source;            // the placeholder as written, for messages
    };

    static std::vector<Piece> parseFormat(const QString& format, bool roc, const QString& placeholder);
    static QString formatted(const std::vector<Piece>& format, const QDateTime& when);
    static void checkValue(const QString& value, const QString& placeholder);

    QString m_pattern;
    std::vector<Item> m_items;
};

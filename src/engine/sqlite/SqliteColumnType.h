#pragma once

#include "engine/FieldType.h"

#include <QByteArrayView>
#include <QDate>
#include <QTime>

#include <optional>

// How one result column of a native SQLite statement is described and read:
// the field type the SQLite ODBC driver gives a table column of the same
// declared type, and how each cell is turned into a row-cache value.
struct SqliteColumnType {
    enum class Fetch { Integer, Double, Bool, Text, Date, Time, DateTime, Binary };

    FieldType fieldType = FieldType::String;
    Fetch fetch = Fetch::Text;
    // A long text, as the ODBC driver reads the declared type ("text",
    // "memo", "longvarchar"); one sized past 255 characters is one too (see
    // isMemoSize).
    bool memo = false;
    static bool isMemoSize(qint64 size) { return size > 255; }

    // declaredType: sqlite3_column_decltype (nullptr for an expression);
    // storageClass: the first row's SQLITE_INTEGER/FLOAT/TEXT/BLOB/NULL,
    // used only without a declared type.
    static SqliteColumnType map(const char* declaredType, int storageClass);

    // A stored value read as the column's kind, when it is exactly one.
    struct Value {
        enum class Kind { None, Integer, Double, Bool };
        Kind kind = Kind::None;
        qint64 integer = 0;
        double real = 0;
        bool truth = false;
    };
    // The whole text as a 64-bit integer ("12", "-3"; not "", "1.5", "1e3").
    static Value integerOf(QByteArrayView text);
    // A double with no fraction that a 64-bit integer holds.
    static Value integerOf(double value);
    // The whole text as a number ("1.5", "-2e3", "7").
    static Value doubleOf(QByteArrayView text);
    // The ODBC driver's truth words: true when the text starts with one of
    // "YyTt123456789"; false when it starts with one of "NnFf0". Anything
    // else ("", "-1", "abc") is no truth value.
    static Value truthOf(QByteArrayView text);

    // ISO texts ("2026-12-15", "2026-12-15 13:05:00.250", "13:05") as the
    // ODBC driver reads them; nothing for a text that is no valid date or
    // time, where the driver gives NULL too.
    // The last date read with its text: the rows of one day repeat it.
    struct DateMemo {
        char text[10];
        QDate date;
        bool valid = false;
    };
    static std::optional<QDate> parseDate(QByteArrayView text, DateMemo* memo = nullptr);
    static std::optional<QTime> parseTime(QByteArrayView text);
    static std::optional<std::pair<QDate, QTime>> parseDateTime(QByteArrayView text, DateMemo* memo = nullptr);
};

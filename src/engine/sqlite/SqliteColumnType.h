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

    // declaredType: sqlite3_column_decltype (nullptr for an expression);
    // storageClass: the first row's SQLITE_INTEGER/FLOAT/TEXT/BLOB/NULL,
    // used only without a declared type.
    static SqliteColumnType map(const char* declaredType, int storageClass);

    // ISO texts ("2026-12-15", "2026-12-15 13:05:00.250", "13:05") as the
    // ODBC driver reads them; nothing for a text that is no valid date or
    // time, where the driver gives NULL too.
    static std::optional<QDate> parseDate(QByteArrayView text);
    static std::optional<QTime> parseTime(QByteArrayView text);
    static std::optional<std::pair<QDate, QTime>> parseDateTime(QByteArrayView text);
};

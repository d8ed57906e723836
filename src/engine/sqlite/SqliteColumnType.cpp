#include "engine/sqlite/SqliteColumnType.h"

#include "engine/CivilDate.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>

#include <sqlite3.h>

namespace {

using Fetch = SqliteColumnType::Fetch;

SqliteColumnType type(FieldType fieldType, Fetch fetch)
{
    return SqliteColumnType{fieldType, fetch};
}

// The number of 1 to maxDigits digits at text[pos], moving pos past them;
// -1 when there is none.
int number(QByteArrayView text, qsizetype& pos, int maxDigits)
{
    int value = 0;
    int digits = 0;
    // Stopping at maxDigits, at most 4 in the calls here, also keeps value far from overflowing.
    while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits ? value : -1;
}

// trimmed(), without its call for the usual text with no space at its ends.
QByteArrayView trimmedText(QByteArrayView text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (!text.isEmpty() && !space(text.front()) && !space(text.back()))
        return text;
    return text.trimmed();
}

// Moves pos only on a match, so a caller can try one separator after another.
bool skip(QByteArrayView text, qsizetype& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// "YYYY-M-D" or "YYYY/M/D" at pos, as the ODBC driver reads it. A memo
// holds a date of ten characters: the same ten read the same, since no
// field of it reads further.
std::optional<QDate> dateAt(QByteArrayView text, qsizetype& pos, SqliteColumnType::DateMemo* memo = nullptr)
{
    const qsizetype start = pos;
    if (memo && memo->valid && text.size() - pos >= 10 && std::memcmp(text.data() + pos, memo->text, 10) == 0) {
        pos += 10;
        return memo->date;
    }
    const int y = number(text, pos, 4);
    if (y < 0 || pos - start != 4 || pos >= text.size() || (text[pos] != '-' && text[pos] != '/'))
        return std::nullopt;
    const char separator = text[pos++];
    const int m = number(text, pos, 2);
    if (m < 0 || !skip(text, pos, separator))
        return std::nullopt;
    const int d = number(text, pos, 2);
    const std::optional<QDate> date = d < 0 ? std::nullopt : CivilDate::date(y, m, d);
    if (!date)
        return std::nullopt;
    if (memo && pos - start == 10) {
        std::memcpy(memo->text, text.data() + start, 10);
        memo->date = *date;
        memo->valid = true;
    }
    return date;
}

// "H:M[:S[.fff…]]" at pos.
std::optional<QTime> timeAt(QByteArrayView text, qsizetype& pos)
{
    // "HH:MM:SS", the usual form, read in one go: the same fields as below.
    if (qsizetype at = pos; const std::optional<QTime> usual = CivilDate::isoTime(text.data(), text.size(), at)) {
        pos = at;
        return usual;
    }
    const int h = number(text, pos, 2);
    if (h < 0 || !skip(text, pos, ':'))
        return std::nullopt;
    const int m = number(text, pos, 2);
    if (m < 0)
        return std::nullopt;
    int s = 0;
    int ms = 0;
    if (skip(text, pos, ':')) {
        s = number(text, pos, 2);
        if (s < 0)
            return std::nullopt;
        // Milliseconds; further digits are cut off.
        if (skip(text, pos, '.'))
            ms = CivilDate::fractionMsecs(text.data(), text.size(), pos);
    }
    return CivilDate::time(h, m, s, ms);
}

} // namespace

SqliteColumnType SqliteColumnType::map(const char* declaredType, int storageClass)
{
    using T = FieldType;
    const QByteArray name = QByteArray(declaredType).trimmed().toLower();
    if (name.isEmpty()) {
        switch (storageClass) {
        case SQLITE_INTEGER:
            return type(T::LargeInt, Fetch::Integer);
        case SQLITE_FLOAT:
            return type(T::Float, Fetch::Double);
        case SQLITE_BLOB:
            return type(T::Bytes, Fetch::Binary);
        default:
            return type(T::String, Fetch::Text);
        }
    }
    // The ODBC driver reads the start of the name, not SQLite's affinity
    // (to which "unsigned big int" is an integer): its reading decides.
    const auto starts = [&name](const char* prefix) { return name.startsWith(prefix); };
    if (starts("bigint"))
        return type(T::LargeInt, Fetch::Integer);
    if (starts("smallint") || starts("tinyint"))
        return type(T::SmallInt, Fetch::Integer);
    if ((starts("int") && !starts("inter")) || starts("mediumint"))
        return type(T::Integer, Fetch::Integer);
    // A decimal holds numbers, as numeric does; the driver reads it as text,
    // which makes the reals SQLite stores there text cells.
    if (starts("numeric") || starts("decimal") || starts("float") || starts("double") || starts("real"))
        return type(T::Float, Fetch::Double);
    if (starts("timestamp") || starts("datetime"))
        return type(T::DateTime, Fetch::DateTime);
    if (starts("time"))
        return type(T::Time, Fetch::Time);
    if (starts("date"))
        return type(T::Date, Fetch::Date);
    if (starts("bool") || starts("bit"))
        return type(T::Boolean, Fetch::Bool);
    if (starts("blob"))
        return type(T::Bytes, Fetch::Binary);
    if (starts("varbinary"))
        return type(T::VarBytes, Fetch::Binary);
    if (starts("longvarbinary"))
        return type(T::Blob, Fetch::Binary);
    SqliteColumnType t = type(T::String, Fetch::Text);
    t.memo = starts("text") || starts("memo") || starts("longvarchar");
    return t;
}

SqliteColumnType::Value SqliteColumnType::integerOf(QByteArrayView text)
{
    Value v;
    const char* end = text.data() + text.size();
    const char* begin = text.data();
    if (begin != end && *begin == '+') // SQLite's own reading allows it
        ++begin;
    const auto res = std::from_chars(begin, end, v.integer);
    if (begin != end && res.ec == std::errc() && res.ptr == end)
        v.kind = Value::Kind::Integer;
    return v;
}

SqliteColumnType::Value SqliteColumnType::integerOf(double value)
{
    Value v;
    // 2^63 itself is out of range; -2^63 is in.
    if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0
        && value < 9223372036854775808.0) {
        v.kind = Value::Kind::Integer;
        v.integer = qint64(value);
    }
    return v;
}

SqliteColumnType::Value SqliteColumnType::doubleOf(QByteArrayView text)
{
    Value v;
    const char* end = text.data() + text.size();
    const char* begin = text.data();
    if (begin != end && *begin == '+')
        ++begin;
    const auto res = std::from_chars(begin, end, v.real);
    if (begin != end && res.ec == std::errc() && res.ptr == end && std::isfinite(v.real))
        v.kind = Value::Kind::Double;
    return v;
}

SqliteColumnType::Value SqliteColumnType::truthOf(QByteArrayView text)
{
    Value v;
    if (text.isEmpty() || text[0] == '\0')
        return v;
    if (std::strchr("YyTt123456789", text[0])) {
        v.kind = Value::Kind::Bool;
        v.truth = true;
    } else if (std::strchr("NnFf0", text[0])) {
        v.kind = Value::Kind::Bool;
    }
    return v;
}

// Like the ODBC driver, whatever follows a complete value is ignored.
std::optional<QDate> SqliteColumnType::parseDate(QByteArrayView text, DateMemo* memo)
{
    qsizetype pos = 0;
    return dateAt(trimmedText(text), pos, memo);
}

std::optional<QTime> SqliteColumnType::parseTime(QByteArrayView text)
{
    text = trimmedText(text);
    qsizetype pos = 0;
    if (dateAt(text, pos)) {
        if (!skip(text, pos, ' ') && !skip(text, pos, 'T'))
            return std::nullopt;
    } else {
        pos = 0;
    }
    return timeAt(text, pos);
}

std::optional<std::pair<QDate, QTime>> SqliteColumnType::parseDateTime(QByteArrayView text, DateMemo* memo)
{
    text = trimmedText(text);
    qsizetype pos = 0;
    const std::optional<QDate> date = dateAt(text, pos, memo);
    if (!date)
        return std::nullopt;
    // A date alone is its midnight.
    std::optional<QTime> time;
    if (skip(text, pos, ' ') || skip(text, pos, 'T'))
        time = timeAt(text, pos);
    return std::pair{*date, time ? *time : QTime::fromMSecsSinceStartOfDay(0)};
}

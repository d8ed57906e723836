// A SQLite file is anybody's: its declared column types and the values
// stored under them are any bytes at all. The native backend maps the one
// to a field type and reads the other as that field's kind, or gives up on
// the value (NULL, as the ODBC driver does).
#include "engine/sqlite/SqliteColumnType.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sqlite3.h>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool validDate(const QDate& d)
{
    return d.isValid() && d.year() >= 0 && d.year() <= 9999;
}

} // namespace

// Input: a storage class byte, the declared type up to the first NUL (or
// none), then the stored text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int storage = 1 + data[0] % 5; // SQLITE_INTEGER .. SQLITE_NULL
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restSize = size - 1;
    const void* nul = std::memchr(rest, 0, restSize);
    const QByteArray declared = nul ? QByteArray(rest) : QByteArray();
    const QByteArray text = nul ? QByteArray(rest + declared.size() + 1, qsizetype(restSize) - declared.size() - 1)
                                : QByteArray(rest, qsizetype(restSize));

    const SqliteColumnType type = SqliteColumnType::map(nul ? declared.constData() : nullptr, storage);
    (void)type;

    using Kind = SqliteColumnType::Value::Kind;
    const SqliteColumnType::Value integer = SqliteColumnType::integerOf(text);
    if (integer.kind == Kind::Integer) {
        // A whole number is a number too, the same one where a double
        // holds it exactly.
        const SqliteColumnType::Value real = SqliteColumnType::doubleOf(text);
        check(real.kind == Kind::Double);
        if (std::abs(integer.integer) < (qint64(1) << 53))
            check(real.real == double(integer.integer));
    }
    const SqliteColumnType::Value real = SqliteColumnType::doubleOf(text);
    if (real.kind == Kind::Double) {
        check(std::isfinite(real.real));
        const SqliteColumnType::Value whole = SqliteColumnType::integerOf(real.real);
        if (whole.kind == Kind::Integer)
            check(double(whole.integer) == real.real);
    }
    const SqliteColumnType::Value truth = SqliteColumnType::truthOf(text);
    check(truth.kind == Kind::None || truth.kind == Kind::Bool);

    const std::optional<QDate> date = SqliteColumnType::parseDate(text);
    const auto both = SqliteColumnType::parseDateTime(text);
    // A date and time starts with a date: both read it alike.
    check(bool(date) == bool(both));
    if (date) {
        check(validDate(*date));
        check(both->first == *date && both->second.isValid());
    }
    if (const std::optional<QTime> time = SqliteColumnType::parseTime(text))
        check(time->isValid());
    return 0;
}

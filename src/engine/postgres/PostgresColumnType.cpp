/*
 * Translates PostgreSQL columns and values into the program's field types. map() turns a type OID
 * and modifier into a field type, a size and a Read, and appendValue() switches on that Read to
 * turn the server's text into an entry of a RowBlock, so the two must agree on what each type's
 * text looks like. Numbers, dates and times that do not parse are appended as the server's text
 * instead of being dropped. appendValue() cannot tell SQL NULL from an empty text, so its caller
 * has to deal with NULL first.
 */
#include "engine/postgres/PostgresColumnType.h"

#include "engine/CivilDate.h"
#include "engine/RowBlock.h"
#include "engine/Utf8Text.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cstring>

#include <libpq-fe.h>

namespace {

// Built-in type OIDs (pg_type.dat); they never change.
enum : unsigned int {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kXid = 28,
    kXml = 142,
    kFloat4 = 700,
    kFloat8 = 701,
    kMoney = 790,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
    kUuid = 2950,
};

// varchar(n) and char(n) keep n + 4 as the modifier.
constexpr int kVarHeader = 4;
// Past this many characters psqlODBC (MaxVarcharSize) reports a long text.
constexpr int kMaxVarchar = 255;

PostgresColumnType make(FieldType type, PostgresColumnType::Read read, qint64 size, int scale = 0)
{
    PostgresColumnType t;
    t.fieldType = type;
    t.read = read;
    t.size = size;
    t.scale = scale;
    return t;
}

} // namespace

// The modifier matters only for numeric, char(n) and varchar(n). Integer sizes are the decimal
// digits of the largest value: 32767 has 5, 2147483647 has 10. Size 0 stands where no length is
// known.
PostgresColumnType PostgresColumnType::map(unsigned int typeOid, int typeModifier)
{
    using T = FieldType;
    using R = Read;
    switch (typeOid) {
    case kBool:
        return make(T::Boolean, R::Bool, 1);
    case kBytea:
        return make(T::Blob, R::Bytes, 0);
    case kInt2:
        return make(T::SmallInt, R::Integer, 5);
    case kInt4:
    case kOid:
    case kXid:
        return make(T::Integer, R::Integer, 10);
    case kInt8:
        return make(T::LargeInt, R::Integer, 19);
    case kFloat4:
    case kFloat8:
        return make(T::Float, R::Float, typeOid == kFloat4 ? 7 : 15);
    case kMoney:
        return make(T::Float, R::Money, 15);
    case kNumeric: {
        // Also catches -1, the modifier of a plain numeric column.
        if (typeModifier < kVarHeader) // no precision given
            return make(T::FmtBcd, R::Decimal, 0);
        // Precision sits in the upper 16 bits and scale in the lower ones, after the header is
        // taken off. numeric(12,2) has modifier 786438; less 4 that is 786434, which gives 12 and
        // 2.
        const int precision = ((typeModifier - kVarHeader) >> 16) & 0xffff;
        const int scale = (typeModifier - kVarHeader) & 0xffff;
        // Both limits must hold: numeric(18,4) becomes Bcd, while numeric(18,5) and numeric(19,2)
        // become FmtBcd.
        const bool bcd = scale <= 4 && precision <= 18;
        return make(bcd ? T::Bcd : T::FmtBcd, R::Decimal, precision, scale);
    }
    case kDate:
        return make(T::Date, R::Date, 10);
    case kTime:
        return make(T::Time, R::Time, 8);
    case kTimeTz:
        // A time field has no offset; as psqlODBC, the server's text.
        return make(T::WideString, R::Text, 0);
    case kTimestamp:
    case kTimestampTz:
        // 26 is the length of "YYYY-MM-DD HH:MM:SS.ffffff".
        return make(T::DateTime, R::DateTime, 26);
    case kUuid:
        return make(T::Guid, R::Guid, 36);
    case kChar:
        return make(T::WideString, R::Text, 1);
    case kName:
        return make(T::WideString, R::Text, 63);
    case kBpchar:
    case kVarchar: {
        // varchar(255) arrives as 259 and stays a plain string; varchar(256) arrives as 260 and
        // becomes a memo. Without a length the size is 0, so memo stays false.
        PostgresColumnType t = make(T::WideString, R::Text, typeModifier >= kVarHeader ? typeModifier - kVarHeader : 0);
        t.memo = t.size > kMaxVarchar;
        return t;
    }
    case kText:
    case kXml: {
        PostgresColumnType t = make(T::WideString, R::Text, 0);
        t.memo = true;
        return t;
    }
    default:
        // Everything else (json, interval, arrays, ...) as the server's text.
        return make(T::WideString, R::Text, 0);
    }
}

namespace {

// Reads exactly count characters without knowing where the text ends, so the caller must check the
// length first. Signs and blanks are refused.
bool digits(const char* p, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD", years 1 to 9999 only: the range a date field holds.
bool parseDate(const char* p, qsizetype length, QDate& date)
{
    int y, m, d;
    // The length test has to stay first, since it guards the fixed positions read after it. Text
    // beyond the tenth character is not looked at here; callers limit it.
    if (length < 10 || p[4] != '-' || p[7] != '-' || !digits(p, 4, y) || !digits(p + 5, 2, m) || !digits(p + 8, 2, d))
        return false;
    const std::optional<QDate> valid = CivilDate::date(y, m, d);
    if (!valid)
        return false;
    date = *valid;
    return true;
}

// "HH:MM:SS[.ffffff][+zone]"; the zone is dropped (the value reads as the
// server shows it), the fraction kept to milliseconds when withFraction.
bool parseTime(const char* p, qsizetype length, bool withFraction, QTime& time)
{
    qsizetype pos = 0;
    const std::optional<QTime> read = CivilDate::isoTime(p, length, pos, withFraction);
    // What remains after the time must start with a zone's sign; any other rest refuses the whole
    // value.
    if (!read || (pos < length && p[pos] != '+' && p[pos] != '-'))
        return false;
    time = *read;
    return true;
}

// The whole text as a number.
template <typename Number>
bool parseNumber(const char* p, qsizetype length, Number& value)
{
    const auto res = std::from_chars(p, p + length, value);
    // Requiring the parse to end at the last character refuses "12abc", which from_chars alone
    // would read as 12.
    return length > 0 && res.ec == std::errc() && res.ptr == p + length;
}

// Checks which characters occur, not their order, so it relies on the server writing well-formed
// numbers.
bool isDecimal(const char* p, qsizetype length)
{
    for (int i = 0; i < length; ++i) {
        const char c = p[i];
        if ((c < '0' || c > '9') && c != '-' && c != '.')
            return false;
    }
    return length > 0;
}

// The server's own text, also for a value the field cannot hold.
void appendServerText(RowBlock& block, const char* p, qsizetype length)
{
    Utf8Text::append(block, QByteArrayView(p, length));
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendBytea(RowBlock& block, const char* p, qsizetype length)
{
    // The hex form: "\x4142" has length 6 and gives two bytes, 0x41 and 0x42. A bare "\x" gives an
    // empty value, not NULL.
    if (length >= 2 && p[0] == '\\' && p[1] == 'x' && length % 2 == 0) {
        QByteArray bytes(qsizetype((length - 2) / 2), Qt::Uninitialized);
        bool ok = true;
        for (qsizetype i = 0; i < bytes.size() && ok; ++i) {
            const int hi = hexDigit(p[2 + 2 * i]);
            const int lo = hexDigit(p[3 + 2 * i]);
            ok = hi >= 0 && lo >= 0;
            // With a bad digit this byte is meaningless, but ok is then false and the whole array
            // is dropped in favour of the escape reading below.
            bytes[i] = char(hi * 16 + lo);
        }
        if (ok) {
            block.appendBytes(bytes);
            return;
        }
    }
    // bytea_output = escape
    size_t size = 0;
    // It reads up to a NUL: a copy that surely ends in one.
    const QByteArray escaped(p, length);
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(escaped.constData()), &size);
    // PQunescapeBytea returns null when it fails; the value then becomes NULL, with no fallback to
    // the server's text.
    if (!raw) {
        block.appendNull();
        return;
    }
    block.appendBytes(QByteArrayView(reinterpret_cast<const char*>(raw), qsizetype(size)));
    // The buffer belongs to libpq's allocator, so it is released with PQfreemem, and only after
    // the append has read it.
    PQfreemem(raw);
}

} // namespace

// Every case makes exactly one append call on whichever path it takes, which keeps the block's
// values in step with the columns. A new Read needs a case here, as there is no default.
void PostgresColumnType::appendValue(RowBlock& block, Read read, QByteArrayView text)
{
    const char* p = text.data();
    const qsizetype length = text.size();
    using R = PostgresColumnType::Read;
    switch (read) {
    case R::Text:
        appendServerText(block, p, length);
        return;
    case R::Integer: {
        qint64 v = 0;
        // Parsed as 64 bits for all integer types, so an oid above 2147483647 still parses.
        if (parseNumber(p, length, v))
            block.appendInt(v);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Float: {
        // The server's shortest exact form: the same double comes back.
        double v = 0;
        // from_chars also accepts "NaN", "Infinity" and "-Infinity", so these are appended as
        // doubles, not as text.
        if (parseNumber(p, length, v))
            block.appendDouble(v);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Money: {
        // "-$1,234.56" under the server's money locale
        char buf[64] = {};
        int n = 0;
        for (int i = 0; i < length && n < int(sizeof buf); ++i)
            if ((p[i] >= '0' && p[i] <= '9') || p[i] == '.' || p[i] == '-')
                buf[n++] = p[i];
        double v = 0;
        // buf has no terminator to rely on, so n gives its length. If the stripped characters are
        // no number, the untouched text is appended.
        if (parseNumber(buf, n, v))
            block.appendDouble(v);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Decimal:
        // NaN and Infinity are no decimal numbers.
        if (isDecimal(p, length))
            block.appendDecimal(QByteArrayView(p, length));
        else
            appendServerText(block, p, length);
        return;
    case R::Bool:
        block.appendBool(length > 0 && p[0] == 't');
        return;
    case R::Date: {
        QDate d;
        // The exact length matters because parseDate ignores what follows: "0044-03-15 BC" would
        // otherwise lose its era. It and "infinity" go in as text.
        if (length == 10 && parseDate(p, length, d))
            block.appendDate(d);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Time: {
        // As the ODBC time structure: whole seconds.
        QTime t;
        if (parseTime(p, length, false, t))
            block.appendTime(t);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::DateTime: {
        QDate d;
        QTime t;
        // 19 is ten characters of date, a blank and eight of time. The length is tested before
        // p[10] is read.
        if (length >= 19 && p[10] == ' ' && parseDate(p, 10, d) && parseTime(p + 11, length - 11, true, t))
            block.appendDateTime(d, t);
        else
            appendServerText(block, p, length);
        return;
    }
    case R::Bytes:
        appendBytea(block, p, length);
        return;
    case R::Guid: {
        // Upper case as the ODBC driver gives it; the server writes ASCII.
        char buf[64];
        // A uuid's 36 characters fit easily; the bound protects buf from a longer text, which
        // takes the QString path.
        if (length <= qsizetype(sizeof buf) && Utf8Text::isAscii(text)) {
            for (qsizetype i = 0; i < length; ++i)
                buf[i] = p[i] >= 'a' && p[i] <= 'z' ? char(p[i] - 'a' + 'A') : p[i];
            block.appendAscii(QByteArrayView(buf, length));
        } else {
            block.appendText(QString::fromLatin1(p, length).toUpper());
        }
        return;
    }
    }
}

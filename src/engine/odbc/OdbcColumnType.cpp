/*
 * Turns a column's type, size and scale, as the driver describes them, into the field type shown
 * to the program and the C type and buffer width it is fetched with. The mapping picks a case by
 * SQL type; two helpers fill the struct, and some cases then adjust it. OdbcCursor sizes its bound
 * buffers from the width, and a long column can make it leave columns unbound and read them with
 * SQLGetData. No state is kept between calls.
 */
#include "engine/odbc/OdbcColumnType.h"

#include <algorithm>

namespace {

// SQL Server types as FreeTDS reports them.
constexpr SQLSMALLINT kSsVariant = -150;
constexpr SQLSMALLINT kSsXml = -152;
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;

// Longer columns are still bound at this width; a longer value is read in
// full afterwards. Keeps a rowset's buffers small.
constexpr SQLULEN kMaxBoundChars = 2000;
constexpr SQLULEN kMaxBoundBytes = 8000;

OdbcColumnType text(FieldType type, SQLULEN size, bool longType)
{
    OdbcColumnType t;
    t.fieldType = type;
    t.fetch = OdbcColumnType::Fetch::Text;
    t.cType = SQL_C_WCHAR;
    t.isLong = longType || size == 0 || size > kMaxBoundChars;
    // With 16-bit characters, size 50 gives 51 * 2 = 102 bytes; size 5000 is long and gets 2001 *
    // 2 = 4002; an unknown size (0) is long with room for 255 characters.
    const SQLULEN chars = t.isLong ? std::min<SQLULEN>(size == 0 ? 255 : size, kMaxBoundChars) : size;
    t.width = SQLLEN((chars + 1) * sizeof(SQLWCHAR));
    return t;
}

OdbcColumnType fixed(FieldType type, OdbcColumnType::Fetch fetch, SQLSMALLINT cType, SQLLEN width)
{
    OdbcColumnType t;
    t.fieldType = type;
    t.fetch = fetch;
    t.cType = cType;
    t.width = width;
    return t;
}

} // namespace

OdbcColumnType OdbcColumnType::map(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits)
{
    using T = FieldType;
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return text(T::String, size, false);
    case SQL_LONGVARCHAR: {
        OdbcColumnType t = text(T::String, size, true);
        t.memo = true;
        return t;
    }
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return text(T::WideString, size, false);
    case SQL_WLONGVARCHAR:
    case kSsXml: {
        OdbcColumnType t = text(T::WideString, size, true);
        t.memo = true;
        return t;
    }
    case SQL_TINYINT:
    case SQL_SMALLINT:
        // The integer types are all read as 64 bits, so the cursor has one form to copy; only the
        // field type differs.
        return fixed(T::SmallInt, Fetch::Integer, SQL_C_SBIGINT, sizeof(SQLBIGINT));
    case SQL_INTEGER:
        return fixed(T::Integer, Fetch::Integer, SQL_C_SBIGINT, sizeof(SQLBIGINT));
    case SQL_BIGINT:
        return fixed(T::LargeInt, Fetch::Integer, SQL_C_SBIGINT, sizeof(SQLBIGINT));
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return fixed(T::Float, Fetch::Double, SQL_C_DOUBLE, sizeof(double));
    case SQL_BIT:
        return fixed(T::Boolean, Fetch::Bit, SQL_C_BIT, 1);
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        // Fetched as text: exact. Drivers that cannot name a precision
        // (psqlODBC for numeric without one) report a huge size.
        const bool bcd = digits >= 0 && digits <= 4 && size > 0 && size <= 18;
        // The 3 extra characters leave room for a sign, the point and a leading zero:
        // numeric(10,2) gets 13, with the terminator 14 bytes.
        const SQLULEN chars = size > 0 && size <= 100 ? size + 3 : 1100;
        OdbcColumnType t = fixed(bcd ? T::Bcd : T::FmtBcd, Fetch::Decimal, SQL_C_CHAR, SQLLEN(chars + 1));
        t.isLong = size == 0 || size > 100;
        return t;
    }
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return fixed(T::Date, Fetch::Date, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT));
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return fixed(T::Time, Fetch::Time, SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT));
    case kSsTime2: {
        // time(n): the C time struct would drop the fraction.
        OdbcColumnType t = text(T::Time, 32, false);
        // Replaces the Text set by the helper, so the cursor parses the characters into a time
        // instead of appending a string.
        t.fetch = Fetch::TimeText;
        return t;
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return fixed(T::DateTime, Fetch::Timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT));
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        OdbcColumnType t;
        t.fieldType = sqlType == SQL_BINARY ? T::Bytes : sqlType == SQL_VARBINARY ? T::VarBytes : T::Blob;
        t.fetch = Fetch::Binary;
        t.cType = SQL_C_BINARY;
        t.isLong = sqlType == SQL_LONGVARBINARY || size == 0 || size > kMaxBoundBytes;
        // Bytes carry no terminator: 8000 is bound whole, 8001 is long and bound at 8000.
        t.width = SQLLEN(t.isLong ? std::min<SQLULEN>(size == 0 ? 255 : size, kMaxBoundBytes) : size);
        if (t.width == 0)
            t.width = 1;
        return t;
    }
    case SQL_GUID:
        return text(T::Guid, 36, false);
    case kSsTimestampOffset: // keeps its offset as text
    case kSsVariant:
    default:
        // Marked long even at a small size, so the cursor may leave it unbound.
        return text(T::WideString, size, true);
    }
}

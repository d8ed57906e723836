#include "engine/postgres/PostgresColumnType.h"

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
        if (typeModifier < kVarHeader) // no precision given
            return make(T::FmtBcd, R::Decimal, 0);
        const int precision = ((typeModifier - kVarHeader) >> 16) & 0xffff;
        const int scale = (typeModifier - kVarHeader) & 0xffff;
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
        return make(T::DateTime, R::DateTime, 26);
    case kUuid:
        return make(T::Guid, R::Guid, 36);
    case kChar:
        return make(T::WideString, R::Text, 1);
    case kName:
        return make(T::WideString, R::Text, 63);
    case kBpchar:
    case kVarchar:
        return make(T::WideString, R::Text, typeModifier >= kVarHeader ? typeModifier - kVarHeader : 0);
    case kText:
    default:
        // Everything else (json, interval, arrays, ...) as the server's text.
        return make(T::WideString, R::Text, 0);
    }
}

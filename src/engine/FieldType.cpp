/*
 * Gives the text name of a field type, with "Unknown" for whatever has no case of its own.
 */
#include "engine/FieldType.h"

QString fieldTypeName(FieldType type)
{
    // A switch, not a table in the enum's order: the compiler sees every
    // value named.
    switch (type) {
    // Leaves the switch for the return at the end, which it shares with unmatched values.
    case FieldType::Unknown:
        break;
    case FieldType::String:
        // QStringLiteral builds the string's data at compile time, so a call allocates nothing.
        return QStringLiteral("String");
    case FieldType::SmallInt:
        return QStringLiteral("SmallInt");
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Float:
        return QStringLiteral("Float");
    case FieldType::Bcd:
        return QStringLiteral("Bcd");
    case FieldType::Date:
        return QStringLiteral("Date");
    case FieldType::Time:
        return QStringLiteral("Time");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::Bytes:
        return QStringLiteral("Bytes");
    case FieldType::VarBytes:
        return QStringLiteral("VarBytes");
    case FieldType::Blob:
        return QStringLiteral("Blob");
    case FieldType::Memo:
        return QStringLiteral("Memo");
    case FieldType::WideString:
        return QStringLiteral("WideString");
    case FieldType::LargeInt:
        return QStringLiteral("LargeInt");
    case FieldType::Guid:
        return QStringLiteral("Guid");
    case FieldType::FmtBcd:
        return QStringLiteral("FmtBcd");
    }
    // The enum has int as its fixed underlying type, so a number cast to it, such as 99, is legal
    // without matching a case and ends here.
    return QStringLiteral("Unknown");
}

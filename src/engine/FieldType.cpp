/*
 * Gives a field type its name by using the enum value as an index into a table.
 */
#include "engine/FieldType.h"

#include <array>

QString fieldTypeName(FieldType type)
{
    // The entries must stand in the order of the enum: LargeInt is 25 and finds the 26th name. A
    // value out of range, negative ones included, gives "Unknown".
    static constexpr std::array<const char*, 38> names
        = {"Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
           "Bcd",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
           "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
           "WideString", "LargeInt",  "Adt",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
           "Variant",    "Interface", "IDispatch", "Guid",       "TimeStamp", "FmtBcd"};
    const auto i = static_cast<size_t>(type);
    return i < names.size() ? QString::fromLatin1(names[i]) : QStringLiteral("Unknown");
}

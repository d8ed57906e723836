/*
 * Turns a field type into its name by using the enum's number as a table index.
 */
#include "connection/FieldType.h"

#include <array>

QString fieldTypeName(TFieldType type)
{
    // Must keep TFieldType's order: ftWord is 4, so names[4] is its text.
    static constexpr std::array<const char*, 38> names = {
        "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
        "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
        "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle",
        "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
        "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob",
        "ftVariant", "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd"};
    // A negative number becomes a huge size_t, so one bound check covers both ends.
    const auto i = static_cast<size_t>(type);
    return i < names.size() ? QString::fromLatin1(names[i]) : QStringLiteral("ftUnknown");
}

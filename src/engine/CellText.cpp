#include "engine/CellText.h"

#include "common/Cp950.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"

namespace {

QString decimalText(QByteArrayView ascii)
{
    return QString::fromLatin1(ascii.data(), ascii.size());
}

QString guidText(QStringView text)
{
    if (text.startsWith(QLatin1Char('{')))
        return text.toString();
    return QLatin1Char('{') + text.toString() + QLatin1Char('}');
}

void appendDecimalDigits(qint64 value, QByteArray& out)
{
    char buf[24];
    quint64 u = value < 0 ? 0 - quint64(value) : quint64(value);
    char* p = buf + sizeof buf;
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (value < 0)
        *--p = '-';
    out.append(p, buf + sizeof buf - p);
}

} // namespace

namespace CellText {

QString text(const RowBlock& block, int row, int column, FieldType type)
{
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Null:
        return {};
    case K::Int:
        return QString::number(block.intValue(row, column));
    case K::Double:
        return ValueText::formatFloat(block.doubleValue(row, column));
    case K::Bool:
        return ValueText::formatBool(block.boolValue(row, column));
    case K::Date:
        return ValueText::formatDate(block.dateValue(row, column));
    case K::Time:
        return ValueText::formatTime(block.timeValue(row, column));
    case K::DateTime:
        return ValueText::formatDateTime(block.dateTimeValue(row, column));
    case K::Text:
        return type == FieldType::Guid ? guidText(block.textValue(row, column)) : block.textValue(row, column);
    case K::Decimal: {
        const QString digits = decimalText(block.decimalValue(row, column));
        if (type == FieldType::Bcd)
            return ValueText::formatBcd(digits);
        return ValueText::formatExactDecimal(digits);
    }
    case K::Bytes:
        return Cp950::decode(block.bytesValue(row, column));
    }
    return {};
}

void appendCp950(const RowBlock& block, int row, int column, FieldType type, QByteArray& out)
{
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Null:
        return;
    case K::Int:
        appendDecimalDigits(block.intValue(row, column), out);
        return;
    case K::Text:
        if (type != FieldType::Guid) {
            block.appendTextCp950(row, column, out);
            return;
        }
        break;
    case K::Bytes:
        out.append(block.bytesValue(row, column));
        return;
    default:
        break;
    }
    Cp950::appendEncoded(out, text(block, row, column, type));
}

} // namespace CellText

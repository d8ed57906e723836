#include "engine/CellText.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/DateTimeFormatter.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>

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

std::optional<double> exactDecimal(QByteArrayView ascii)
{
    // The shortest fixed text of any double is under 400 characters.
    constexpr int cap = 400;
    char exact[cap];
    const int n = ValueText::plainDecimalAscii(ascii, exact, cap);
    if (n < 0)
        return std::nullopt;
    double value = 0;
    const auto parsed = std::from_chars(exact, exact + n, value);
    if (parsed.ec != std::errc() || parsed.ptr != exact + n)
        return std::nullopt;
    char shortest[cap];
    const auto written = std::to_chars(shortest, shortest + cap, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return std::nullopt;
    char back[cap];
    const int m = ValueText::plainDecimalAscii(QByteArrayView(shortest, written.ptr - shortest), back, cap);
    if (m != n || std::memcmp(back, exact, size_t(n)) != 0)
        return std::nullopt;
    return value;
}

} // namespace

namespace CellText {

std::optional<double> exactNumber(const RowBlock& block, int row, int column)
{
    constexpr qint64 limit = qint64(1) << 53;
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Int: {
        const qint64 v = block.intValue(row, column);
        if (v < -limit || v > limit)
            return std::nullopt;
        return double(v);
    }
    case K::Double:
        return block.doubleValue(row, column);
    case K::Bool:
        return block.boolValue(row, column) ? 1.0 : 0.0;
    case K::Decimal:
        return exactDecimal(block.decimalValue(row, column));
    default:
        return std::nullopt;
    }
}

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
        return ValueText::dateTimeFormatter().date(block.julianDayValue(row, column));
    case K::Time:
        return ValueText::dateTimeFormatter().time(block.msecsValue(row, column));
    case K::DateTime: {
        qint64 day = 0;
        int msecs = 0;
        block.dateTimeParts(row, column, day, msecs);
        return ValueText::dateTimeFormatter().dateTime(day, msecs);
    }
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

QString fixedText(const RowBlock& block, int row, int column, FieldType type, int scale)
{
    if (scale <= 0 || scale > 100)
        return text(block, row, column, type);
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Int:
        return ValueText::formatFixedDecimal(QString::number(block.intValue(row, column)), scale);
    case K::Double: {
        // Past 20 decimals a double's digits are noise, and so is a plain
        // form from 1e15 on.
        const double v = block.doubleValue(row, column);
        if (!(std::abs(v) < 1e15) || scale > 20)
            return text(block, row, column, type);
        char buf[64];
        const auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, scale);
        if (written.ec != std::errc())
            return text(block, row, column, type);
        return ValueText::formatFixedDecimal(QString::fromLatin1(buf, written.ptr - buf), scale);
    }
    case K::Decimal:
        return ValueText::formatFixedDecimal(decimalText(block.decimalValue(row, column)), scale);
    default:
        return text(block, row, column, type);
    }
}

qint64 integer(const RowBlock& block, int row, int column, FieldType type)
{
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Null:
        return 0;
    case K::Int:
        return block.intValue(row, column);
    case K::Bool:
        return block.boolValue(row, column) ? 1 : 0;
    case K::Double:
        return qRound64(block.doubleValue(row, column));
    default:
        break;
    }
    bool ok = false;
    const QString value = text(block, row, column, type);
    const qint64 v = value.trimmed().toLongLong(&ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid integer value").arg(value));
    return v;
}

double floating(const RowBlock& block, int row, int column, FieldType type)
{
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Null:
        return 0;
    case K::Int:
        return double(block.intValue(row, column));
    case K::Double:
        return block.doubleValue(row, column);
    case K::Bool:
        return block.boolValue(row, column) ? 1 : 0;
    case K::Decimal: {
        bool ok = false;
        const double v = block.decimalValue(row, column).toByteArray().toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    default:
        break;
    }
    bool ok = false;
    const QString value = text(block, row, column, type);
    const double v = QLocale::system().toDouble(value, &ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid floating point value").arg(value));
    return v;
}

} // namespace CellText

/*
 * Turns one cell of a row block into display text, fixed-scale text or a number, choosing the
 * conversion by the kind the cell is stored as. The column's field type only refines that choice,
 * for GUIDs and for the two decimal forms. The number readers first take the kinds that convert
 * directly and then fall back on the cell's display text, so a change to those text forms also
 * changes what they accept. The exact reader never guesses: it gives nothing when a double would
 * not carry the stored value.
 */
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
#include <iterator>

namespace {

QString decimalText(QByteArrayView ascii)
{
    return QString::fromLatin1(ascii.data(), ascii.size());
}

// Text that already opens with a brace is returned as it is, so braces are not doubled.
QString guidText(QStringView text)
{
    if (text.startsWith(QLatin1Char('{')))
        return text.toString();
    return QLatin1Char('{') + text.toString() + QLatin1Char('}');
}

// Powers of ten a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal ("-12.3400", "8.00") whose digits, leading zeros left
// out, make an integer of at most 15 digits: every such number reads back
// from its nearest double (DBL_DIG), so it is exact, and that double is
// the integer over a power of ten, both exact, divided with the one
// rounding reading it would do. False when the text is not of that form.
bool fewDigits(QByteArrayView ascii, double& value)
{
    const char* p = ascii.data();
    const char* const end = p + ascii.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    quint64 digits = 0;
    int count = 0; // digits taken, leading zeros left out
    int decimals = 0;
    bool point = false;
    bool any = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        any = true;
        // Zeros right after the point are left out of the digit count but still move the scale:
        // "0.05" ends with digits 5 and decimals 2, hence 5 / 100.
        decimals += point ? 1 : 0;
        if (digits == 0 && c == '0')
            continue;
        // A sixteenth digit leaves the range where every decimal survives the trip through a
        // double; exactDecimal then takes its slower route.
        if (++count > 15)
            return false;
        digits = digits * 10 + quint64(c - '0');
    }
    // Refuses texts without a digit, such as "", "-" or ".", and keeps the index inside the table,
    // whose last entry is 10^22.
    if (!any || decimals >= int(std::size(kPow10)))
        return false;
    // "-12.3400" arrives here as 123400 with 4 decimals: 123400 / 10000 = 12.34, and the sign is
    // put back below.
    const double v = double(digits) / kPow10[decimals];
    // A zero reads "0" whatever its sign.
    value = negative && digits != 0 ? -v : v;
    return true;
}

// Tries the short form first. Otherwise it brings the text to a plain form, reads that as a
// double, writes the double's shortest text in the same plain form and compares the two byte for
// byte. "0.1234567890123456789" fails: its 19 digits are more than the 17 a double's shortest text
// needs at most.
std::optional<double> exactDecimal(QByteArrayView ascii)
{
    double few = 0;
    if (fewDigits(ascii, few))
        return few;
    // The shortest fixed text of any double is under 400 characters.
    constexpr int cap = 400;
    char exact[cap];
    const int n = ValueText::plainDecimalAscii(ascii, exact, cap);
    if (n < 0)
        return std::nullopt;
    double value = 0;
    const auto parsed = std::from_chars(exact, exact + n, value);
    // The whole text must be read; a number outside a double's range also ends here.
    if (parsed.ec != std::errc() || parsed.ptr != exact + n)
        return std::nullopt;
    char shortest[cap];
    const auto written = std::to_chars(shortest, shortest + cap, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return std::nullopt;
    char back[cap];
    // Both sides go through the same function, so that only a difference in value, not in
    // notation, can make the comparison fail.
    const int m = ValueText::plainDecimalAscii(QByteArrayView(shortest, written.ptr - shortest), back, cap);
    if (m != n || std::memcmp(back, exact, size_t(n)) != 0)
        return std::nullopt;
    return value;
}

} // namespace

namespace CellText {

std::optional<double> exactNumber(const RowBlock& block, int row, int column)
{
    // Up to 2^53 each integer has a double of its own; 2^53 + 1 is the first that has none, so the
    // limit itself is still allowed.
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
        // A GUID is stored as an ordinary text cell; only the column's type tells that it needs
        // braces.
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
    // Without decimals to line up, or with a scale above 100, the cell keeps its ordinary text.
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
        // Written as a negated "less than" so that NaN, which fails each comparison, also takes
        // the ordinary text.
        if (!(std::abs(v) < 1e15) || scale > 20)
            return text(block, row, column, type);
        // Large enough for the longest case the test above lets through: a sign, 16 digits after
        // rounding up, a point and 20 decimals make 38 characters.
        char buf[64];
        // Rounds to scale decimals and pads with zeros: 2.5 at scale 2 becomes "2.50".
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
        // Rounds to the nearest integer rather than cutting off: 2.6 gives 3.
        return qRound64(block.doubleValue(row, column));
    default:
        break;
    }
    // Text, decimal, date and byte cells are read through their display text. Blanks around it are
    // ignored, but a text that still has a decimal point, such as "12.5", throws.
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
        // The stored digits use a point whatever the locale, and QByteArray's conversion reads
        // them that way. Going through the system locale first could misread them where the comma
        // is the decimal mark.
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
    // Other kinds are read by the system locale's rules, so "1,5" is 1.5 where the comma is the
    // decimal mark. An empty text throws, unlike NULL, which gave 0 above.
    const double v = QLocale::system().toDouble(value, &ok);
    if (!ok)
        throw EngineError(QStringLiteral("'%1' is not a valid floating point value").arg(value));
    return v;
}

} // namespace CellText

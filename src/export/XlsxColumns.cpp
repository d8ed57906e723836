#include "export/XlsxColumns.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace XlsxColumns {

// Columns as wide as the type's widest value, in characters, as the grid
// sizes them; text as wide as its declared size, within reason.
double typeWidth(const ColumnInfo& c)
{
    const auto bounded = [](qint64 chars) { return double(std::clamp<qint64>(chars, 8, 50)); };
    switch (c.type) {
    case FieldType::SmallInt:
        return 7;
    case FieldType::Integer:
        return 12;
    case FieldType::LargeInt:
        return 21;
    case FieldType::Float:
        return 22;
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        return c.size > 0 ? bounded(c.size + 2) : 22;
    case FieldType::Boolean:
        return 7;
    case FieldType::Date:
        return 11;
    case FieldType::Time:
        return 13;
    case FieldType::DateTime:
        return 24;
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Blob:
        return c.size > 0 ? bounded(c.size * 2 + 1) : 30;
    default:
        return c.size > 0 ? bounded(c.size + 1) : 30;
    }
}

// The header's own width: wide characters count two, and the filter's
// button takes some room.
double headerWidth(const QString& name)
{
    double w = 3;
    for (const QChar ch : name)
        w += ch.unicode() >= 0x1100 ? 2 : 1;
    return std::min(w, 60.0);
}

// A width in characters as the file stores it: whole pixels of Calibri
// 11's 7-pixel digits plus 5 pixels of padding, in 1/256 of a character
// (libxlsxwriter's and Excel's rounding).
double storedWidth(double width)
{
    constexpr double digit = 7;
    constexpr double padding = 5;
    if (width <= 0)
        return 0;
    double pixels = 0;
    if (width < 1)
        pixels = std::floor(width * (digit + padding) + 0.5);
    else
        pixels = std::floor(width * digit + 0.5) + padding;
    return std::floor(pixels / digit * 256.0) / 256.0;
}

// A column's letters: A … Z, AA … XFD.
int columnLetters(char* out, int column)
{
    char buf[8];
    int n = 0;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        buf[n++] = char('A' + (c - 1) % 26);
    for (int i = 0; i < n; ++i)
        out[i] = buf[n - 1 - i];
    return n;
}

QByteArray cellName(int row, int column)
{
    char buf[24];
    const int n = columnLetters(buf, column);
    const auto r = std::to_chars(buf + n, buf + sizeof buf, row + 1);
    return QByteArray(buf, r.ptr - buf);
}

} // namespace XlsxColumns

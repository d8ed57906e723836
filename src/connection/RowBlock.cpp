/*
 * Keeps result cells as a kind byte and a 32-bit offset each, with the payloads in one shared
 * buffer. Each append adds exactly one kind and one offset, which is what lets a row and column be
 * turned into a cell index. Numbers and dates are copied in and out, while text, decimals and
 * bytes carry a length prefix and are read back as views into the buffer. Such a view must not be
 * kept across a later append or reset.
 */
#include "connection/RowBlock.h"

#include "common/AppError.h"

#include <cstring>
#include <limits>

namespace {

// Payload of a DateTime cell, copied as a whole struct, so writer and reader must share this one
// layout.
struct DateTimeCell {
    qint64 julianDay;
    qint32 msecs;
};

} // namespace

RowBlock::RowBlock(int columnCount) : m_columns(columnCount) {}

void RowBlock::reset(int columnCount)
{
    m_columns = columnCount;
    // clear() keeps the vectors' capacity, so a reused block allocates again only when it outgrows
    // its earlier size.
    m_kinds.clear();
    m_offsets.clear();
    m_data.clear();
}

void RowBlock::reserve(int rows, qsizetype bytes)
{
    const size_t cells = size_t(rows) * size_t(m_columns);
    m_kinds.reserve(cells);
    m_offsets.reserve(cells);
    m_data.reserve(size_t(bytes));
}

qsizetype RowBlock::memoryBytes() const
{
    return qsizetype(m_kinds.capacity() + m_offsets.capacity() * sizeof(std::uint32_t)
                     + m_data.capacity());
}

// Adds one cell and returns where its payload goes. The caller must fill it at once, because the
// next append may move the buffer. align must be a power of two for the mask to work. The size
// check comes before the vectors are touched, so a refused cell leaves the block unchanged.
char* RowBlock::grow(CellKind kind, size_t bytes, size_t align)
{
    // With 13 bytes in use and align 4, (13 + 3) & ~3 gives a start of 16.
    size_t start = m_data.size();
    if (align > 1)
        start = (start + align - 1) & ~(align - 1);
    // Offsets are 32 bits; a block never holds anywhere near 4 GB, but a
    // runaway large object must fail loudly rather than wrap around.
    if (start + bytes > std::numeric_limits<std::uint32_t>::max())
        throw EngineError(QStringLiteral("Row block exceeds 4 GB"));
    m_data.resize(start + bytes);
    m_kinds.push_back(std::uint8_t(kind));
    m_offsets.push_back(std::uint32_t(start));
    return m_data.data() + start;
}

void RowBlock::appendSized(CellKind kind, const void* data, size_t bytes, size_t align)
{
    // Counts bytes, not characters. grow() checks the full size, so a payload too long for 32 bits
    // throws before this shortened length is stored.
    const std::uint32_t length = std::uint32_t(bytes);
    char* p = grow(kind, sizeof length + bytes, align < sizeof length ? sizeof length : align);
    std::memcpy(p, &length, sizeof length);
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (bytes)
        std::memcpy(p + sizeof length, data, bytes);
}

void RowBlock::appendNull()
{
    m_kinds.push_back(std::uint8_t(CellKind::Null));
    // A placeholder that keeps offsets and kinds in step; it points to no payload.
    m_offsets.push_back(0);
}

void RowBlock::appendInt(qint64 value)
{
    std::memcpy(grow(CellKind::Int, sizeof value, 1), &value, sizeof value);
}

void RowBlock::appendDouble(double value)
{
    std::memcpy(grow(CellKind::Double, sizeof value, 1), &value, sizeof value);
}

void RowBlock::appendBool(bool value)
{
    // The offset itself carries the value: no payload needed.
    m_kinds.push_back(std::uint8_t(CellKind::Bool));
    m_offsets.push_back(value ? 1 : 0);
}

void RowBlock::appendDate(const QDate& date)
{
    const qint64 jd = date.toJulianDay();
    std::memcpy(grow(CellKind::Date, sizeof jd, 1), &jd, sizeof jd);
}

void RowBlock::appendTime(const QTime& time)
{
    // An invalid QTime counts as 0 here and so reads back as midnight.
    const qint32 ms = time.msecsSinceStartOfDay();
    std::memcpy(grow(CellKind::Time, sizeof ms, 1), &ms, sizeof ms);
}

void RowBlock::appendDateTime(const QDate& date, const QTime& time)
{
    const DateTimeCell cell{date.toJulianDay(), time.msecsSinceStartOfDay()};
    std::memcpy(grow(CellKind::DateTime, sizeof cell, 1), &cell, sizeof cell);
}

void RowBlock::appendText(QStringView text)
{
    appendText(text.utf16(), text.size());
}

void RowBlock::appendText(const char16_t* text, qsizetype length)
{
    // 4-byte aligned length prefix keeps the UTF-16 payload 2-byte aligned.
    appendSized(CellKind::Text, text, size_t(length) * sizeof(char16_t), 4);
}

void RowBlock::appendDecimal(QByteArrayView ascii)
{
    appendSized(CellKind::Decimal, ascii.data(), size_t(ascii.size()), 4);
}

void RowBlock::appendBytes(QByteArrayView bytes)
{
    appendSized(CellKind::Bytes, bytes.data(), size_t(bytes.size()), 4);
}

// Copies instead of casting the pointer, because fixed-size payloads are stored unaligned. T must
// be the type that was appended, as nothing here checks the kind.
template <typename T> T RowBlock::load(int row, int column) const
{
    T value;
    std::memcpy(&value, payload(row, column), sizeof value);
    return value;
}

qint64 RowBlock::intValue(int row, int column) const { return load<qint64>(row, column); }
double RowBlock::doubleValue(int row, int column) const { return load<double>(row, column); }
bool RowBlock::boolValue(int row, int column) const { return m_offsets[index(row, column)] != 0; }

QDate RowBlock::dateValue(int row, int column) const
{
    return QDate::fromJulianDay(load<qint64>(row, column));
}

QTime RowBlock::timeValue(int row, int column) const
{
    return QTime::fromMSecsSinceStartOfDay(load<qint32>(row, column));
}

QDateTime RowBlock::dateTimeValue(int row, int column) const
{
    const auto cell = load<DateTimeCell>(row, column);
    return QDateTime(QDate::fromJulianDay(cell.julianDay),
                     QTime::fromMSecsSinceStartOfDay(cell.msecs), Qt::UTC);
}

QStringView RowBlock::textValue(int row, int column) const
{
    const char* p = payload(row, column);
    std::uint32_t length;
    std::memcpy(&length, p, sizeof length);
    // The stored length is in bytes: "abc" has 6, which gives 3 characters.
    return QStringView(reinterpret_cast<const char16_t*>(p + sizeof length),
                       qsizetype(length / sizeof(char16_t)));
}

QByteArrayView RowBlock::decimalValue(int row, int column) const
{
    // Decimals and bytes share one layout, a length prefix followed by raw bytes.
    return bytesValue(row, column);
}

QByteArrayView RowBlock::bytesValue(int row, int column) const
{
    const char* p = payload(row, column);
    std::uint32_t length;
    std::memcpy(&length, p, sizeof length);
    return QByteArrayView(p + sizeof length, qsizetype(length));
}

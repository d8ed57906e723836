/*
 * Packs result cells into a kind byte and a 32-bit offset per cell, plus one byte buffer where the
 * payloads lie end to end. An append makes sure of room, records kind and offset, writes the bytes
 * and moves m_size on. A read turns row and column into a cell index, takes the bytes up to the
 * next offset and decodes them. Because m_size is both the end of the last cell and the offset of
 * the next, cells can only be added at the end. The typed readers do not check the kind
 * themselves.
 */
#include "engine/RowBlock.h"

#include "common/AppError.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr qint64 kMsecsPerDay = 86400000;

} // namespace

RowBlock::RowBlock(int columnCount) : m_columns(columnCount) {}

RowBlock::RowBlock(const RowBlock& other)
    : m_columns(other.m_columns)
    , m_kinds(other.m_kinds)
    , m_offsets(other.m_offsets)
{
    // m_size is still 0 here, so this only allocates; the bytes are copied below. The copy's
    // capacity is the other block's size, without its slack.
    reallocateData(other.m_size);
    if (other.m_size)
        std::memcpy(m_data.get(), other.m_data.get(), other.m_size);
    m_size = other.m_size;
}

RowBlock& RowBlock::operator=(const RowBlock& other)
{
    // The copy is built in a temporary first, so if an allocation throws, this block keeps its old
    // rows.
    if (this != &other)
        *this = RowBlock(other);
    return *this;
}

RowBlock::RowBlock(RowBlock&& other) noexcept
    : m_columns(other.m_columns)
    , m_kinds(std::move(other.m_kinds))
    , m_offsets(std::move(other.m_offsets))
    , m_data(std::move(other.m_data))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
    // The source keeps its column count but is left with no cells, bytes or capacity, so it can be
    // filled again.
    other.m_kinds.clear();
    other.m_offsets.clear();
}

RowBlock& RowBlock::operator=(RowBlock&& other) noexcept
{
    m_columns = other.m_columns;
    m_kinds = std::move(other.m_kinds);
    m_offsets = std::move(other.m_offsets);
    m_data = std::move(other.m_data);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    other.m_kinds.clear();
    other.m_offsets.clear();
    return *this;
}

RowBlock::~RowBlock() = default;

void RowBlock::reset(int columnCount)
{
    m_columns = columnCount;
    m_kinds.clear();
    m_offsets.clear();
    m_size = 0;
}

void RowBlock::reserve(int rows, qsizetype bytes)
{
    // Both arguments are totals for the block, not room on top of what it holds, and the column
    // count must already be set.
    const size_t cells = size_t(rows) * size_t(m_columns);
    m_kinds.reserve(cells);
    m_offsets.reserve(cells);
    if (size_t(bytes) > m_capacity)
        reallocateData(size_t(bytes));
}

void RowBlock::squeeze()
{
    m_kinds.shrink_to_fit();
    m_offsets.shrink_to_fit();
    // With no payload bytes this frees the buffer altogether.
    if (m_size < m_capacity)
        reallocateData(m_size);
}

qsizetype RowBlock::memoryBytes() const
{
    // Counts capacities, not sizes, so unused slack is included until squeeze() gives it back.
    return qsizetype(m_kinds.capacity() + m_offsets.capacity() * sizeof(std::uint32_t) + m_capacity);
}

// capacity must be at least m_size, since that many bytes are carried over. Zero leaves a null
// buffer. Any view into the old buffer ends here.
void RowBlock::reallocateData(size_t capacity)
{
    std::unique_ptr<char[]> data;
    if (capacity)
        data = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_size)
        std::memcpy(data.get(), m_data.get(), m_size);
    m_data = std::move(data);
    m_capacity = capacity;
}

void RowBlock::growData(size_t bytes)
{
    // Offsets are 32 bits; a block never holds anywhere near 4 GB, but a
    // runaway large object must fail loudly rather than wrap around.
    constexpr size_t limit = std::numeric_limits<std::uint32_t>::max();
    // Thrown before anything changes; the append methods call this before recording a cell, so a
    // failure leaves no half-made one.
    if (m_size + bytes > limit)
        throw EngineError(QStringLiteral("Row block exceeds 4 GB"));
    // At least doubling keeps the number of copies low: with 4000 of 4096 bytes used, 200 more
    // need 4200 and the buffer becomes 8192. The first growth of an empty block gives 4096 or
    // more.
    reallocateData(qMin(limit, qMax(m_size + bytes, qMax<size_t>(m_capacity * 2, 4096))));
}

qint64 RowBlock::loadInteger(size_t cell) const
{
    // The payload's length is the only record of the width appendInteger chose: 4 bytes or 8.
    // Payloads are not aligned for integers, hence memcpy instead of a cast.
    const QByteArrayView p = payload(cell);
    if (p.size() == sizeof(qint32)) {
        qint32 small;
        std::memcpy(&small, p.data(), sizeof small);
        return small;
    }
    qint64 value;
    std::memcpy(&value, p.data(), sizeof value);
    return value;
}

void RowBlock::appendBool(bool value)
{
    // The value is in the kind itself; the cell takes no payload bytes.
    appendPayload(value ? Stored::True : Stored::False, nullptr, 0);
}
void RowBlock::appendDate(const QDate& date)
{
    appendInteger(Stored::Date, date.toJulianDay());
}
void RowBlock::appendTime(const QTime& time)
{
    appendInteger(Stored::Time, time.msecsSinceStartOfDay());
}

void RowBlock::appendDateTime(const QDate& date, const QTime& time)
{
    // One number of milliseconds counted from Julian day 0, which dateTimeParts() splits again.
    // 1970-01-01 00:00:01 is day 2440588, so 210866803200000 + 1000.
    appendInteger(Stored::DateTime, date.toJulianDay() * kMsecsPerDay + time.msecsSinceStartOfDay());
}

void RowBlock::appendText(QStringView text)
{
    appendText(text.utf16(), text.size());
}

void RowBlock::appendText(const char16_t* text, qsizetype length)
{
    qsizetype i = 0;
    while (i < length && text[i] < 0x80)
        ++i;
    if (i < length) {
        // UTF-16 payloads start at an even address; a pad byte goes first
        // where needed, and the kind says so.
        const size_t bytes = size_t(length) * sizeof(char16_t);
        if (m_size % 2 == 0) {
            appendPayload(Stored::Utf16, text, bytes);
        } else {
            // Room for pad and text is taken together, so nothing can fail once the cell is
            // recorded. With m_size 5 and two units, the offset is 5, the pad lies at 5, the units
            // at 6 to 9, and m_size ends at 10.
            if (m_capacity - m_size < bytes + 1)
                growData(bytes + 1);
            const char pad = 0;
            appendPayload(Stored::Utf16Padded, &pad, 1);
            if (bytes)
                std::memcpy(m_data.get() + m_size, text, bytes);
            m_size += bytes;
        }
        return;
    }
    // Plain ASCII: one byte a character.
    if (m_capacity - m_size < size_t(length))
        growData(size_t(length));
    // Records the cell with no bytes yet; the loop then narrows the units straight into the
    // buffer. Empty text also ends up here, and only its kind tells it from a null.
    appendPayload(Stored::Ascii, nullptr, 0);
    char* dst = m_data.get() + m_size;
    for (qsizetype k = 0; k < length; ++k)
        dst[k] = char(text[k]);
    m_size += size_t(length);
}

char16_t* RowBlock::beginUtf16(qsizetype units)
{
    // One byte more for the pad of an odd start.
    const size_t room = size_t(units) * sizeof(char16_t) + 1;
    if (m_capacity - m_size < room)
        growData(room);
    // Only room is taken: m_size and the cell lists stay as they are. Nothing may be appended
    // before endUtf16(), as that would write over this place or move the buffer.
    return reinterpret_cast<char16_t*>(m_data.get() + m_size + m_size % 2);
}

void RowBlock::endUtf16(qsizetype units)
{
    // Works out the pad again from m_size, which must be the same as in beginUtf16(). The units
    // must not exceed the number asked for there, because capacity is not checked again.
    const bool padded = m_size % 2 != 0;
    m_kinds.push_back(std::uint8_t(padded ? Stored::Utf16Padded : Stored::Utf16));
    m_offsets.push_back(std::uint32_t(m_size));
    if (padded)
        m_data[m_size++] = 0;
    m_size += size_t(units) * sizeof(char16_t);
}

void RowBlock::appendDecimal(QByteArrayView ascii)
{
    appendPayload(Stored::Decimal, ascii.data(), size_t(ascii.size()));
}
void RowBlock::appendBytes(QByteArrayView bytes)
{
    appendPayload(Stored::Bytes, bytes.data(), size_t(bytes.size()));
}

qint64 RowBlock::intValue(int row, int column) const
{
    return loadInteger(index(row, column));
}

double RowBlock::doubleValue(int row, int column) const
{
    double value;
    // The payload may start at any offset, so it is copied out rather than read through a double
    // pointer.
    std::memcpy(&value, payload(index(row, column)).data(), sizeof value);
    return value;
}

bool RowBlock::boolValue(int row, int column) const
{
    return Stored(m_kinds[index(row, column)]) == Stored::True;
}

QDate RowBlock::dateValue(int row, int column) const
{
    return QDate::fromJulianDay(julianDayValue(row, column));
}

QTime RowBlock::timeValue(int row, int column) const
{
    return QTime::fromMSecsSinceStartOfDay(msecsValue(row, column));
}

QDateTime RowBlock::dateTimeValue(int row, int column) const
{
    qint64 day = 0;
    int ms = 0;
    dateTimeParts(row, column, day, ms);
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(ms), Qt::UTC);
}

qint64 RowBlock::julianDayValue(int row, int column) const
{
    return loadInteger(index(row, column));
}

int RowBlock::msecsValue(int row, int column) const
{
    return int(loadInteger(index(row, column)));
}

void RowBlock::dateTimeParts(int row, int column, qint64& julianDay, int& msecs) const
{
    const qint64 v = loadInteger(index(row, column));
    // Division rounds toward zero, so a negative value needs the correction below: -1 gives day 0
    // and -1 ms, which becomes day -1 and 86399999 ms.
    julianDay = v / kMsecsPerDay;
    qint64 ms = v % kMsecsPerDay;
    if (ms < 0) { // days before the Julian epoch
        ms += kMsecsPerDay;
        --julianDay;
    }
    msecs = int(ms);
}

QStringView RowBlock::utf16(size_t cell) const
{
    QByteArrayView p = payload(cell);
    // The cell's offset points at the pad, so it is dropped before the bytes are read as units.
    if (Stored(m_kinds[cell]) == Stored::Utf16Padded)
        p = p.sliced(1);
    return QStringView(reinterpret_cast<const char16_t*>(p.data()), p.size() / qsizetype(sizeof(char16_t)));
}

QAnyStringView RowBlock::textView(int row, int column) const
{
    // The view points into m_data, so an append that grows the buffer ends it, as do reset() and
    // refilling.
    const size_t cell = index(row, column);
    if (Stored(m_kinds[cell]) == Stored::Ascii)
        return QLatin1StringView(payload(cell));
    return utf16(cell);
}

QString RowBlock::textValue(int row, int column) const
{
    const size_t cell = index(row, column);
    if (Stored(m_kinds[cell]) == Stored::Ascii) {
        const QByteArrayView p = payload(cell);
        return QString::fromLatin1(p.data(), p.size());
    }
    return utf16(cell).toString();
}

QByteArrayView RowBlock::decimalValue(int row, int column) const
{
    // The text exactly as it was appended, with no normalising; the view is tied to the buffer as
    // in textView().
    return payload(index(row, column));
}
QByteArrayView RowBlock::bytesValue(int row, int column) const
{
    return payload(index(row, column));
}

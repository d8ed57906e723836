#pragma once

#include <QAnyStringView>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

// A block of result rows in one arena: every cell is a kind byte plus an
// offset into a single byte buffer, so a million cells cost a handful of
// allocations, not a million. A cell's payload runs from its offset to the
// next cell's, so no lengths are stored; integers and days take 4 bytes
// where they fit, and ASCII text one byte a character. Rows are appended
// cell by cell, left to right; a row is complete once every column has a
// cell.
class RowBlock {
public:
    enum class CellKind : std::uint8_t { Null, Int, Double, Bool, Date, Time, DateTime, Text, Decimal, Bytes };

    explicit RowBlock(int columnCount = 0);
    RowBlock(const RowBlock& other);
    RowBlock& operator=(const RowBlock& other);
    RowBlock(RowBlock&& other) noexcept;
    RowBlock& operator=(RowBlock&& other) noexcept;
    ~RowBlock();

    // Empties the block for reuse, keeping its buffers.
    void reset(int columnCount);
    void reserve(int rows, qsizetype bytes);
    // Gives back the slack of the growing buffers once the block is full.
    void squeeze();

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_columns ? int(m_kinds.size() / size_t(m_columns)) : 0; }
    qsizetype cellCount() const { return qsizetype(m_kinds.size()); }
    // Bytes held by the buffers, for memory checks.
    qsizetype memoryBytes() const;

    // Inline: the cursors call them once a cell.
    void appendNull() { appendPayload(Stored::Null, nullptr, 0); }
    void appendInt(qint64 value) { appendInteger(Stored::Int, value); }
    void appendDouble(double value) { appendPayload(Stored::Double, &value, sizeof value); }
    void appendBool(bool value);
    void appendDate(const QDate& date);
    void appendTime(const QTime& time);
    void appendDateTime(const QDate& date, const QTime& time);
    void appendText(QStringView text);
    void appendText(const char16_t* text, qsizetype length);
    // A text cell with a character past ASCII written in place: room for
    // up to units UTF-16 units, then endUtf16 with the count written. No
    // cell is added if endUtf16 is not called.
    char16_t* beginUtf16(qsizetype units);
    void endUtf16(qsizetype units);
    // Text the caller knows to be ASCII, stored as it is.
    void appendAscii(QByteArrayView ascii) { appendPayload(Stored::Ascii, ascii.data(), size_t(ascii.size())); }
    // Exact decimal number as ASCII text ("-12.3400").
    void appendDecimal(QByteArrayView ascii);
    void appendBytes(QByteArrayView bytes);

    // Inline: every writer asks it once a cell.
    CellKind kind(int row, int column) const { return kPublic[m_kinds[index(row, column)]]; }
    bool isNull(int row, int column) const { return kind(row, column) == CellKind::Null; }

    // Readers for the stored kind; the caller checks kind() first.
    qint64 intValue(int row, int column) const;
    double doubleValue(int row, int column) const;
    bool boolValue(int row, int column) const;
    QDate dateValue(int row, int column) const;
    QTime timeValue(int row, int column) const;
    QDateTime dateTimeValue(int row, int column) const; // UTC, never shifted
    // The numbers behind the three above, for formatting without Qt's types.
    qint64 julianDayValue(int row, int column) const;
    int msecsValue(int row, int column) const;
    void dateTimeParts(int row, int column, qint64& julianDay, int& msecs) const;
    QString textValue(int row, int column) const;
    // A text cell without a copy: Latin-1 (ASCII) or UTF-16, valid while
    // the block lives.
    QAnyStringView textView(int row, int column) const;
    QByteArrayView decimalValue(int row, int column) const;
    QByteArrayView bytesValue(int row, int column) const;

private:
    // Stored kinds: the public kind plus how its payload is laid out.
    enum class Stored : std::uint8_t {
        Null,
        Int,
        Double,
        False,
        True,
        Date,
        Time,
        DateTime,
        Ascii,
        Utf16,
        Utf16Padded,
        Decimal,
        Bytes
    };
    // The public kind of each stored one, by the stored kind's number: one
    // load a cell, so the order must be the enum's.
    static constexpr CellKind kPublic[]
        = {CellKind::Null, CellKind::Int,     CellKind::Double,   CellKind::Bool, CellKind::Bool,
           CellKind::Date, CellKind::Time,    CellKind::DateTime, CellKind::Text, CellKind::Text,
           CellKind::Text, CellKind::Decimal, CellKind::Bytes};
    static_assert(std::size(kPublic) == size_t(Stored::Bytes) + 1, "one public kind a stored kind");
    static_assert(kPublic[size_t(Stored::Null)] == CellKind::Null);
    static_assert(kPublic[size_t(Stored::Int)] == CellKind::Int);
    static_assert(kPublic[size_t(Stored::Double)] == CellKind::Double);
    static_assert(kPublic[size_t(Stored::False)] == CellKind::Bool);
    static_assert(kPublic[size_t(Stored::True)] == CellKind::Bool);
    static_assert(kPublic[size_t(Stored::Date)] == CellKind::Date);
    static_assert(kPublic[size_t(Stored::Time)] == CellKind::Time);
    static_assert(kPublic[size_t(Stored::DateTime)] == CellKind::DateTime);
    static_assert(kPublic[size_t(Stored::Ascii)] == CellKind::Text);
    static_assert(kPublic[size_t(Stored::Utf16)] == CellKind::Text);
    static_assert(kPublic[size_t(Stored::Utf16Padded)] == CellKind::Text);
    static_assert(kPublic[size_t(Stored::Decimal)] == CellKind::Decimal);
    static_assert(kPublic[size_t(Stored::Bytes)] == CellKind::Bytes);

    size_t index(int row, int column) const { return size_t(row) * size_t(m_columns) + size_t(column); }
    void appendPayload(Stored kind, const void* data, size_t bytes)
    {
        const size_t start = m_size;
        if (m_capacity - start < bytes)
            growData(bytes);
        m_kinds.push_back(std::uint8_t(kind));
        m_offsets.push_back(std::uint32_t(start));
        if (bytes)
            std::memcpy(m_data.get() + start, data, bytes);
        m_size = start + bytes;
    }
    void appendInteger(Stored kind, qint64 value)
    {
        if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
            const qint32 small = qint32(value);
            appendPayload(kind, &small, sizeof small);
        } else {
            appendPayload(kind, &value, sizeof value);
        }
    }
    // Room for bytes more; fails past the 32-bit offsets.
    void growData(size_t bytes);
    void reallocateData(size_t capacity);
    qint64 loadInteger(size_t cell) const;
    QByteArrayView payload(size_t cell) const
    {
        const size_t start = m_offsets[cell];
        const size_t end = cell + 1 < m_offsets.size() ? m_offsets[cell + 1] : m_size;
        return QByteArrayView(m_data.get() + start, qsizetype(end - start));
    }
    QStringView utf16(size_t cell) const;

    int m_columns = 0;
    std::vector<std::uint8_t> m_kinds;
    std::vector<std::uint32_t> m_offsets;
    // The payloads, grown by hand: a cell's copy is one capacity check and
    // a memcpy, with no zero fill first.
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

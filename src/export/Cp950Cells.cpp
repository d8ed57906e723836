/*
 * Writes a cell's value as CP950 bytes, choosing by the cell's kind between direct ASCII
 * formatting, date and time pieces encoded once at construction, and the codec for text. put()
 * serves both outputs: write() passes an OutBuffer, append() wraps a byte array in ArrayOut, and
 * both follow need(), write at the pointer, advance(). What a fast path declines goes through a
 * string and the codec instead. The const methods change the last-date cache and the count of
 * early dates, so one object must not be used by two threads at once.
 */
#include "export/Cp950Cells.h"

#include "common/Cp950.h"
#include "common/IcuConverter.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"
#include "export/CellBytes.h"
#include "export/OutBuffer.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace {

// OutBuffer's calls over a plain byte array.
class ArrayOut {
public:
    explicit ArrayOut(QByteArray& out) : m_out(out) {}
    // Until here the array may be longer than what was written, because need() grows it by the
    // most a value may take. The spare bytes are cut off now, so the array is whole only once this
    // object is gone.
    ~ArrayOut() { m_out.resize(m_used); }
    ArrayOut(const ArrayOut&) = delete;
    ArrayOut& operator=(const ArrayOut&) = delete;

    char* need(qsizetype n)
    {
        // Grows only when the room left is too small. A resize may move the bytes, so a pointer
        // from an earlier need() is no longer good.
        if (m_out.size() - m_used < n)
            m_out.resize(m_used + n);
        return m_out.data() + m_used;
    }
    void advance(char* end) { m_used = end - m_out.data(); }
    void put(char c) { put(&c, 1); }
    void put(const char* bytes, qsizetype n)
    {
        if (n <= 0)
            return;
        std::memcpy(need(n), bytes, size_t(n));
        m_used += n;
    }

private:
    QByteArray& m_out;
    qsizetype m_used = m_out.size();
};

template <class Out>
void putEncoded(Out& out, QStringView text)
{
    // On null nothing is advanced, so whatever was written into the room is overwritten by the
    // second attempt.
    if (char* end = Cp950::encodeInto(out.need(text.size() * 2), text)) {
        out.advance(end);
        return;
    }
    QByteArray bytes; // surrogates: rare enough for a temporary
    Cp950::appendEncoded(bytes, text);
    out.put(bytes.constData(), bytes.size());
}

// The formatter's steps with the pieces in CP950, into a small buffer; a
// text that does not fit fails, for the slow path to take.
class PieceOut {
public:
    explicit PieceOut(const std::vector<QByteArray>& pieces) : m_pieces(pieces) {}
    void piece(int index)
    {
        const QByteArray& bytes = m_pieces[size_t(index)];
        // A piece is copied whole or not at all. After a miss the buffer holds a text with a gap,
        // so callers must look at failed() before they use data().
        if (m_end - m_p < bytes.size()) {
            m_failed = true;
            return;
        }
        if (bytes.isEmpty())
            return;
        std::memcpy(m_p, bytes.constData(), size_t(bytes.size()));
        m_p += bytes.size();
    }
    void digit(int d)
    {
        if (m_p == m_end) {
            m_failed = true;
            return;
        }
        *m_p++ = char('0' + d);
    }
    bool failed() const { return m_failed; }
    const char* data() const { return m_buffer; }
    int size() const { return int(m_p - m_buffer); }

private:
    const std::vector<QByteArray>& m_pieces;
    char m_buffer[128];
    // Points into the object itself: a copy would go on writing into the first one's buffer.
    char* m_p = m_buffer;
    char* const m_end = m_buffer + sizeof m_buffer;
    bool m_failed = false;
};

} // namespace

Cp950Cells::Cp950Cells() : Cp950Cells(ValueText::dateTimeFormatter()) {}

Cp950Cells::Cp950Cells(const DateTimeFormatter& formatter) : m_formatter(formatter)
{
    m_pieces.reserve(size_t(m_formatter.pieceCount()));
    for (int i = 0; i < m_formatter.pieceCount(); ++i) {
        const QString& text = m_formatter.piece(i);
        // A piece with a "?" goes through the counting path every time.
        if (!Cp950::unmappable(text).isEmpty()) {
            m_piecesExact = false;
            // The empty entry keeps the indices of m_pieces equal to the formatter's.
            m_pieces.emplace_back();
            continue;
        }
        m_pieces.push_back(Cp950::encode(text));
    }
    m_timeCompiled = m_piecesExact && compileTime();
}

// Turns the time pattern into m_timeOps, or returns false for one it cannot hold: a field other
// than hour, minute, second or half of day, a number wider than two digits, a piece longer than a
// slot. Steps already added then stay in m_timeOps, but putTime() reads them only when
// m_timeCompiled is set.
bool Cp950Cells::compileTime()
{
    using F = DateTimeFormatter::Field;
    const std::vector<DateTimeFormatter::Op>* ops = m_formatter.timeOps();
    if (!ops)
        return false;
    // Starts with one slot of slack, since putTime() copies 24 bytes for a text of any length and
    // the last copy must still fit. For hour, ":", minute, ":", second the room is 24 + 2 + 1 + 2
    // + 1 + 2 = 32.
    int room = kTimeText;
    for (const DateTimeFormatter::Op& op : *ops) {
        TimeOp t{};
        t.width = quint8(op.width);
        int names = 0;
        if (op.step == DateTimeFormatter::Step::Text) {
            t.kind = TimeOp::Literal;
            names = 1;
        } else if (op.step == DateTimeFormatter::Step::Name && op.field == F::HalfOfDay) {
            t.kind = TimeOp::HalfOfDay;
            names = 2;
        } else if (op.step == DateTimeFormatter::Step::Number && op.width <= 2) {
            switch (op.field) {
            case F::Hour12:
                t.kind = TimeOp::Hour12;
                break;
            case F::Hour24:
                t.kind = TimeOp::Hour24;
                break;
            case F::Minute:
                t.kind = TimeOp::Minute;
                break;
            case F::Second:
                t.kind = TimeOp::Second;
                break;
            default:
                return false;
            }
            room += 2;
        } else {
            return false;
        }
        int longest = 0;
        for (int i = 0; i < names; ++i) {
            const QByteArray& bytes = m_pieces[size_t(op.text + i)];
            if (bytes.size() > kTimeText)
                return false;
            t.size[i] = quint8(bytes.size());
            std::memcpy(t.text[i], bytes.constData(), size_t(bytes.size()));
            longest = qMax(longest, int(bytes.size()));
        }
        room += longest;
        m_timeOps.push_back(t);
    }
    m_timeRoom = room;
    return true;
}

template <class Out>
void Cp950Cells::putDate(Out& out, qint64 julianDay) const
{
    // The cache is filled from the fast path alone, so a date with replaced characters is encoded,
    // and counted, anew for each cell.
    if (julianDay == m_lastDay) {
        out.put(m_lastDate, m_lastDateSize);
        return;
    }
    PieceOut pieces(m_pieces);
    if (!m_piecesExact || !m_formatter.writeDate(julianDay, pieces) || pieces.failed()) {
        putEncoded(out, m_formatter.date(julianDay));
        return;
    }
    out.put(pieces.data(), pieces.size());
    if (pieces.size() <= int(sizeof m_lastDate)) {
        std::memcpy(m_lastDate, pieces.data(), size_t(pieces.size()));
        m_lastDateSize = pieces.size();
        m_lastDay = julianDay;
    }
}

template <class Out>
void Cp950Cells::putTime(Out& out, int msecs) const
{
    // The compiled steps hold for one day, 0 to 86399999 ms; other values are left to the
    // formatter.
    if (m_timeCompiled && msecs >= 0 && msecs < 86400000) {
        const int hour = msecs / 3600000;
        const int minute = msecs / 60000 % 60;
        const int second = msecs / 1000 % 60;
        char* p = out.need(m_timeRoom);
        for (const TimeOp& op : m_timeOps) {
            int value = 0;
            switch (op.kind) {
            case TimeOp::Literal:
                // A whole slot is copied: fixed-size copies are a few stores.
                std::memcpy(p, op.text[0], kTimeText);
                // Only the text's own length counts; the next step writes over the rest of the
                // slot.
                p += op.size[0];
                continue;
            case TimeOp::HalfOfDay: {
                const int half = hour < 12 ? 0 : 1;
                std::memcpy(p, op.text[half], kTimeText);
                p += op.size[half];
                continue;
            }
            case TimeOp::Hour12:
                // Hour 0 gives 12, 12 stays 12 and 13 gives 1.
                value = hour > 12 ? hour - 12 : hour == 0 ? 12 : hour;
                break;
            case TimeOp::Hour24:
                value = hour;
                break;
            case TimeOp::Minute:
                value = minute;
                break;
            case TimeOp::Second:
                value = second;
                break;
            }
            // Seven minutes give "07" at width 2 and "7" at a smaller width.
            if (value >= 10 || op.width == 2)
                *p++ = char('0' + value / 10);
            *p++ = char('0' + value % 10);
        }
        out.advance(p);
        return;
    }
    PieceOut pieces(m_pieces);
    if (!m_piecesExact || !m_formatter.writeTime(msecs, pieces) || pieces.failed()) {
        putEncoded(out, m_formatter.time(msecs));
        return;
    }
    out.put(pieces.data(), pieces.size());
}

template <class Out>
void Cp950Cells::putRoc(Out& out, qint64 julianDay, int msecs) const
{
    char* p = out.need(CellBytes::RocDateRoom + 10);
    bool roc = true;
    p = CellBytes::putRocDate(p, julianDay, roc);
    m_beforeRoc += roc ? 0 : 1;
    // A date-time at midnight has msecs 0 and keeps its time here, "115/01/02 00:00:00", where
    // put() leaves it out for the other date style.
    if (msecs >= 0) {
        *p++ = ' ';
        p = CellBytes::putClock(p, msecs);
    }
    out.advance(p);
}

template <class Out>
void Cp950Cells::putText(Out& out, QStringView text) const
{
    if (m_hkscs)
        out.advance(m_hkscs->encodeInto(out.need(m_hkscs->room(text)), text));
    else
        putEncoded(out, text);
}

// A return ends a cell that is written; a break leaves the switch for the last line, where the
// cell's text form is made and encoded. A formatter's negative length takes that way too: as
// advance() was not called, the bytes it left are overwritten.
template <class Out>
void Cp950Cells::put(Out& out, const RowBlock& block, int row, int column, FieldType type) const
{
    using K = RowBlock::CellKind;
    switch (block.kind(row, column)) {
    case K::Null:
        return;
    case K::Int: {
        char* p = out.need(24);
        out.advance(std::to_chars(p, p + 24, block.intValue(row, column)).ptr);
        return;
    }
    case K::Double: {
        char* p = out.need(40);
        const int n = ValueText::formatFloatAscii(block.doubleValue(row, column), p, 40);
        if (n < 0)
            break;
        out.advance(p + n);
        return;
    }
    case K::Decimal: {
        const QByteArrayView digits = block.decimalValue(row, column);
        const int cap = int(digits.size()) + 8;
        char* p = out.need(cap);
        const int n = type == FieldType::Bcd ? ValueText::formatBcdAscii(digits, p, cap)
                                             : ValueText::formatExactDecimalAscii(digits, p, cap);
        if (n < 0)
            break;
        out.advance(p + n);
        return;
    }
    case K::Text:
        if (type == FieldType::Guid)
            break;
        block.textView(row, column).visit([&](auto view) {
            if constexpr (std::is_same_v<decltype(view), QStringView>)
                putText(out, view);
            else // the engine's one-byte texts are ASCII
                out.put(reinterpret_cast<const char*>(view.data()), view.size());
        });
        return;
    case K::Bytes: {
        const QByteArrayView bytes = block.bytesValue(row, column);
        out.put(bytes.data(), bytes.size());
        return;
    }
    case K::Date:
        if (m_roc)
            putRoc(out, block.julianDayValue(row, column), -1);
        else
            putDate(out, block.julianDayValue(row, column));
        return;
    case K::Time:
        putTime(out, block.msecsValue(row, column));
        return;
    case K::DateTime: {
        qint64 day = 0;
        int msecs = 0;
        block.dateTimeParts(row, column, day, msecs);
        if (m_roc) {
            putRoc(out, day, msecs);
            return;
        }
        putDate(out, day);
        // The time is left out at midnight, as the text form has it.
        if (msecs >= 1000) {
            out.put(' ');
            putTime(out, msecs);
        }
        return;
    }
    case K::Bool:
        break;
    }
    putText(out, CellText::text(block, row, column, type));
}

void Cp950Cells::write(OutBuffer& out, const RowBlock& block, int row, int column, FieldType type) const
{
    put(out, block, row, column, type);
}

void Cp950Cells::append(QByteArray& out, const RowBlock& block, int row, int column, FieldType type) const
{
    ArrayOut array(out);
    put(array, block, row, column, type);
}

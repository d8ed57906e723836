/*
 * Writes a table as CSV: begin() opens the file and writes the heading line, writeRow() adds one
 * record, then prepare() and commit() finish the output. Values go straight into one buffer. Text
 * is encoded there first and quoted afterwards, in place, when a comma, a quote, a line break or a
 * blank at either end asks for it; other values go out as formatted, without that check. Counts of
 * replaced characters and early dates build up along the way for notices().
 */
#include "export/CsvWriter.h"

#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/IcuConverter.h"
#include "engine/RowBlock.h"
#include "export/CellBytes.h"
#include "export/OutBuffer.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace {

// What a field's ASCII characters ask of it: quotes around (a comma, CR,
// LF), or a quote that is doubled as well.
constexpr unsigned kQuoteAround = 1;
constexpr unsigned kHasQuote = 2;
constexpr auto kAsks = [] {
    std::array<unsigned char, 128> asks{};
    asks[size_t(',')] = kQuoteAround;
    asks[size_t('\r')] = kQuoteAround;
    asks[size_t('\n')] = kQuoteAround;
    asks[size_t('"')] = kHasQuote;
    return asks;
}();

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

CsvWriter::CsvWriter(QString fileName, ExportFormat::Encoding encoding, ExportFormat::DateStyle dateStyle)
    : m_fileName(std::move(fileName))
    , m_encoding(encoding)
    , m_roc(dateStyle == ExportFormat::DateStyle::Roc)
{
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::begin(const QList<ColumnInfo>& columns)
{
    if (m_encoding == ExportFormat::Encoding::Big5Hkscs)
        m_legacy = std::make_unique<IcuConverter>("Big5-HKSCS");
    m_file = std::make_unique<AtomicFile>(m_fileName, AtomicFile::Style::NamedCreateError);
    m_out = std::make_unique<OutBuffer>(*m_file);
    m_columns = int(columns.size());
    OutBuffer& out = *m_out;
    if (m_encoding == ExportFormat::Encoding::Utf8Bom)
        out.put("\xEF\xBB\xBF", 3);
    for (int c = 0; c < m_columns; ++c) {
        if (c > 0)
            out.put(',');
        // Headings go as record 0, since writeRow() raises m_records before its first cell.
        appendText(columns.at(c).name, 0, c);
    }
    out.put("\r\n", 2);
}

// Puts quotes around the field that runs from start to the end of what is written, and doubles the
// quotes in it. The argument quotes must be their exact number, since it fixes where the last byte
// lands. For a"b, n is 3 and quotes is 1: the closing quote goes to index 5, b to 4, the doubled
// quote to 3 and 2, then a moves to 1 and the opening quote takes 0.
void CsvWriter::quoteField(qsizetype start, qsizetype quotes)
{
    OutBuffer& out = *m_out;
    const qsizetype n = out.written() - start;
    // Room is asked for before the address is taken, so it does not matter whether need() moves
    // the buffer.
    out.need(quotes + 2);
    char* const field = out.at(start);
    // From the end backwards, each byte moves right by the quotes before it.
    char* dst = field + n + quotes + 1;
    *dst = '"';
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (dst == field + i + 2) { // no quote before: the rest moves by one
            std::memmove(field + 1, field, size_t(i + 1));
            break;
        }
        *--dst = field[i];
        if (field[i] == '"')
            *--dst = '"';
    }
    *field = '"';
    out.advance(field + n + quotes + 2);
}

void CsvWriter::quoteFrom(qsizetype start)
{
    OutBuffer& out = *m_out;
    const qsizetype n = out.written() - start;
    // An empty text stays an empty field, the same as a null cell.
    if (n == 0)
        return;
    const char* p = out.at(start);
    // Every encoding here keeps these bytes for these characters alone
    // (no trail byte of CP950 or Big5-HKSCS is below 0x40).
    bool quote = p[0] == ' ' || p[0] == '\t' || p[n - 1] == ' ' || p[n - 1] == '\t';
    qsizetype quotes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '"')
            ++quotes;
        else if (c == ',' || c == '\r' || c == '\n')
            quote = true;
    }
    if (quote || quotes > 0)
        quoteField(start, quotes);
}

void CsvWriter::appendUtf8Field(QStringView text)
{
    OutBuffer& out = *m_out;
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const qsizetype start = out.written();
    unsigned asks = 0;
    const char16_t* src = text.utf16();
    out.advance(CellBytes::writeUtf8(out.need(n * 3), src, n, [&asks](char16_t c) { asks |= kAsks[c]; }));
    if (asks == 0 && !isBlank(src[0]) && !isBlank(src[n - 1]))
        return;
    qsizetype quotes = 0;
    // Counted only if one was seen. Each is one byte in UTF-8, so the count of units is also the
    // number of bytes that doubling adds.
    if (asks & kHasQuote) {
        for (qsizetype i = 0; i < n; ++i)
            quotes += src[i] == u'"';
    }
    quoteField(start, quotes);
}

void CsvWriter::appendText(QAnyStringView text, qint64 record, int column)
{
    OutBuffer& out = *m_out;
    const qsizetype start = out.written();
    text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            if (m_encoding == ExportFormat::Encoding::Utf8Bom || m_encoding == ExportFormat::Encoding::Utf8) {
                appendUtf8Field(view);
                // appendUtf8Field() has done its own quoting; going on to quoteFrom() would quote
                // the field twice.
                return;
            }
            appendLegacy(view, record, column);
        } else { // the engine's one-byte texts are ASCII, the same in every encoding
            out.put(reinterpret_cast<const char*>(view.data()), view.size());
        }
        quoteFrom(start);
    });
}

void CsvWriter::appendLegacy(QStringView text, qint64 record, int column)
{
    OutBuffer& out = *m_out;
    if (m_encoding == ExportFormat::Encoding::Cp950) {
        // The counter runs on from text to text, so a change across the encoding shows that this
        // text lost a character. Five lost characters in one text still make one addCell().
        const quint64 before = Cp950::replacedCount();
        if (char* end = Cp950::encodeInto(out.need(text.size() * 2), text)) {
            out.advance(end);
        } else { // surrogates
            m_scratch.resize(0);
            Cp950::appendEncoded(m_scratch, text);
            out.put(m_scratch.constData(), m_scratch.size());
        }
        if (Cp950::replacedCount() != before)
            m_replaced.addCell(record, column + 1, text);
        return;
    }
    const quint64 before = m_legacy->replaced();
    m_scratch.resize(0);
    m_legacy->append(m_scratch, text);
    out.put(m_scratch.constData(), m_scratch.size());
    if (m_legacy->replaced() != before) {
        // Just totals are kept here, with no record of where: a text that loses three characters
        // adds 3 and 1.
        m_legacyCharacters += qint64(m_legacy->replaced() - before);
        ++m_legacyCells;
    }
}

void CsvWriter::putDate(qint64 julianDay)
{
    // Only a change of day is formatted. roc stays true on the ISO path, which therefore never
    // counts a date as before 1912.
    if (julianDay != m_lastDay) {
        bool roc = true;
        m_lastDateSize = int(
            (m_roc ? CellBytes::putRocDate(m_lastDate, julianDay, roc) : CellBytes::writeDate(m_lastDate, julianDay))
            - m_lastDate);
        m_lastBeforeRoc = !roc;
        m_lastDay = julianDay;
    }
    // Counted for each cell, a cached date too, so the notice gives cells and not different days.
    m_beforeRoc += m_lastBeforeRoc ? 1 : 0;
    // A whole slot is copied: fixed-size copies are a few stores.
    char* p = m_out->need(qsizetype(sizeof m_lastDate));
    std::memcpy(p, m_lastDate, sizeof m_lastDate);
    m_out->advance(p + m_lastDateSize);
}

bool CsvWriter::writeRow(const RowBlock& block, int row)
{
    using K = RowBlock::CellKind;
    OutBuffer& out = *m_out;
    ++m_records;
    for (int c = 0; c < m_columns; ++c) {
        if (c > 0)
            out.put(',');
        switch (block.kind(row, c)) {
        case K::Null:
            break;
        case K::Int:
            out.advance(CellBytes::writeInt(out.need(CellBytes::IntRoom), block.intValue(row, c)));
            break;
        case K::Double:
            out.advance(CellBytes::writeDouble(out.need(CellBytes::DoubleRoom), block.doubleValue(row, c)));
            break;
        case K::Bool:
            if (block.boolValue(row, c))
                out.put("true", 4);
            else
                out.put("false", 5);
            break;
        case K::Date:
            putDate(block.julianDayValue(row, c));
            break;
        case K::Time:
            out.advance(CellBytes::writeTime(out.need(CellBytes::TimeRoom), block.msecsValue(row, c)));
            break;
        // The time is written at midnight too: "2024-02-29T00:00:00", or "113/02/29 00:00:00" with
        // Roc years.
        case K::DateTime: {
            qint64 day = 0;
            int ms = 0;
            block.dateTimeParts(row, c, day, ms);
            putDate(day);
            char* p = out.need(1 + CellBytes::TimeRoom);
            *p = m_roc ? ' ' : 'T';
            out.advance(CellBytes::writeTime(p + 1, ms));
            break;
        }
        case K::Text:
            appendText(block.textView(row, c), m_records, c);
            break;
        case K::Decimal: {
            const QByteArrayView digits = block.decimalValue(row, c);
            out.put(digits.data(), digits.size());
            break;
        }
        case K::Bytes: {
            const QByteArrayView bytes = block.bytesValue(row, c);
            out.advance(CellBytes::writeHex(out.need(bytes.size() * 2), bytes));
            break;
        }
        }
    }
    out.put("\r\n", 2);
    // Flushed between records and not inside a field, because quoteField() needs the field's first
    // byte still in the buffer.
    out.flushIfFull();
    return true;
}

void CsvWriter::prepare(const std::atomic<bool>& /*stop*/)
{
    // At most one buffer: no stop to look at.
    m_out->flush();
}

void CsvWriter::commit()
{
    m_out->commit();
}

// CP950 losses come from m_replaced and Big5-HKSCS ones from the two totals; a writer has one
// encoding, so at most one of these two messages appears. An empty list means there is nothing to
// report.
QStringList CsvWriter::notices() const
{
    QStringList list;
    if (m_beforeRoc > 0)
        list << ExportFormat::beforeRocNotice(m_beforeRoc);
    if (!m_replaced.isEmpty())
        list << m_replaced.exportMessage();
    if (m_legacyCharacters > 0)
        list << QStringLiteral("有 %1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 %2 個欄位值。")
                    .arg(m_legacyCharacters)
                    .arg(m_legacyCells);
    return list;
}

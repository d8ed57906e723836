#include "export/WorksheetWriter.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "common/NativeName.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"

#include <cstring>

WorksheetWriter::WorksheetWriter(const QString& fileName)
    // Named by its full path in messages; by bytes, as QFileInfo would
    // change a name that is no UTF-8.
    : m_file(NativeName::decode(NativeName::absolute(fileName)), AtomicFile::Style::NamedCreateError)
{
    m_text.reserve(512);
}

WorksheetWriter::~WorksheetWriter() = default;

void WorksheetWriter::commit()
{
    m_out.commit();
}

void WorksheetWriter::putCellHead(quint16 type, quint16 length, quint16 row, quint16 col)
{
    writeWord(type);
    writeWord(length);
    writeWord(row);
    writeWord(col);
    putZeros(3); // cell attributes
}

void WorksheetWriter::writeBeginRecord()
{
    writeWord(0x0809);
    writeWord(6);
    writeWord(0x0000);
    writeWord(0x0010);
    writeWord(0x0000);
}

void WorksheetWriter::writeExtent()
{
    // The limits are copied as they stand now; changing maxRows or maxColumns later does not reach
    // the file.
    writeWord(0x0000);
    writeWord(8);
    writeWord(0);
    writeWord(maxRows);
    writeWord(0);
    writeWord(maxColumns);
}

void WorksheetWriter::writeTextCell(quint16 row, quint16 col, QByteArrayView bytes)
{
    writeWord(0x0004);
    // The sheet's row (0: the names) and the 1-based column.
    if (bytes.size() > 255)
        throw RangeError(row, col + 1);
    const auto n = quint16(bytes.size());
    writeWord(quint16(8 + n));
    writeWord(row);
    writeWord(col);
    putZeros(3);
    m_out.put(char(n));
    m_out.put(bytes.data(), n);
    flushIfFull();
}

void WorksheetWriter::writeTextCell(quint16 row, quint16 col, const QString& text)
{
    m_text.resize(0);
    const quint64 replacedBefore = Cp950::replacedCount();
    Cp950::appendEncoded(m_text, text);
    // Columns are reported from 1, while the row stays the sheet row, where 0 is the header.
    if (Cp950::replacedCount() != replacedBefore)
        m_replaced.addCell(row, col + 1, text);
    // The explicit view selects the byte overload. Its limit applies to encoded bytes, so 128
    // two-byte characters already exceed it.
    writeTextCell(row, col, QByteArrayView(m_text));
}

void WorksheetWriter::writeIntegerCell(quint16 row, quint16 col, quint16 value)
{
    putCellHead(0x0002, 9, row, col);
    writeWord(value);
    flushIfFull();
}

void WorksheetWriter::writeNumberCell(quint16 row, quint16 col, double value)
{
    putCellHead(0x0003, 15, row, col);
    static_assert(sizeof(double) == 8);
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    char* p = m_out.need(8);
    for (int i = 0; i < 8; ++i)
        p[i] = char((bits >> (8 * i)) & 0xFF);
    m_out.advance(p + 8);
    flushIfFull();
}

void WorksheetWriter::writeEndRecord()
{
    writeWord(0x000A);
    writeWord(0);
}

void WorksheetWriter::writeCellText(quint16 row, quint16 col, const RowBlock& block, int blockRow, FieldType type)
{
    if (!m_cells) {
        m_cells.emplace();
        m_cells->setRocDates(rocDates);
    }
    // The bytes go straight into the file; the lengths in front are filled
    // in once they are known.
    writeWord(0x0004);
    const qsizetype head = m_out.written();
    writeWord(0);
    writeWord(row);
    writeWord(col);
    putZeros(4); // cell attributes, then the byte count
    const qsizetype start = m_out.written();
    const quint64 replacedBefore = Cp950::replacedCount();
    m_cells->write(m_out, block, blockRow, col, type);
    if (Cp950::replacedCount() != replacedBefore)
        m_replaced.addCell(row, col + 1, CellText::text(block, blockRow, col, type));
    const qsizetype n = m_out.written() - start;
    if (n > 255)
        throw RangeError(row, col + 1);
    char* length = m_out.at(head);
    length[0] = char((8 + n) & 0xFF);
    length[1] = char((8 + n) >> 8);
    *m_out.at(start - 1) = char(n);
    flushIfFull();
}

void WorksheetWriter::writeCell(quint16 row, quint16 col, const RowBlock& block, int blockRow, FieldType type)
{
    // A NULL is an empty cell whatever its type: a number cell would turn a
    // missing value into a real-looking 0.
    if (block.isNull(blockRow, col)) {
        writeTextCell(row, col, QByteArrayView());
        return;
    }
    switch (type) {
    case FieldType::String:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
    case FieldType::WideString:
    // GUID texts are texts too.
    case FieldType::Guid:
        writeCellText(row, col, block, blockRow, type);
        return;
    case FieldType::Memo:
        writeTextCell(row, col, QByteArrayView());
        return;
    case FieldType::SmallInt:
    case FieldType::Integer: {
        // The integer record holds 0..65535 only; a number record holds
        // integers exactly up to 2^53 (SQLite's INTEGER may hold 64 bits).
        constexpr qint64 exactLimit = qint64(1) << 53;
        const qint64 v = CellText::integer(block, blockRow, col, type);
        if (v >= 0 && v <= 65535)
            writeIntegerCell(row, col, quint16(v));
        else if (v >= -exactLimit && v <= exactLimit)
            writeNumberCell(row, col, double(v));
        else
            writeTextCell(row, col, QString::number(v));
        return;
    }
    case FieldType::Float:
        writeNumberCell(row, col, CellText::floating(block, blockRow, col, type));
        return;
    case FieldType::Bcd:
    case FieldType::LargeInt:
    case FieldType::FmtBcd:
        // A double that does not hold the value would change the digits
        // without a word: the exact text, as the text export writes it.
        if (const std::optional<double> exact = CellText::exactNumber(block, blockRow, col))
            writeNumberCell(row, col, *exact);
        else
            writeCellText(row, col, block, blockRow, type);
        return;
    default:
        writeTextCell(row, col, QByteArrayView());
        return;
    }
}

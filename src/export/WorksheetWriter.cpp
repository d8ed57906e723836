#include "export/WorksheetWriter.h"

#include "common/AppError.h"
#include "common/Cp950.h"
#include "engine/Field.h"

#include <QFileInfo>

#include <cstring>

WorksheetWriter::WorksheetWriter(const QString& fileName)
    : m_file(QFileInfo(fileName).absoluteFilePath(), AtomicFile::Style::NamedCreateError)
{
    m_text.reserve(512);
}

WorksheetWriter::~WorksheetWriter() = default;

void WorksheetWriter::commit()
{
    m_file.commit();
}

void WorksheetWriter::putCellHead(quint16 type, quint16 length, quint16 row, quint16 col)
{
    writeWord(type);
    writeWord(length);
    writeWord(row);
    writeWord(col);
    QByteArray& out = m_file.buffer();
    out.append(3, '\0'); // cell attributes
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
    QByteArray& out = m_file.buffer();
    out.append(3, '\0');
    out.append(char(n));
    out.append(bytes.data(), n);
    flushIfFull();
}

void WorksheetWriter::writeTextCell(quint16 row, quint16 col, const QString& text)
{
    m_text.resize(0);
    const quint64 replacedBefore = Cp950::replacedCount();
    Cp950::appendEncoded(m_text, text);
    if (Cp950::replacedCount() != replacedBefore)
        m_replaced.addCell(row, col + 1, text);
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
    char le[8];
    for (int i = 0; i < 8; ++i)
        le[i] = char((bits >> (8 * i)) & 0xFF);
    m_file.buffer().append(le, 8);
    flushIfFull();
}

void WorksheetWriter::writeEndRecord()
{
    writeWord(0x000A);
    writeWord(0);
}

void WorksheetWriter::writeExactNumberCell(quint16 row, quint16 col, const Field& field)
{
    // A double that does not hold the value would change the digits without
    // a word: the exact text, as the text export writes it, instead.
    if (const std::optional<double> exact = field.asExactFloat())
        writeNumberCell(row, col, *exact);
    else
        writeTextCell(row, col, field.asString());
}

void WorksheetWriter::writeFieldCell(quint16 row, quint16 col, const Field& field)
{
    // A NULL is an empty cell whatever its type: a number cell would turn a
    // missing value into a real-looking 0.
    if (field.isNull()) {
        writeTextCell(row, col, QByteArrayView());
        return;
    }
    switch (field.dataType()) {
    case FieldType::String:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
    case FieldType::WideString:
    // Fixed-width, long and GUID texts are texts too.
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::Guid:
        writeTextCell(row, col, field.asString());
        return;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc: {
        // The integer record holds 0..65535 only; a number record holds
        // integers exactly up to 2^53 (SQLite's INTEGER may hold 64 bits).
        constexpr qint64 exactLimit = qint64(1) << 53;
        const qint64 v = field.asInteger();
        if (v >= 0 && v <= 65535)
            writeIntegerCell(row, col, quint16(v));
        else if (v >= -exactLimit && v <= exactLimit)
            writeNumberCell(row, col, double(v));
        else
            writeTextCell(row, col, QString::number(v));
        return;
    }
    case FieldType::Float:
        writeNumberCell(row, col, field.asFloat());
        return;
    case FieldType::Bcd:
    case FieldType::LargeInt:
    case FieldType::Currency:
    case FieldType::FmtBcd:
        writeExactNumberCell(row, col, field);
        return;
    default:
        writeTextCell(row, col, QByteArrayView());
        return;
    }
}

#include "export/TextWriter.h"

#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "export/OutBuffer.h"

TextWriter::TextWriter(QString fileName) : m_fileName(std::move(fileName)) {}

TextWriter::~TextWriter() = default;

void TextWriter::begin(const QList<ColumnInfo>& columns)
{
    m_types.clear();
    for (const ColumnInfo& c : columns)
        m_types << c.type;
    m_cells.emplace();
    m_file = std::make_unique<AtomicFile>(m_fileName, AtomicFile::Style::ClassicErrors);
    m_out = std::make_unique<OutBuffer>(*m_file);
}

bool TextWriter::writeRow(const RowBlock& block, int row)
{
    ++m_rows;
    // One look at the converter's count a row; the cells are looked at
    // again only in the rare row that lost characters.
    const quint64 replacedBefore = Cp950::replacedCount();
    const int columns = int(m_types.size());
    // Read-only views: no detach check of the list per cell.
    const FieldType* types = m_types.constData();
    OutBuffer& out = *m_out;
    const Cp950Cells& cells = *m_cells;
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            out.put(':');
        cells.write(out, block, row, c, types[c]);
    }
    if (Cp950::replacedCount() != replacedBefore) {
        for (int c = 0; c < columns; ++c) {
            const quint64 cellBefore = Cp950::replacedCount();
            m_scratch.resize(0);
            m_cells->append(m_scratch, block, row, c, m_types[c]);
            if (Cp950::replacedCount() != cellBefore)
                m_replaced.addCell(m_rows, c + 1, CellText::text(block, row, c, m_types[c]));
        }
    }
    m_out->put("\r\n", 2);
    m_out->flushIfFull();
    return true;
}

void TextWriter::prepare(const std::atomic<bool>& /*stop*/)
{
    m_out->put(EndMarker, qsizetype(sizeof EndMarker - 1));
    m_out->put("\r\n", 2);
    // At most one buffer: no stop to look at.
    m_out->flush();
}

void TextWriter::commit()
{
    m_out->commit();
}

QStringList TextWriter::notices() const
{
    if (m_replaced.isEmpty())
        return {};
    return {m_replaced.exportMessage()};
}

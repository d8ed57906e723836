/*
 * Writes rows as colon-separated lines in CP950 or Big5-HKSCS and keeps count of what the encoding
 * could not hold. begin() has to come first, as it makes the cell writer, the file and its buffer.
 * writeRow() then fills the buffer, prepare() adds the marker line and flushes, and commit()
 * finishes the file. notices() reports the losses gathered on the way.
 */
#include "export/TextWriter.h"

#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/IcuConverter.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "export/OutBuffer.h"

TextWriter::TextWriter(QString fileName, ExportFormat::Encoding encoding, ExportFormat::DateStyle dateStyle)
    : m_fileName(std::move(fileName))
    , m_encoding(encoding)
    , m_dateStyle(dateStyle)
{
}

// Defined here because the header only declares the types its unique_ptr members hold.
TextWriter::~TextWriter() = default;

void TextWriter::begin(const QList<ColumnInfo>& columns)
{
    m_types.clear();
    for (const ColumnInfo& c : columns)
        m_types << c.type;
    m_cells.emplace();
    m_cells->setRocDates(m_dateStyle == ExportFormat::DateStyle::Roc);
    if (m_encoding == ExportFormat::Encoding::Big5Hkscs) {
        m_hkscs = std::make_unique<IcuConverter>("Big5-HKSCS");
        m_cells->setHkscs(m_hkscs.get());
    }
    m_file = std::make_unique<AtomicFile>(m_fileName, AtomicFile::Style::ClassicErrors);
    // m_out writes into *m_file; being declared after it, it is destroyed first.
    m_out = std::make_unique<OutBuffer>(*m_file);
}

bool TextWriter::writeRow(const RowBlock& block, int row)
{
    ++m_rows;
    // One look at the converter's count a row; the cells are looked at
    // again only in the rare row that lost characters.
    const quint64 replacedBefore = replacedSoFar();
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
    if (replacedSoFar() != replacedBefore) {
        // Taken before the second pass, which converts the same cells and raises the counter
        // again.
        if (m_hkscs)
            m_hkscsCharacters += qint64(replacedSoFar() - replacedBefore);
        // Written again only to find the cells: counted once.
        const qint64 beforeRoc = m_cells->beforeRoc();
        for (int c = 0; c < columns; ++c) {
            const quint64 cellBefore = replacedSoFar();
            m_scratch.resize(0);
            m_cells->append(m_scratch, block, row, c, m_types[c]);
            if (replacedSoFar() == cellBefore)
                continue;
            // With Big5-HKSCS the cells are only counted; with CP950 the row, the column and the
            // text are kept, both numbers from 1.
            if (m_hkscs)
                ++m_hkscsCells;
            else
                m_replaced.addCell(m_rows, c + 1, CellText::text(block, row, c, m_types[c]));
        }
        // The second pass counted its early dates again, so the count goes back to what the first
        // pass left.
        m_cells->keepBeforeRoc(beforeRoc);
    }
    m_out->put("\r\n", 2);
    m_out->flushIfFull();
    return true;
}

quint64 TextWriter::replacedSoFar() const
{
    // The CP950 count is not kept per writer, so writeRow() compares two readings and never uses
    // one alone.
    return m_hkscs ? quint64(m_hkscs->replaced()) : Cp950::replacedCount();
}

void TextWriter::prepare(const std::atomic<bool>& /*stop*/)
{
    // The - 1 leaves out the string's closing NUL.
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
    QStringList list;
    if (m_cells && m_cells->beforeRoc() > 0)
        list << ExportFormat::beforeRocNotice(m_cells->beforeRoc());
    if (!m_replaced.isEmpty())
        list << m_replaced.exportMessage();
    if (m_hkscsCharacters > 0)
        list << QStringLiteral("有 %1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 %2 個欄位值。")
                    .arg(m_hkscsCharacters)
                    .arg(m_hkscsCells);
    return list;
}

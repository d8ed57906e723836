#include "export/WorksheetRowWriter.h"

#include "export/WorksheetWriter.h"

WorksheetRowWriter::WorksheetRowWriter(QString fileName, ExportFormat::DateStyle dateStyle)
    : m_fileName(std::move(fileName))
    , m_sheet(std::make_unique<WorksheetWriter>(m_fileName))
{
    m_sheet->rocDates = dateStyle == ExportFormat::DateStyle::Roc;
}

WorksheetRowWriter::~WorksheetRowWriter() = default;

void WorksheetRowWriter::begin(const QList<ColumnInfo>& columns)
{
    m_types.clear();
    // A long text has no cell in this format: its cells stay empty (the
    // colon text keeps the whole value).
    for (const ColumnInfo& c : columns)
        m_types << (c.memo ? FieldType::Memo : c.type);
    const int fieldCount = int(columns.size());
    if (fieldCount > m_sheet->maxColumns)
        m_sheet->maxColumns = quint16(fieldCount + 1);
    m_sheet->writeBeginRecord();
    m_sheet->writeExtent();
    for (int i = 0; i < fieldCount; ++i)
        m_sheet->writeTextCell(0, quint16(i), columns.at(i).name);
}

bool WorksheetRowWriter::writeRow(const RowBlock& block, int row)
{
    if (m_row > m_sheet->maxRows)
        return false;
    const int columns = int(m_types.size());
    // Read-only views: no detach check of the list per cell.
    const FieldType* types = m_types.constData();
    WorksheetWriter& sheet = *m_sheet;
    for (int c = 0; c < columns; ++c)
        sheet.writeCell(quint16(m_row), quint16(c), block, row, types[c]);
    ++m_row;
    return true;
}

void WorksheetRowWriter::prepare(const std::atomic<bool>& /*stop*/)
{
    m_sheet->writeEndRecord();
    // At most one buffer: no stop to look at.
    m_sheet->flush();
    m_replaced = m_sheet->replaced();
    m_beforeRoc = m_sheet->datesBeforeRoc();
}

void WorksheetRowWriter::commit()
{
    m_sheet->commit();
}

QStringList WorksheetRowWriter::notices() const
{
    QStringList list;
    if (m_leftOut > 0)
        list << rowsLeftOutMessage(m_leftOut);
    if (m_beforeRoc > 0)
        list << ExportFormat::beforeRocNotice(m_beforeRoc);
    if (!m_replaced.isEmpty())
        list << m_replaced.exportMessage();
    return list;
}

QString WorksheetRowWriter::rowsLeftOutMessage(qint64 leftOut)
{
    return QStringLiteral("結果超過 65535 列，已略去 %1 列。").arg(leftOut);
}

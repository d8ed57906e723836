#include "export/CsvWriter.h"

#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "common/IcuConverter.h"
#include "engine/RowBlock.h"
#include "export/CellBytes.h"

#include <type_traits>

CsvWriter::CsvWriter(QString fileName, ExportFormat::Encoding encoding)
    : m_fileName(std::move(fileName))
    , m_encoding(encoding)
{
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::begin(const QList<ColumnInfo>& columns)
{
    if (m_encoding == ExportFormat::Encoding::Big5Hkscs)
        m_legacy = std::make_unique<IcuConverter>("Big5-HKSCS");
    m_file = std::make_unique<AtomicFile>(m_fileName, AtomicFile::Style::NamedCreateError);
    m_columns = int(columns.size());
    QByteArray& out = m_file->buffer();
    if (m_encoding == ExportFormat::Encoding::Utf8Bom)
        out.append("\xEF\xBB\xBF", 3);
    for (int c = 0; c < m_columns; ++c) {
        if (c > 0)
            out.append(',');
        appendText(columns.at(c).name, 0, c);
    }
    out.append("\r\n", 2);
}

void CsvWriter::quoteFrom(qsizetype start)
{
    QByteArray& out = m_file->buffer();
    const qsizetype n = out.size() - start;
    if (n == 0)
        return;
    const char* p = out.constData() + start;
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
    if (!quote && quotes == 0)
        return;
    const QByteArray field = out.mid(start);
    out.resize(start);
    out.reserve(start + n + quotes + 2);
    out.append('"');
    for (const char c : field) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void CsvWriter::appendText(QAnyStringView text, qint64 record, int column)
{
    QByteArray& out = m_file->buffer();
    const qsizetype start = out.size();
    text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            appendUtf16(view, record, column);
        else // the engine's one-byte texts are ASCII, the same in every encoding
            out.append(reinterpret_cast<const char*>(view.data()), view.size());
    });
    quoteFrom(start);
}

void CsvWriter::appendUtf16(QStringView text, qint64 record, int column)
{
    QByteArray& out = m_file->buffer();
    switch (m_encoding) {
    case ExportFormat::Encoding::Utf8Bom:
    case ExportFormat::Encoding::Utf8:
        CellBytes::appendUtf16(out, text);
        break;
    case ExportFormat::Encoding::Cp950: {
        const quint64 before = Cp950::replacedCount();
        Cp950::appendEncoded(out, text);
        if (Cp950::replacedCount() != before)
            m_replaced.addCell(record, column + 1, text);
        break;
    }
    case ExportFormat::Encoding::Big5Hkscs: {
        const quint64 before = m_legacy->replaced();
        m_legacy->append(out, text);
        if (m_legacy->replaced() != before) {
            m_legacyCharacters += qint64(m_legacy->replaced() - before);
            ++m_legacyCells;
        }
        break;
    }
    }
}

bool CsvWriter::writeRow(const RowBlock& block, int row)
{
    using K = RowBlock::CellKind;
    QByteArray& out = m_file->buffer();
    ++m_records;
    for (int c = 0; c < m_columns; ++c) {
        if (c > 0)
            out.append(',');
        switch (block.kind(row, c)) {
        case K::Null:
            break;
        case K::Int:
            CellBytes::appendInt(out, block.intValue(row, c));
            break;
        case K::Double:
            CellBytes::appendDouble(out, block.doubleValue(row, c));
            break;
        case K::Bool:
            if (block.boolValue(row, c))
                out.append("true", 4);
            else
                out.append("false", 5);
            break;
        case K::Date:
            CellBytes::appendDate(out, block.julianDayValue(row, c));
            break;
        case K::Time:
            CellBytes::appendTime(out, block.msecsValue(row, c));
            break;
        case K::DateTime: {
            qint64 day = 0;
            int ms = 0;
            block.dateTimeParts(row, c, day, ms);
            CellBytes::appendDateTime(out, day, ms);
            break;
        }
        case K::Text:
            appendText(block.textView(row, c), m_records, c);
            break;
        case K::Decimal:
            out.append(block.decimalValue(row, c));
            break;
        case K::Bytes:
            CellBytes::appendHex(out, block.bytesValue(row, c));
            break;
        }
    }
    out.append("\r\n", 2);
    m_file->flushIfFull();
    return true;
}

void CsvWriter::prepare(const std::atomic<bool>& /*stop*/)
{
    // At most one buffer: no stop to look at.
    m_file->flush();
}

void CsvWriter::commit()
{
    m_file->commit();
}

QStringList CsvWriter::notices() const
{
    QStringList list;
    if (!m_replaced.isEmpty())
        list << m_replaced.exportMessage();
    if (m_legacyCharacters > 0)
        list << QStringLiteral("有 %1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 %2 個欄位值。")
                    .arg(m_legacyCharacters)
                    .arg(m_legacyCells);
    return list;
}

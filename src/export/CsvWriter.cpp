#include "export/CsvWriter.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/Cp950.h"
#include "engine/RowBlock.h"
#include "export/CellBytes.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <type_traits>

// An ICU converter for an encoding the program has no table of its own
// for; characters it cannot map become "?" and are counted.
class LegacyEncoder {
public:
    explicit LegacyEncoder(const char* name)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_cnv = ucnv_open(name, &status);
        if (U_FAILURE(status))
            throw AppError(QStringLiteral("No converter for %1").arg(QLatin1StringView(name)));
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(m_cnv, "?", 1, &status);
        status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(m_cnv, substitute, this, nullptr, nullptr, &status);
    }
    ~LegacyEncoder() { ucnv_close(m_cnv); }
    LegacyEncoder(const LegacyEncoder&) = delete;
    LegacyEncoder& operator=(const LegacyEncoder&) = delete;

    void append(QByteArray& out, QStringView text)
    {
        ucnv_reset(m_cnv);
        const qsizetype base = out.size();
        const int32_t cap = int32_t(text.size() * 4 + 8);
        out.resize(base + cap);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t len = ucnv_fromUChars(m_cnv, out.data() + base, cap, reinterpret_cast<const UChar*>(text.utf16()),
                                            int32_t(text.size()), &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
            throw AppError(QStringLiteral("Character conversion failed"));
        out.resize(base + len);
    }

    qint64 replaced = 0;

private:
    static void substitute(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                           UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err)
    {
        if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
            ++static_cast<LegacyEncoder*>(const_cast<void*>(context))->replaced;
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
    }

    UConverter* m_cnv = nullptr;
};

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
        m_legacy = std::make_unique<LegacyEncoder>("Big5-HKSCS");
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
        const qint64 before = m_legacy->replaced;
        m_legacy->append(out, text);
        if (m_legacy->replaced != before) {
            m_legacyCharacters += m_legacy->replaced - before;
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
            if (m_roc)
                appendRoc(block.julianDayValue(row, c), -1);
            else
                CellBytes::appendDate(out, block.julianDayValue(row, c));
            break;
        case K::Time:
            CellBytes::appendTime(out, block.msecsValue(row, c));
            break;
        case K::DateTime: {
            qint64 day = 0;
            int ms = 0;
            block.dateTimeParts(row, c, day, ms);
            if (m_roc)
                appendRoc(day, ms);
            else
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

void CsvWriter::appendRoc(qint64 julianDay, int msecs)
{
    QByteArray& out = m_file->buffer();
    const qsizetype base = out.size();
    out.resize(base + CellBytes::RocDateRoom + 16);
    bool roc = true;
    char* p = CellBytes::putRocDate(out.data() + base, julianDay, roc);
    m_beforeRoc += roc ? 0 : 1;
    if (msecs >= 0) {
        *p++ = ' ';
        p = CellBytes::putClock(p, msecs);
        // Milliseconds as the ISO form has them.
        if (const int ms = msecs % 1000) {
            p[0] = '.';
            p[1] = char('0' + ms / 100);
            p[2] = char('0' + ms / 10 % 10);
            p[3] = char('0' + ms % 10);
            p += 4;
        }
    }
    out.resize(p - out.constData());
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
    if (m_beforeRoc > 0)
        list << ExportFormat::beforeRocNotice(m_beforeRoc);
    if (m_legacyCharacters > 0)
        list << QStringLiteral("有 %1 個字元無法以 Big5-HKSCS 表示，已寫成「?」，共 %2 個欄位值。")
                    .arg(m_legacyCharacters)
                    .arg(m_legacyCells);
    return list;
}

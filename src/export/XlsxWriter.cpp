#include "export/XlsxWriter.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/IoErrorText.h"
#include "common/NativeName.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "export/CellBytes.h"

#include <QDate>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {

// workbook_close() assembles the whole workbook in one call, seconds for a
// large sheet: for each sheet it copies the rows' temporary file into the
// sheet's XML, then deflates that 16 kB at a time through minizip's
// zipWriteInFileInZip(). The program defines both steps' functions itself
// (below): the executable comes first in the dynamic linker's order, so the
// library's calls reach ours, which hand on to the real ones until the stop
// of the close running on this thread is set. From then on the chunks are
// dropped and each sheet still to come is copied from an emptied rows'
// file: the close runs through its last parts in milliseconds, without an
// error for the library to print. Where a library build keeps these calls
// to itself, the stop is still honoured, once the close has ended.
thread_local const std::atomic<bool>* t_closeStop = nullptr;

bool stopDuringClose()
{
    const std::atomic<bool>* stop = t_closeStop;
    return stop && stop->load(std::memory_order_relaxed);
}

// The next definition of a function this file stands in front of. There is
// one: the library reaches ours only through the symbol it exports itself
// or takes from minizip.
template <typename Function>
Function nextDefinition(const char* name)
{
    void* next = ::dlsym(RTLD_NEXT, name);
    if (!next)
        std::abort();
    return reinterpret_cast<Function>(next);
}

class StopDuringClose {
public:
    explicit StopDuringClose(const std::atomic<bool>& stop) { t_closeStop = &stop; }
    ~StopDuringClose() { t_closeStop = nullptr; }
    StopDuringClose(const StopDuringClose&) = delete;
    StopDuringClose& operator=(const StopDuringClose&) = delete;
};

// Excel counts days from 1899-12-30 and, as Lotus did, has a 29 February
// 1900: serials before 1 March 1900 are one less than the days.
const qint64 kExcelEpoch = QDate(1899, 12, 30).toJulianDay();
const qint64 kMarch1900 = QDate(1900, 3, 1).toJulianDay();
const qint64 kFirstDay = QDate(1900, 1, 1).toJulianDay();
const qint64 kLastDay = QDate(9999, 12, 31).toJulianDay();
constexpr double kMsecsPerDay = 86400000.0;

double serial(qint64 julianDay)
{
    const qint64 days = julianDay - kExcelEpoch;
    return double(julianDay < kMarch1900 ? days - 1 : days);
}

bool excelDay(qint64 julianDay)
{
    return julianDay >= kFirstDay && julianDay <= kLastDay;
}

// Columns as wide as the type's widest value, in characters, as the grid
// sizes them; text as wide as its declared size, within reason.
double typeWidth(const ColumnInfo& c)
{
    const auto bounded = [](qint64 chars) { return double(std::clamp<qint64>(chars, 8, 50)); };
    switch (c.type) {
    case FieldType::SmallInt:
        return 7;
    case FieldType::Word:
        return 6;
    case FieldType::Integer:
    case FieldType::AutoInc:
        return 12;
    case FieldType::LargeInt:
        return 21;
    case FieldType::Float:
    case FieldType::Currency:
        return 22;
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        return c.size > 0 ? bounded(c.size + 2) : 22;
    case FieldType::Boolean:
        return 7;
    case FieldType::Date:
        return 11;
    case FieldType::Time:
        return 13;
    case FieldType::DateTime:
    case FieldType::TimeStamp:
        return 24;
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::Blob:
        return c.size > 0 ? bounded(c.size * 2 + 1) : 30;
    default:
        return c.size > 0 ? bounded(c.size + 1) : 30;
    }
}

// The header's own width: wide characters count two, and the filter's
// button takes some room.
double headerWidth(const QString& name)
{
    double w = 3;
    for (const QChar ch : name)
        w += ch.unicode() >= 0x1100 ? 2 : 1;
    return std::min(w, 60.0);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text at i starts a character written as "_xHHHH_": the control
// characters the library escapes so, and NUL, U+FFFE and U+FFFF, which
// are escaped here. A "_xHHHH" before one reads as an escape too.
bool writtenEscaped(const QByteArray& text, qsizetype i)
{
    const auto u = static_cast<unsigned char>(text.at(i));
    if (u <= 0x08 || (u >= 0x0B && u <= 0x1F))
        return true;
    return u == 0xEF && i + 2 < text.size() && text.at(i + 1) == '\xBF'
        && (text.at(i + 2) == '\xBE' || text.at(i + 2) == '\xBF');
}

// Excel reads "_xHHHH_" in a text as the character HHHH (the library
// writes control characters so); a text that holds such a sequence itself
// gets its "_" written as "_x005F_" to come back as it was. A NUL, which
// would end the C string the library takes, is written as "_x0000_", and
// U+FFFE and U+FFFF, which XML does not allow (Excel would drop the
// sheet), as "_xFFFE_" and "_xFFFF_".
// Returns false when the longer text had to be cut to maxChars characters.
bool protectEscapes(QByteArray& text, qsizetype maxChars)
{
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf("_x"); at >= 0 && at + 6 < text.size(); at = text.indexOf("_x", at + 1)) {
        const char* p = text.constData() + at;
        if (isHexDigit(p[2]) && isHexDigit(p[3]) && isHexDigit(p[4]) && isHexDigit(p[5])
            && (p[6] == '_' || writtenEscaped(text, at + 6))) {
            out.append(text.constData() + from, at - from);
            out.append("_x005F", 6);
            from = at;
        }
    }
    const bool nul = text.contains('\0');
    const bool nonCharacter = text.contains("\xEF\xBF\xBE") || text.contains("\xEF\xBF\xBF");
    if (from == 0 && out.isEmpty() && !nul && !nonCharacter)
        return true;
    out.append(text.constData() + from, text.size() - from);
    text = out;
    if (nul)
        text.replace("\0", 1, "_x0000_", 7);
    if (nonCharacter) {
        text.replace("\xEF\xBF\xBE", "_xFFFE_");
        text.replace("\xEF\xBF\xBF", "_xFFFF_");
    }
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text.at(i)) & 0xC0) != 0x80 && ++chars > maxChars) {
            text.truncate(i);
            return false;
        }
    }
    return true;
}

QString sheetsMessage(int sheets)
{
    return QStringLiteral("結果超過一個工作表的 1048576 列，共寫成 %1 個工作表。").arg(sheets);
}

} // namespace

// minizip's declaration (zipFile is a plain pointer there); ZIP_OK is 0.
extern "C" __attribute__((visibility("default"))) int zipWriteInFileInZip(void* file, const void* buf, unsigned len)
{
    using Write = int (*)(void*, const void*, unsigned);
    static const Write minizip = nextDefinition<Write>("zipWriteInFileInZip");
    if (stopDuringClose())
        return 0;
    return minizip(file, buf, len);
}

extern "C" __attribute__((visibility("default"))) void lxw_worksheet_assemble_xml_file(lxw_worksheet* sheet)
{
    using Assemble = void (*)(lxw_worksheet*);
    static const Assemble library = nextDefinition<Assemble>("lxw_worksheet_assemble_xml_file");
    // The rows' file is still open: the library copies it next.
    if (stopDuringClose() && sheet->optimize_tmpfile && std::fflush(sheet->optimize_tmpfile) == 0
        && ::ftruncate(::fileno(sheet->optimize_tmpfile), 0) != 0) {
    }
    library(sheet);
}

XlsxWriter::XlsxWriter(QString fileName, QString statement) : m_fileName(std::move(fileName))
{
    // The XML of the properties takes no control characters but line ends.
    for (QChar& ch : statement) {
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\t') && ch != QLatin1Char('\n') && ch != QLatin1Char('\r'))
            ch = QLatin1Char(' ');
    }
    m_statement = statement.toUtf8();
}

XlsxWriter::~XlsxWriter()
{
    // Frees without writing; the library's temporaries have no names and
    // the target's temporary goes with m_file.
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void XlsxWriter::fail(int error) const
{
    const int systemError = errno;
    if (systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT || systemError == EIO) {
        const int code = IoErrorText::classicCode(systemError, false);
        throw FileError(IoErrorText::text(code), code);
    }
    throw FileError(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(m_fileName, QString::fromUtf8(lxw_strerror(lxw_error(error)))));
}

void XlsxWriter::check(int error) const
{
    if (error != LXW_NO_ERROR)
        fail(error);
}

void XlsxWriter::begin(const QList<ColumnInfo>& columns)
{
    m_columns = columns;
    m_file = std::make_unique<AtomicFile>(m_fileName, AtomicFile::Style::NamedCreateError);
    // The library writes the nameless temporary through /proc; its own
    // temporaries go beside the target, on the same disk.
    m_output = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_file->descriptor());
    m_tmpdir = NativeName::encode(QFileInfo(m_file->targetPath()).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tmpdir.data();
    m_workbook = workbook_new_opt(m_output.constData(), &options);
    if (!m_workbook)
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(m_fileName, QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED))));

    m_header = workbook_add_format(m_workbook);
    format_set_bold(m_header);
    const auto numberFormat = [this](const char* text) {
        lxw_format* f = workbook_add_format(m_workbook);
        format_set_num_format(f, text);
        return f;
    };
    m_date = numberFormat("yyyy-mm-dd");
    m_time = numberFormat("hh:mm:ss");
    m_timeMs = numberFormat("hh:mm:ss.000");
    m_dateTime = numberFormat("yyyy-mm-dd hh:mm:ss");
    m_dateTimeMs = numberFormat("yyyy-mm-dd hh:mm:ss.000");
    // Exact decimals show their declared places, as the grid does.
    m_columnFormats.assign(size_t(columns.size()), nullptr);
    std::vector<lxw_format*> byScale(31, nullptr);
    for (int c = 0; c < columns.size(); ++c) {
        const ColumnInfo& info = columns.at(c);
        const bool decimal = info.type == FieldType::Bcd || info.type == FieldType::FmtBcd;
        if (decimal && info.scale > 0 && info.scale <= 30) {
            if (!byScale[size_t(info.scale)])
                byScale[size_t(info.scale)] = numberFormat(("0." + QByteArray(info.scale, '0')).constData());
            m_columnFormats[size_t(c)] = byScale[size_t(info.scale)];
        }
    }
    addSheet();
}

void XlsxWriter::addSheet()
{
    ++m_sheets;
    m_sheetNames.push_back("Sheet" + QByteArray::number(m_sheets));
    m_sheet = workbook_add_worksheet(m_workbook, m_sheetNames.back().constData());
    if (!m_sheet)
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    for (int c = 0; c < m_columns.size(); ++c) {
        const double width = std::max(typeWidth(m_columns.at(c)), headerWidth(m_columns.at(c).name));
        check(worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, nullptr));
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    m_row = 0;
    for (int c = 0; c < m_columns.size(); ++c) {
        m_text.resize(0);
        CellBytes::appendUtf8(m_text, m_columns.at(c).name, CellCharacters);
        protectEscapes(m_text, CellCharacters);
        check(worksheet_write_string(m_sheet, 0, lxw_col_t(c), m_text.constData(), m_header));
    }
    m_row = 1;
}

void XlsxWriter::checkSheetFile(bool flush) const
{
    // The library writes a sheet's rows to its temporary file without
    // looking at the outcome: a full disk would give a silently cut sheet.
    FILE* f = m_sheet ? m_sheet->optimize_tmpfile : nullptr;
    if (!f)
        return;
    errno = 0;
    if ((flush && std::fflush(f) != 0) || std::ferror(f)) {
        // The stream keeps no errno: a failed write of a temporary file
        // is all but always a full disk or the file-size limit.
        const int code = IoErrorText::classicCode(errno ? errno : ENOSPC, false);
        throw FileError(IoErrorText::text(code), code);
    }
}

void XlsxWriter::closeSheet()
{
    checkSheetFile(true);
    if (m_sheet && !m_columns.isEmpty())
        check(worksheet_autofilter(m_sheet, 0, 0, lxw_row_t(m_row - 1), lxw_col_t(m_columns.size() - 1)));
}

void XlsxWriter::writeText(int column, QAnyStringView text)
{
    m_text.resize(0);
    const bool whole = CellBytes::appendUtf8(m_text, text, CellCharacters);
    if (!protectEscapes(m_text, CellCharacters) || !whole) {
        if (m_cutCells++ == 0) {
            m_firstCutRecord = m_records;
            m_firstCutColumn = column + 1;
        }
    }
    writeTextBytes(column);
}

void XlsxWriter::writeTextBytes(int column)
{
    check(worksheet_write_string(m_sheet, lxw_row_t(m_row), lxw_col_t(column), m_text.constData(), nullptr));
}

void XlsxWriter::writeNumber(int column, double value, lxw_format* format)
{
    check(worksheet_write_number(m_sheet, lxw_row_t(m_row), lxw_col_t(column), value, format));
}

bool XlsxWriter::writeRow(const RowBlock& block, int row)
{
    using K = RowBlock::CellKind;
    if (m_row >= m_sheetRows) {
        closeSheet();
        addSheet();
    }
    ++m_records;
    for (int c = 0; c < m_columns.size(); ++c) {
        switch (block.kind(row, c)) {
        case K::Null:
            break;
        case K::Int:
        case K::Decimal:
            // A number only while the double holds it; else the exact digits.
            if (const std::optional<double> exact = CellText::exactNumber(block, row, c)) {
                writeNumber(c, *exact, m_columnFormats[size_t(c)]);
            } else {
                // As the grid and the worksheet show it; rare, so a string.
                m_text = CellText::text(block, row, c, m_columns.at(c).type).toUtf8();
                writeTextBytes(c);
            }
            break;
        case K::Double: {
            const double v = block.doubleValue(row, c);
            if (std::isfinite(v)) {
                writeNumber(c, v, nullptr);
            } else {
                m_text.resize(0);
                CellBytes::appendDouble(m_text, v);
                writeTextBytes(c);
            }
            break;
        }
        case K::Bool:
            check(worksheet_write_boolean(m_sheet, lxw_row_t(m_row), lxw_col_t(c), block.boolValue(row, c), nullptr));
            break;
        case K::Date: {
            const qint64 day = block.julianDayValue(row, c);
            if (excelDay(day)) {
                writeNumber(c, serial(day), m_date);
            } else {
                m_text.resize(0);
                CellBytes::appendDate(m_text, day);
                writeTextBytes(c);
            }
            break;
        }
        case K::Time: {
            const int ms = block.msecsValue(row, c);
            writeNumber(c, ms / kMsecsPerDay, ms % 1000 ? m_timeMs : m_time);
            break;
        }
        case K::DateTime: {
            qint64 day = 0;
            int ms = 0;
            block.dateTimeParts(row, c, day, ms);
            if (excelDay(day)) {
                writeNumber(c, serial(day) + ms / kMsecsPerDay, ms % 1000 ? m_dateTimeMs : m_dateTime);
            } else {
                m_text.resize(0);
                CellBytes::appendDate(m_text, day);
                m_text.append(' ');
                CellBytes::appendTime(m_text, ms);
                writeTextBytes(c);
            }
            break;
        }
        case K::Text:
            writeText(c, block.textView(row, c));
            break;
        case K::Bytes: {
            const QByteArrayView bytes = block.bytesValue(row, c);
            m_text.resize(0);
            CellBytes::appendHex(m_text, bytes.first(std::min<qsizetype>(bytes.size(), CellCharacters / 2)));
            if (bytes.size() > CellCharacters / 2 && m_cutCells++ == 0) {
                m_firstCutRecord = m_records;
                m_firstCutColumn = c + 1;
            }
            writeTextBytes(c);
            break;
        }
        }
    }
    ++m_row;
    if ((m_row & 0x3FF) == 0)
        checkSheetFile(false);
    return true;
}

void XlsxWriter::prepare(const std::atomic<bool>& stop)
{
    closeSheet();
    lxw_doc_properties properties{};
    properties.comments = m_statement.data();
    check(workbook_set_properties(m_workbook, &properties));
    lxw_workbook* workbook = m_workbook;
    m_workbook = nullptr; // closing frees it, whatever the outcome
    errno = 0;
    int closed = LXW_NO_ERROR;
    {
        const StopDuringClose watching(stop);
        closed = workbook_close(workbook);
    }
    // A stop during the close, whether or not it cut the close short: the
    // workbook goes with m_file.
    if (stop.load(std::memory_order_relaxed))
        throw CancelledError();
    check(closed);
}

void XlsxWriter::commit()
{
    m_file->commit();
}

QStringList XlsxWriter::notices() const
{
    QStringList list;
    if (m_cutCells > 0)
        list << QStringLiteral("有 %1 個欄位值超過 32767 個字元，已截斷（第一個在第 %2 列第 %3 欄）。")
                    .arg(m_cutCells)
                    .arg(m_firstCutRecord)
                    .arg(m_firstCutColumn);
    if (m_sheets > 1)
        list << sheetsMessage(m_sheets);
    return list;
}

/*
 * Turns rows of typed cells into worksheet XML and streams it into a zip archive, splitting a long
 * result over several sheets. A result starts in startResult(), which opens the archive on first
 * use, takes its rows through writeRow(), and ends in endResult(). The cell writers reserve room
 * with need(), write through a local pointer and move m_p only when the cell is complete, so an
 * abandoned cell leaves nothing behind. m_row, m_rowDigits and m_rowOpen carry the row's position
 * between them. Each sheet's head is written with an empty range and replaced by one of equal
 * length in closeSheet().
 */
#include "export/XlsxWriter.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "engine/CellText.h"
#include "engine/RowBlock.h"
#include "export/CellBytes.h"
#include "export/XlsxColumns.h"
#include "export/XlsxEscapes.h"
#include "export/ZipStream.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Excel counts days from 1899-12-30 and, as Lotus did, has a 29 February
// 1900: serials before 1 March 1900 are one less than the days.
const qint64 kExcelEpoch = QDate(1899, 12, 30).toJulianDay();
const qint64 kMarch1900 = QDate(1900, 3, 1).toJulianDay();
const qint64 kFirstDay = QDate(1900, 1, 1).toJulianDay();
const qint64 kLastDay = QDate(9999, 12, 31).toJulianDay();
constexpr double kMsecsPerDay = 86400000.0;

// The XML of a sheet is deflated in pieces of about this size.
constexpr qsizetype kXmlChunk = 256 * 1024;
// Room enough for any cell but a text: the row's start, the cell's
// reference and style, a number and the closing tags.
constexpr qsizetype kCellRoom = 160;

// 1900-01-01 is 2 days past the epoch and gets serial 1; 1900-02-28 gets 59 and 1900-03-01 gets
// 61, which leaves 60 to the day that never was.
qint64 serial(qint64 julianDay)
{
    const qint64 days = julianDay - kExcelEpoch;
    return julianDay < kMarch1900 ? days - 1 : days;
}

// Days outside this range have no serial a cell could show as a date; the callers write them as
// text.
bool excelDay(qint64 julianDay)
{
    return julianDay >= kFirstDay && julianDay <= kLastDay;
}

// A number as the sheet writes it: whole numbers below 10^16 as their
// digits (what "%.16G" gave), others as the shortest text that reads back
// as the same double.
char* numberChars(char* p, double v)
{
    // The bound also keeps the cast to long long in range. Infinity equals its own truncation but
    // fails the bound, so it is never cast.
    if (v == std::trunc(v) && std::fabs(v) < 1e16) {
        if (v == 0) {
            // A cast to an integer would lose the sign of negative zero, so it is written here as
            // "-0".
            if (std::signbit(v))
                *p++ = '-';
            *p++ = '0';
            return p;
        }
        return std::to_chars(p, p + 24, static_cast<long long>(v)).ptr;
    }
    return std::to_chars(p, p + 32, v).ptr;
}

QByteArray numberText(double v)
{
    char buf[40];
    return QByteArray(buf, numberChars(buf, v) - buf);
}

QString sheetsMessage(int sheets)
{
    return QStringLiteral("結果超過一個工作表的 1048576 列，共寫成 %1 個工作表。").arg(sheets);
}

// Ends inside the open quote of the dimension's ref attribute; sheetHead() adds the range and
// closes the element.
constexpr char kSheetStart[]
    = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"";
// The widest range a sheet has.
constexpr int kRangeRoom = sizeof "A1:XFD1048576" - 1;

} // namespace

void XlsxWriter::open()
{
    m_file = std::make_unique<AtomicFile>(m_fileName, AtomicFile::Style::NamedCreateError);
    m_zip = std::make_unique<ZipStream>(*m_file);
    if (m_zip64Limit)
        m_zip->setZip64Limit(m_zip64Limit);
    // 256 KiB and 4096 bytes more, 266240 in all. A buffer is handed on only when the next piece
    // does not fit, and drain() replaces it with a larger one if a single cell needs more.
    m_xmlCapacity = m_otherCapacity = kXmlChunk + 4096;
    m_xml = std::make_unique<char[]>(size_t(m_xmlCapacity));
    m_xmlOther = std::make_unique<char[]>(size_t(m_otherCapacity));
    m_p = m_xml.get();
    m_xmlEnd = m_p + m_xmlCapacity;
    // One empty slot for each format, so that style() can index by format. The vector is not
    // resized while a result is written, which keeps the references style() returns valid.
    m_styleAttributes.assign(FormatCount, QByteArray());
    // The parts that do not depend on the rows first: a reader that looks
    // at the first entries (file(1)'s magic) sees an Excel workbook.
    m_zip->addEntry("_rels/.rels", XlsxParts::rootRelationships());
    m_zip->addEntry("xl/theme/theme1.xml", QByteArrayView(XlsxParts::theme));
}

void XlsxWriter::beginResult(const QList<ColumnInfo>& columns, const QString& sheetName)
{
    startResult(columns, sheetName, false);
}

void XlsxWriter::startResult(const QList<ColumnInfo>& columns, const QString& sheetName, bool nameKept)
{
    // Checked before open(), so a first result that is too wide is refused without a file being
    // made.
    if (columns.size() > SheetColumns)
        throw FileError(
            QStringLiteral("Cannot create file \"%1\". Worksheet row or column index out of range.").arg(m_fileName));
    if (!m_file)
        open();
    m_columns = columns;
    m_cols.assign(size_t(columns.size()), Column());
    for (int c = 0; c < columns.size(); ++c) {
        Column& col = m_cols[size_t(c)];
        std::memcpy(col.prefix, "<c r=\"", 6);
        // At most three letters follow the six fixed characters (XFD is the last column), so 9 of
        // the 16 bytes are used.
        col.prefixSize = 6 + XlsxColumns::columnLetters(col.prefix + 6, c);
        // Exact decimals show their declared places, as the grid does.
        const ColumnInfo& info = columns.at(c);
        const bool decimal = info.type == FieldType::Bcd || info.type == FieldType::FmtBcd;
        // A scale of 2 gives FirstScale + 1, for which style() makes "0.00". Scales outside 1 to
        // 30 have no slot in the format table and keep -1.
        if (decimal && info.scale > 0 && info.scale <= 30)
            col.format = FirstScale + info.scale - 1;
    }
    m_resultName = sheetName;
    m_nameKept = nameKept;
    // All of the result's state must be reset before addSheet(), which counts the sheet, picks its
    // name from these fields and writes the header through m_cols.
    m_resultSheets = 0;
    m_records = 0;
    m_cutCells = 0;
    m_beforeRoc = 0;
    m_inResult = true;
    addSheet();
}

void XlsxWriter::endResult()
{
    // prepare() calls this for whatever result is still open; after a result that was already
    // ended it does nothing, and that result's notices stay.
    if (!m_inResult)
        return;
    closeSheet();
    m_inResult = false;
    m_resultNotices.clear();
    if (m_cutCells > 0)
        m_resultNotices << QStringLiteral("有 %1 個欄位值超過 32767 個字元，已截斷（第一個在第 %2 列第 %3 欄）。")
                               .arg(m_cutCells)
                               .arg(m_firstCutRecord)
                               .arg(m_firstCutColumn);
    if (m_beforeRoc > 0)
        m_resultNotices << ExportFormat::beforeRocNotice(m_beforeRoc);
    if (m_resultSheets > 1)
        m_resultNotices << sheetsMessage(m_resultSheets);
}

QByteArray XlsxWriter::sheetHead(QByteArrayView range)
{
    QByteArray head = kSheetStart;
    head += range;
    head += "\"/>";
    // Blanks between elements: the same length for every range.
    head += QByteArray(kRangeRoom - range.size(), ' ');
    return head;
}

QByteArray XlsxWriter::usedRange() const
{
    if (m_columns.isEmpty())
        return QByteArrayLiteral("A1");
    // m_row counts from 0 and names the next row, so the last one written is m_row - 1. With three
    // columns, a header and four records m_row is 5 and the range "A1:C5"; a lone header cell
    // gives just "A1".
    const QByteArray last = XlsxColumns::cellName(m_row - 1, int(m_columns.size()) - 1);
    if (last == "A1")
        return last;
    return "A1:" + last;
}

// Any pointer taken from need() before this call points into the buffer now being deflated. A cell
// therefore asks for all its room once, before its first byte.
void XlsxWriter::drain(qsizetype room)
{
    // Deflated on the archive's thread; the other buffer is free once the
    // call returns (it waits for the piece before).
    m_zip->writeLater(m_xml.get(), m_p - m_xml.get());
    std::swap(m_xml, m_xmlOther);
    std::swap(m_xmlCapacity, m_otherCapacity);
    // The buffer replaced here is the one the archive has finished with, not the one just handed
    // over.
    if (room > m_xmlCapacity) {
        m_xmlCapacity = room;
        m_xml = std::make_unique<char[]>(size_t(room));
    }
    m_p = m_xml.get();
    m_xmlEnd = m_p + m_xmlCapacity;
}

void XlsxWriter::put(QByteArrayView bytes)
{
    char* p = need(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(p, bytes.data(), size_t(bytes.size()));
    m_p = p + bytes.size();
}

QString XlsxWriter::nextSheetName()
{
    // Numbered by the workbook's count of sheets, not the result's, so a later unnamed result goes
    // on from the last number.
    if (m_resultName.isEmpty()) {
        const QString name = QStringLiteral("Sheet%1").arg(m_sheets);
        m_names.reserve(name);
        return name;
    }
    // take() would find the kept name already reserved and turn "SQL" into "SQL (2)".
    if (m_nameKept && m_resultSheets == 1)
        return m_resultName;
    // A result of its own name: the sheets past its first numbered after it.
    return m_names.take(m_resultName, m_resultSheets);
}

void XlsxWriter::addSheet()
{
    // Both counts rise before nextSheetName(), which reads them as the number of the sheet being
    // added.
    ++m_sheets;
    ++m_resultSheets;
    m_row = 0;
    QString sheetName = nextSheetName();
    if (m_resultSheets == 1)
        m_resultSheet = sheetName;
    // The filter range is unknown until the last row; closeSheet() fills it in.
    m_sheetList.push_back({std::move(sheetName), QByteArray()});
    m_zip->beginEntry("xl/worksheets/sheet" + QByteArray::number(m_sheets) + ".xml", sheetHead(""));
    put(m_sheets == 1 ? QByteArrayView("<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">")
                      : QByteArrayView("<sheetViews><sheetView workbookViewId=\"0\">"));
    put("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
        "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>");
    // Without columns there is no header and no sheetData yet; closeSheet() then writes an empty
    // one.
    if (m_columns.isEmpty())
        return;
    put("<cols>");
    for (int c = 0; c < m_columns.size(); ++c) {
        const double width
            = std::max(XlsxColumns::typeWidth(m_columns.at(c)), XlsxColumns::headerWidth(m_columns.at(c).name));
        const QByteArray n = QByteArray::number(c + 1);
        put("<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + numberText(XlsxColumns::storedWidth(width))
            + "\" customWidth=\"1\"/>");
    }
    put("</cols><sheetData>");
    // The header is row 1. Its digits are set by hand because writeRow(), which sets them for
    // records, is not involved; the first header cell opens the row.
    m_rowDigits[0] = '1';
    m_rowDigitCount = 1;
    m_rowOpen = false;
    for (int c = 0; c < m_columns.size(); ++c) {
        const QString& name = m_columns.at(c).name;
        if (name.isEmpty())
            putBlank(c, Header);
        else
            putText(c, name, Header, false);
    }
    put("</row>");
    m_row = 1;
}

void XlsxWriter::closeSheet()
{
    const QByteArray range = usedRange();
    if (m_columns.isEmpty()) {
        put("<sheetData/>");
    } else {
        put("</sheetData><autoFilter ref=\"" + range + "\"/>");
        m_sheetList.back().filter = range;
    }
    put("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
        "</worksheet>");
    // The last piece has to reach the archive before the entry is ended. No room is asked for, so
    // the buffer does not grow.
    drain(0);
    m_zip->endEntry(sheetHead(range));
}

char* XlsxWriter::putStyle(char* p, int format)
{
    if (format < 0)
        return p;
    const QByteArray& s = style(format);
    std::memcpy(p, s.constData(), size_t(s.size()));
    return p + s.size();
}

char* XlsxWriter::openRow(char* p)
{
    std::memcpy(p, "<row r=\"", 8);
    // Copies a fixed 8 bytes, enough for the 7 digits of row 1048576, but advances only by the
    // digits in use; what follows overwrites the rest.
    std::memcpy(p + 8, m_rowDigits, 8);
    p += 8 + m_rowDigitCount;
    *p++ = '"';
    *p++ = '>';
    m_rowOpen = true;
    return p;
}

// "<c r=\"B12\"": the row opened first if this is its first cell.
char* XlsxWriter::cellStart(char* p, int column)
{
    if (!m_rowOpen)
        p = openRow(p);
    const Column& col = m_cols[size_t(column)];
    // The whole 16-byte array is copied, then the pointer moves by the used part only. kCellRoom
    // covers the surplus.
    std::memcpy(p, col.prefix, sizeof col.prefix);
    p += col.prefixSize;
    std::memcpy(p, m_rowDigits, 8);
    p += m_rowDigitCount;
    *p++ = '"';
    return p;
}

void XlsxWriter::putNumber(int column, double value, int format)
{
    // need() may switch buffers, so it runs before anything is written and m_p is stored only at
    // the end.
    char* p = cellStart(need(kCellRoom), column);
    p = putStyle(p, format);
    std::memcpy(p, "><v>", 4);
    p = numberChars(p + 4, value);
    std::memcpy(p, "</v></c>", 8);
    m_p = p + 8;
}

void XlsxWriter::putInteger(int column, qint64 value, int format)
{
    char* p = cellStart(need(kCellRoom), column);
    p = putStyle(p, format);
    std::memcpy(p, "><v>", 4);
    // Straight from the integer, without a detour through double.
    p = std::to_chars(p + 4, p + 28, value).ptr;
    std::memcpy(p, "</v></c>", 8);
    m_p = p + 8;
}

void XlsxWriter::putBool(int column, bool value)
{
    char* p = cellStart(need(kCellRoom), column);
    std::memcpy(p, value ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>", 19);
    m_p = p + 19;
}

void XlsxWriter::putBlank(int column, int format)
{
    char* p = cellStart(need(kCellRoom), column);
    p = putStyle(p, format);
    *p++ = '/';
    *p++ = '>';
    m_p = p;
}

void XlsxWriter::countCutCell(int column)
{
    // m_records already includes the current row, so the first record is 1; columns are told from
    // 1 as well. Only the first cut cell's place is kept.
    if (m_cutCells++ == 0) {
        m_firstCutRecord = m_records;
        m_firstCutColumn = column + 1;
    }
}

namespace {

constexpr char kTextOpen[] = " t=\"inlineStr\"><is><t>";
constexpr char kTextOpenBlanks[] = " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
constexpr char kTextClose[] = "</t></is></c>";

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// A text cell's opening; one with a blank at either end keeps it.
char* openText(char* p, bool blanks)
{
    if (blanks) {
        std::memcpy(p, kTextOpenBlanks, sizeof kTextOpenBlanks - 1);
        return p + sizeof kTextOpenBlanks - 1;
    }
    std::memcpy(p, kTextOpen, sizeof kTextOpen - 1);
    return p + sizeof kTextOpen - 1;
}

} // namespace

// The common case: a text that needs no escape and no cut, encoded straight
// into the sheet. Returns false, having written nothing, for any other.
bool XlsxWriter::putTextDirect(int column, QAnyStringView text, int format)
{
    const qsizetype n = text.size();
    if (n > CellCharacters)
        return false;
    // A UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units. The longest text allowed asks for 98461 bytes, which fits a buffer of the starting
    // size.
    char* const start = need(kCellRoom + 3 * n);
    char* p = cellStart(start, column);
    p = putStyle(p, format);
    const bool ok = text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            const char16_t* u = view.utf16();
            p = openText(p, isBlank(u[0]) || isBlank(u[n - 1]));
            p = XlsxEscapes::plainUtf8(p, view);
        } else {
            // The engine's one-byte texts are ASCII.
            const auto* b = reinterpret_cast<const unsigned char*>(view.data());
            p = openText(p, isBlank(b[0]) || isBlank(b[n - 1]));
            p = XlsxEscapes::plainAscii(p, QByteArrayView(view.data(), n));
        }
        // The encoders give null for a text they cannot write as it is, and putText() then takes
        // the slower way.
        return p != nullptr;
    });
    if (!ok)
        return false; // m_p not moved: nothing was written

    std::memcpy(p, kTextClose, sizeof kTextClose - 1);
    m_p = p + sizeof kTextClose - 1;
    return true;
}

void XlsxWriter::putTextBytes(int column, QByteArrayView utf8, int format)
{
    if (utf8.isEmpty()) {
        // An empty text is no cell, as in libxlsxwriter; a header's keeps
        // its format.
        if (format >= 0)
            putBlank(column, format);
        return;
    }
    // Allows seven bytes of output for each byte of text. This can exceed a whole buffer: 40000
    // bytes ask for 280160, and drain() then makes a larger one.
    char* p = cellStart(need(kCellRoom + 7 * utf8.size()), column);
    p = putStyle(p, format);
    // A blank at either end is kept by xml:space (escapes are no blanks).
    const char first = utf8.front();
    const char last = utf8.back();
    const bool blanks = first == ' ' || first == '\t' || first == '\n' || last == ' ' || last == '\t' || last == '\n';
    p = XlsxEscapes::escapedText(openText(p, blanks), utf8);
    std::memcpy(p, kTextClose, sizeof kTextClose - 1);
    m_p = p + sizeof kTextClose - 1;
}

void XlsxWriter::putText(int column, QAnyStringView text, int format, bool countCut)
{
    if (text.isEmpty()) {
        putTextBytes(column, {}, format);
        return;
    }
    const bool rowWasOpen = m_rowOpen;
    if (putTextDirect(column, text, format))
        return;
    // The failed attempt may have opened the row in bytes now given up. Without this the next cell
    // would take the row as open and its start tag would be missing.
    m_rowOpen = rowWasOpen;
    m_text.resize(0);
    const bool whole = CellBytes::appendUtf8(m_text, text, CellCharacters);
    // protectEscapes() changes m_text and so stands first in the condition: it has to run even
    // when the text was already cut, or no count is wanted.
    if ((!XlsxEscapes::protectEscapes(m_text, CellCharacters) || !whole) && countCut)
        countCutCell(column);
    putTextBytes(column, m_text, format);
}

bool XlsxWriter::writeRow(const RowBlock& block, int row)
{
    // The header takes one row, so a sheet holds 1048575 records and the next one starts a new
    // sheet. This comes before the row's digits are set, since addSheet() overwrites them with the
    // header's.
    if (m_row >= SheetRows) {
        closeSheet();
        addSheet();
    }
    ++m_records;
    // The row's number, once for all its cells.
    m_rowDigitCount = int(std::to_chars(m_rowDigits, m_rowDigits + sizeof m_rowDigits, m_row + 1).ptr - m_rowDigits);
    m_rowOpen = false;
    for (int c = 0; c < m_columns.size(); ++c)
        putCell(block, row, c);
    // A row whose cells are all null or empty text never opens and writes no element. m_row still
    // advances, so later rows keep their numbers.
    if (m_rowOpen) {
        std::memcpy(need(6), "</row>", 6);
        m_p += 6;
    }
    ++m_row;
    return true;
}

void XlsxWriter::putCell(const RowBlock& block, int row, int c)
{
    using K = RowBlock::CellKind;
    switch (block.kind(row, c)) {
    case K::Null:
        break;
    case K::Int:
        putIntCell(c, block.intValue(row, c));
        break;
    case K::Decimal:
        // A decimal goes out as a number, with the column's places, only if a double gives it
        // exactly.
        if (const std::optional<double> exact = CellText::exactNumber(block, row, c)) {
            putNumber(c, *exact, m_cols[size_t(c)].format);
        } else {
            // As the grid and the worksheet show it; rare, so a string.
            m_text = CellText::text(block, row, c, m_columns.at(c).type).toUtf8();
            putTextBytes(c, m_text, -1);
        }
        break;
    case K::Double:
        putDoubleCell(c, block.doubleValue(row, c));
        break;
    case K::Bool:
        putBool(c, block.boolValue(row, c));
        break;
    case K::Date:
        putDateCell(c, block.julianDayValue(row, c));
        break;
    case K::Time: {
        const int ms = block.msecsValue(row, c);
        // A time is a fraction of a day: noon is 43200000 ms, or 0.5. Milliseconds are shown only
        // when there are some.
        putNumber(c, ms / kMsecsPerDay, ms % 1000 ? TimeMs : Time);
        break;
    }
    case K::DateTime: {
        qint64 day = 0;
        int ms = 0;
        block.dateTimeParts(row, c, day, ms);
        putDateTimeCell(c, day, ms);
        break;
    }
    case K::Text:
        putText(c, block.textView(row, c), -1, true);
        break;
    case K::Bytes:
        putBytesCell(c, block.bytesValue(row, c));
        break;
    }
}

void XlsxWriter::putIntCell(int column, qint64 value)
{
    // A number only while the double holds it; else the exact digits.
    constexpr qint64 limit = qint64(1) << 53;
    // Up to 9007199254740992 either way the cell is a number; 9007199254740993 has no double of
    // its own and becomes text.
    if (value >= -limit && value <= limit) {
        putInteger(column, value, m_cols[size_t(column)].format);
        return;
    }
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    putTextBytes(column, QByteArrayView(buf, r.ptr - buf), -1);
}

void XlsxWriter::putDoubleCell(int column, double value)
{
    // NaN and the infinities have no form as a number in a sheet, so they go in as text.
    if (std::isfinite(value)) {
        putNumber(column, value, -1);
        return;
    }
    m_text.resize(0);
    CellBytes::appendDouble(m_text, value);
    putTextBytes(column, m_text, -1);
}

void XlsxWriter::putDateCell(int column, qint64 julianDay)
{
    // The else case below still calls dateFormat() and drops its result: the call counts dates
    // before 1912 for the notice, which must include those written as text.
    if (excelDay(julianDay)) {
        putInteger(column, serial(julianDay), dateFormat(julianDay, Date));
        return;
    }
    (void)dateFormat(julianDay, Date);
    m_text.resize(0);
    CellBytes::appendDate(m_text, julianDay);
    putTextBytes(column, m_text, -1);
}

void XlsxWriter::putDateTimeCell(int column, qint64 julianDay, int msecs)
{
    if (excelDay(julianDay)) {
        // The day's serial and the time as its fraction: 2024-01-01 06:00 is 45292 + 0.25.
        putNumber(column, double(serial(julianDay)) + msecs / kMsecsPerDay,
                  dateFormat(julianDay, msecs % 1000 ? DateTimeMs : DateTime));
        return;
    }
    (void)dateFormat(julianDay, DateTime);
    m_text.resize(0);
    CellBytes::appendDate(m_text, julianDay);
    m_text.append(' ');
    CellBytes::appendTime(m_text, msecs);
    putTextBytes(column, m_text, -1);
}

void XlsxWriter::putBytesCell(int column, QByteArrayView bytes)
{
    m_text.resize(0);
    // A byte takes two hex digits, so 16383 bytes fill 32766 of the 32767 characters. The bytes
    // are cut before they are converted, so a long value costs no more than a cell's worth.
    CellBytes::appendHex(m_text, bytes.first(std::min<qsizetype>(bytes.size(), CellCharacters / 2)));
    if (bytes.size() > CellCharacters / 2)
        countCutCell(column);
    putTextBytes(column, m_text, -1);
}

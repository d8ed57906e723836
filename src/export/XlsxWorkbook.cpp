#include "export/XlsxWriter.h"

#include "common/AtomicFile.h"
#include "export/XlsxParts.h"
#include "export/ZipStream.h"

#include <QDateTime>

// The workbook around its sheets: the writer made and dropped, the parts
// written after the last row, the file put in place, the cells' styles.

XlsxWriter::XlsxWriter(QString fileName, QString statement, Sheets sheets) : m_fileName(std::move(fileName))
{
    if (sheets == Sheets::ResultsAndSql)
        m_names.reserve(sqlSheetName());
    // The XML of the properties takes no control characters but line ends,
    // nor U+FFFE and U+FFFF.
    for (QChar& ch : statement) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            ch = QLatin1Char(' ');
    }
    m_statement = statement.toUtf8();
}

// A writer dropped unfinished leaves nothing: the archive so far is in the
// nameless file, which goes with m_file. The archive's thread ends first,
// while the buffer it may be reading is still there.
XlsxWriter::~XlsxWriter()
{
    m_zip.reset();
}

void XlsxWriter::setZip64Limit(quint64 limit)
{
    m_zip64Limit = limit;
    if (m_zip)
        m_zip->setZip64Limit(limit);
}

void XlsxWriter::begin(const QList<ColumnInfo>& columns)
{
    beginResult(columns, QString());
}

void XlsxWriter::prepare(const std::atomic<bool>& /*stop*/)
{
    // The sheets are deflated as they come: what is left is the last
    // buffer and a few small parts, far less than a stop may wait.
    endResult();
    m_zip->addEntry("xl/workbook.xml", XlsxParts::workbook(m_sheetList));
    m_zip->addEntry("xl/_rels/workbook.xml.rels", XlsxParts::workbookRelationships(m_sheets));
    m_zip->addEntry("xl/styles.xml", XlsxParts::styles(m_styles));
    m_zip->addEntry("docProps/core.xml", XlsxParts::core(m_statement, QDateTime::currentDateTimeUtc()));
    m_zip->addEntry("docProps/app.xml", XlsxParts::app(m_sheetList));
    m_zip->addEntry("[Content_Types].xml", XlsxParts::contentTypes(m_sheets));
    m_zip->finish();
}

void XlsxWriter::commit()
{
    m_file->commit();
}

QStringList XlsxWriter::notices() const
{
    return m_resultNotices;
}

// A format's style, made the first time a cell asks for it.
const QByteArray& XlsxWriter::style(int format)
{
    QByteArray& attribute = m_styleAttributes[size_t(format)];
    if (attribute.isEmpty()) {
        XlsxParts::Style s;
        switch (format) {
        case Header:
            s.bold = true;
            break;
        case Date:
            s.numberFormat = m_roc ? "[$-zh-TW]e/mm/dd" : "yyyy-mm-dd";
            break;
        case GregorianDate:
            s.numberFormat = "yyyy-mm-dd";
            break;
        case Time:
            s.numberFormat = "hh:mm:ss";
            break;
        case TimeMs:
            s.numberFormat = "hh:mm:ss.000";
            break;
        case DateTime:
            s.numberFormat = m_roc ? "[$-zh-TW]e/mm/dd hh:mm:ss" : "yyyy-mm-dd hh:mm:ss";
            break;
        case DateTimeMs:
            s.numberFormat = m_roc ? "[$-zh-TW]e/mm/dd hh:mm:ss.000" : "yyyy-mm-dd hh:mm:ss.000";
            break;
        case GregorianDateTime:
            s.numberFormat = "yyyy-mm-dd hh:mm:ss";
            break;
        case GregorianDateTimeMs:
            s.numberFormat = "yyyy-mm-dd hh:mm:ss.000";
            break;
        default:
            s.numberFormat = "0." + QByteArray(format - FirstScale + 1, '0');
            break;
        }
        m_styles.push_back(s);
        attribute = " s=\"" + QByteArray::number(qsizetype(m_styles.size())) + '"';
    }
    return attribute;
}

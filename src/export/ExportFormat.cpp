/*
 * Holds the table of export formats and the lookups over it. Each row pairs what the window and
 * the command line show with a factory that builds the writer from a Target. Rows without a
 * factory stay in all() for the window's list, but writable(), fromName() and fromFileName() pass
 * over them. The pointers handed out refer to this static table, so callers neither own nor free
 * them.
 */
#include "export/ExportFormat.h"

#include "export/CsvWriter.h"
#include "export/TextWriter.h"
#include "export/WorksheetRowWriter.h"
#include "export/XlsxWriter.h"

#include <QFileInfo>

namespace {

using ExportFormat::Format;
using ExportFormat::Rows;
using ExportFormat::Target;
using Writer = std::unique_ptr<ExportWriter>;

// In the export window's order; the command line lists the ones that write
// in the same order.
const Format kFormats[] = {
    {.name = "xls",
     .description = "a worksheet",
     .caption = "Microsoft Excel",
     .iconRgb = 0x217346,
     .iconLetter = 'X',
     .dialogSuffix = "XLS",
     .dialogFilter = "*.XLS (*.XLS);;*.* (*)",
     .rows = Rows::Counted,
     .maxRows = 65535,
     .options = ExportFormat::NoOptions,
     .makeWriter
     = [](const Target& t) -> Writer { return std::make_unique<WorksheetRowWriter>(t.fileName, t.dateStyle); }},
    // Listed, and exporting nothing: the program has never written these.
    {.name = "",
     .description = "",
     .caption = "Microsoft Word",
     .iconRgb = 0x2B579A,
     .iconLetter = 'W',
     .dialogSuffix = "",
     .dialogFilter = "",
     .rows = Rows::OnShow,
     .maxRows = 0,
     .options = ExportFormat::NoOptions,
     .makeWriter = nullptr},
    {.name = "",
     .description = "",
     .caption = "Html(*.htm)",
     .iconRgb = 0xD35F1E,
     .iconLetter = 'H',
     .dialogSuffix = "",
     .dialogFilter = "",
     .rows = Rows::OnShow,
     .maxRows = 0,
     .options = ExportFormat::NoOptions,
     .makeWriter = nullptr},
    {.name = "txt",
     .description = "a colon-separated text file",
     .caption = "Text(*.txt)",
     .iconRgb = 0x606060,
     .iconLetter = 'T',
     .dialogSuffix = "TXT",
     .dialogFilter = "*.TXT (*.TXT);;*.* (*)",
     .rows = Rows::Rerun,
     .maxRows = 0,
     .options = ExportFormat::TakesBig5Encoding,
     .makeWriter = [](const Target& t) -> Writer {
         // The text file is written in one of the two Big5 encodings. Any other value, the
         // Target's default Utf8Bom included, falls back to Cp950, so a caller that sets no
         // encoding still gets a usable one.
         const bool hkscs = t.encoding == ExportFormat::Encoding::Big5Hkscs;
         return std::make_unique<TextWriter>(t.fileName, hkscs ? t.encoding : ExportFormat::Encoding::Cp950,
                                             t.dateStyle);
     }},
    {.name = "xlsx",
     .description = "an Excel 2007+ workbook",
     .caption = "Excel 2007+(*.xlsx)",
     .iconRgb = 0x107C41,
     .iconLetter = 'X',
     .dialogSuffix = "xlsx",
     .dialogFilter = "*.xlsx (*.xlsx);;*.* (*)",
     .rows = Rows::OnShow,
     .maxRows = 0,
     .options = ExportFormat::HoldsSheets,
     .makeWriter = [](const Target& t) -> Writer {
         // The local keeps its XlsxWriter type because the date style goes in through a setter,
         // not the constructor; the return converts it to the base pointer.
         auto writer = std::make_unique<XlsxWriter>(t.fileName, t.statement);
         writer->setDateStyle(t.dateStyle);
         return writer;
     }},
    {.name = "csv",
     .description = "comma-separated values",
     .caption = "CSV(*.csv)",
     .iconRgb = 0x3A7CA5,
     .iconLetter = 'C',
     .dialogSuffix = "csv",
     .dialogFilter = "*.csv (*.csv);;*.* (*)",
     .rows = Rows::OnShow,
     .maxRows = 0,
     .options = ExportFormat::TakesEncoding,
     .makeWriter
     = [](const Target& t) -> Writer { return std::make_unique<CsvWriter>(t.fileName, t.encoding, t.dateStyle); }},
};

} // namespace

namespace ExportFormat {

std::span<const Format> all()
{
    return kFormats;
}

QList<const Format*> writable()
{
    QList<const Format*> list;
    for (const Format& f : kFormats) {
        if (f.writes())
            list << &f;
    }
    return list;
}

const Format* fromName(QStringView name)
{
    for (const Format& f : kFormats) {
        // writes() has to be tested too: rows without a writer have an empty name, which an empty
        // argument would otherwise match.
        if (f.writes() && name.compare(QLatin1StringView(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

const Format* fromFileName(const QString& fileName)
{
    // suffix() is the part after the last dot: "late.v2.CSV" gives "CSV", which fromName() matches
    // to csv whatever its case.
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return nullptr;
    return fromName(suffix);
}

// csv returns true for every encoding, txt for Cp950 and Big5Hkscs alone, and a format with
// neither option, such as xlsx, false for all.
bool takesEncoding(const Format& format, Encoding encoding)
{
    if (format.takes(TakesEncoding))
        return true;
    return format.takes(TakesBig5Encoding) && (encoding == Encoding::Cp950 || encoding == Encoding::Big5Hkscs);
}

QString name(const Format& format)
{
    return QString::fromLatin1(format.name);
}

// "txt" becomes ".txt". Meant for rows with a writer: the empty name of the others would leave a
// lone dot.
QString extension(const Format& format)
{
    return QLatin1Char('.') + name(format);
}

} // namespace ExportFormat

#include "export/cli/JobOptions.h"

#include "common/AppError.h"
#include "export/ExportFormat.h"

#include <QCommandLineParser>

namespace JobOptions {

Output output(const QString& pattern, const QList<QPair<QString, QString>>& params, const QDateTime& start)
{
    Output out{OutputName::parse(pattern), {}, {}};
    out.run.start = start;
    out.run.params = params;
    out.first = out.pattern.name(out.run, 1);
    return out;
}

Options::Options()
    : splitRows(QStringLiteral("split-rows"),
                QStringLiteral("After N data rows go on in the next file, each with the header row: named by {n} in "
                               "-o, else with -2, -3, ... before the extension (XLS: at most 65535)."),
                QStringLiteral("N"))
    , dateStyle(QStringLiteral("date-style"),
                QStringLiteral("roc: dates with the year of the Republic of China, 115/01/02 (XLSX: real dates shown "
                               "so); default: each format's own."),
                QStringLiteral("STYLE"))
{
}

Values values(const QCommandLineParser& parser, const Options& options, const ExportFormat::Format& format)
{
    Values v;
    if (parser.isSet(options.splitRows)) {
        bool ok = false;
        v.splitRows = parser.value(options.splitRows).toLongLong(&ok);
        if (!ok || v.splitRows <= 0)
            throw AppError(QStringLiteral("--split-rows must be a number of rows"));
        if (format.maxRows > 0 && v.splitRows > format.maxRows)
            throw AppError(QStringLiteral("--split-rows: a %1 file holds at most %2 rows")
                               .arg(ExportFormat::name(format).toUpper())
                               .arg(format.maxRows));
    }
    if (parser.isSet(options.dateStyle)) {
        const std::optional<ExportFormat::DateStyle> style
            = ExportFormat::dateStyleFromName(parser.value(options.dateStyle));
        if (!style)
            throw AppError(QStringLiteral("--date-style must be default or roc"));
        v.dateStyle = *style;
    }
    return v;
}

QString writtenLine(const QStringList& files)
{
    return QStringLiteral("qtool-export: files written: ") + files.join(QStringLiteral(", "));
}

} // namespace JobOptions

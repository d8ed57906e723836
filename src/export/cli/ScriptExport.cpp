#include "export/cli/ScriptExport.h"

#include "common/AppError.h"
#include "export/ScriptWorkbook.h"
#include "export/XlsxSheetNames.h"
#include "export/cli/ConsoleUi.h"
#include "export/cli/ExportWatch.h"
#include "statement/QueryRule.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace ScriptExport {

namespace {

using ExportSteps::Connected;
using ScriptSplitter::Statement;

// "statement 2 of 3 (line 5)": what every line about it begins with.
QString nameOf(const Statement& s, const Script& script)
{
    return QStringLiteral("statement %1 of %2 (line %3)").arg(s.number).arg(script.statements.size()).arg(s.line);
}

QString wantedSheet(const Statement& s)
{
    return ScriptWorkbook::sheetName(s.number, s.sheet);
}

// Refused by the query-only rule: said, with why, as for one statement.
bool refused(const Statement& s, const Script& script)
{
    if (QueryRule::isQueryOnly(s.text))
        return false;
    ConsoleUi::printLine(QStringLiteral("qtool-export: %1:").arg(nameOf(s, script)));
    ConsoleUi::printLine(QueryRule::refusalMessage().trimmed());
    ConsoleUi::printLine(QueryRule::refusalReason(s.text));
    return true;
}

// A script's statement is named, also the one a stop cut short (its file
// is the one not written); a single one (with its sheet "SQL") is told of
// as ever.
int failed(const Connected& run, const Statement& s, const Script& script)
{
    if (script.namedSheets)
        ConsoleUi::printLine(QStringLiteral("qtool-export: %1:").arg(nameOf(s, script)));
    return ExportSteps::failure(std::current_exception(), run.watch, run.ui);
}

void tell(const QStringList& notices, const Statement& s, const Script& script)
{
    for (const QString& notice : notices)
        ConsoleUi::printLine(script.namedSheets ? QStringLiteral("%1: %2").arg(nameOf(s, script), notice) : notice);
}

// One workbook: nothing is written unless every statement is.
int intoWorkbook(const Connected& run, const Script& script)
{
    ScriptWorkbook book(script.target);
    for (const Statement& s : script.statements) {
        if (refused(s, script))
            return ExportSteps::Refused;
        QElapsedTimer timer;
        timer.start();
        try {
            const QString sheet = script.namedSheets ? wantedSheet(s) : QString();
            const ExportRowLoop::Result result
                = ExportSteps::runStatement(run, s.text, script.parameters, [&] { return book.resultWriter(sheet); });
            book.add(s.number, s.text, script.parameters, result.rows, double(timer.elapsed()) / 1000);
            tell(result.notices, s, script);
        } catch (const AppError&) {
            return failed(run, s, script);
        }
    }
    try {
        // The sheet "SQL"'s own (a statement's text cut).
        for (const QString& notice : book.finish(script.database, run.stop))
            ConsoleUi::printLine(XlsxWriter::sqlSheetName() + QStringLiteral(": ") + notice);
    } catch (const AppError&) {
        return ExportSteps::failure(std::current_exception(), run.watch, run.ui);
    }
    return ExportSteps::Success;
}

// A file a statement, each put in place as it is done.
int intoFiles(const Connected& run, const Script& script)
{
    XlsxSheetNames names;
    for (const Statement& s : script.statements) {
        if (refused(s, script))
            return ExportSteps::Refused;
        const QString sheet = names.take(wantedSheet(s));
        ExportFormat::Target target{script.fileFor ? script.fileFor(sheet)
                                                   : statementFile(script.target.fileName, sheet),
                                    s.text, script.target.encoding};
        target.dateStyle = script.target.dateStyle;
        try {
            const ExportRowLoop::Result result = ExportSteps::runStatement(
                run, s.text, script.parameters, [&] { return script.format.makeWriter(target); });
            tell(result.notices, s, script);
        } catch (const AppError&) {
            return failed(run, s, script);
        }
    }
    return ExportSteps::Success;
}

} // namespace

QString statementFile(const QString& output, const QString& sheet)
{
    const QFileInfo info(output);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    const QString file = stem + QLatin1Char('-') + sheet + suffix;
    // The folder as given: a relative output stays relative.
    return output.size() > name.size() ? output.left(output.size() - name.size()) + file : file;
}

int run(const Connected& connected, const Script& script)
{
    if (script.format.takes(ExportFormat::HoldsSheets))
        return intoWorkbook(connected, script);
    return intoFiles(connected, script);
}

} // namespace ScriptExport

#pragma once

#include "engine/ParameterValues.h"
#include "export/ExportFormat.h"
#include "export/XlsxWriter.h"
#include "export/cli/ExportSteps.h"
#include "statement/ScriptSplitter.h"

#include <QList>

#include <functional>

// A script's statements exported one after another, each on its own in
// the read-only session: into one workbook (XLSX: a sheet a result and the
// sheet "SQL"), or into a file a statement named after the output's stem
// and the statement's sheet name ("out-結果2.csv"). A refused or failed
// statement stops the script there; what is said names it.
namespace ScriptExport {

struct Script {
    const ExportFormat::Format& format;
    // The output, its encoding, and the whole text (the workbook's
    // comments).
    ExportFormat::Target target;
    QList<ScriptSplitter::Statement> statements;
    // The values of every statement's parameters.
    ParameterValues parameters;
    // Results named by their statements ("結果1", a sheet comment's);
    // else Sheet1, Sheet2, … (one statement with its "SQL" sheet).
    bool namedSheets = true;
    // Where the workbook's sheet "SQL" says the statements ran.
    XlsxWriter::DatabaseRecord database;
    // A statement's file from its sheet name ({sheet} in -o); none:
    // statementFile().
    std::function<QString(const QString& sheet)> fileFor;
};

// The exit code.
int run(const ExportSteps::Connected& connected, const Script& script);

// "out-結果2.csv" beside output "out.csv".
QString statementFile(const QString& output, const QString& sheet);

} // namespace ScriptExport

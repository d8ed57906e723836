#pragma once

#include "common/AppError.h"
#include "engine/ParameterValues.h"
#include "export/ExportFormat.h"
#include "export/cli/ConsoleUi.h"
#include "export/cli/ExportSteps.h"
#include "export/cli/JobOptions.h"

#include <QString>

#include <optional>
#include <variant>

// qtool-export's command line: its options, help and checks.

// What a step of the run gives: its value, or the exit code the run ends
// with (the step has said why).
template <typename T>
using OrExit = std::variant<T, int>;

// What the command line asks for, checked.
struct Options {
    QString settings; // --settings; empty: the first one found
    bool fromFile = false;
    QString sqlFile; // --sql
    QString query;   // --query, as Qt decoded it
    QString output;
    const ExportFormat::Format* format = nullptr;
    ExportFormat::Encoding encoding = ExportFormat::DefaultEncoding;
    int timeout = -1;      // -1: the settings' QueryTimeout
    bool script = false;   // every statement of the text, one after another
    bool sqlSheet = false; // the workbook's sheet "SQL" for one statement too
    ParameterValues parameters;
    // -o with its placeholders' values; output is its first file.
    std::optional<JobOptions::Output> outputName;
    JobOptions::Values extra; // --split-rows, --date-style
};

// The options the command line asks for; ends the run for --help,
// --version and a usage error.
OrExit<Options> parseCommandLine(int argc, char** argv);

// Runs work, a step of the start-up; what it refuses ends the run with a
// line: a file that cannot be read with exit code 4, anything else with 1.
template <typename Work>
std::optional<int> refusedBy(Work work)
{
    try {
        work();
        return std::nullopt;
    } catch (const FileError& e) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: ") + e.message());
        return ExportSteps::FileFailure;
    } catch (const AppError& e) {
        ConsoleUi::printLine(QStringLiteral("qtool-export: ") + e.message());
        return ExportSteps::UsageError;
    }
}

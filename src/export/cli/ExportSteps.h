#pragma once

#include "export/ExportFormat.h"
#include "export/ExportRowLoop.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class ConsoleUi;
class Database;
class ExportWatch;
class ExportWriter;
class ParameterValues;

// What qtool-export's steps share: its exit codes, the connection once
// made, and one statement's run into one writer.
namespace ExportSteps {

enum ExitCode {
    Success = 0,
    UsageError = 1,
    EngineFailure = 2,
    Refused = 3,
    FileFailure = 4,
    OtherFailure = 5,
    Cancelled = 6,
};

// The connection, once made, and what an export needs of the run.
struct Connected {
    Database& database;
    ExportWatch& watch;
    ConsoleUi& ui;
    const std::atomic<bool>& stop;
};

// What an export that failed is told and ends with; error is the one
// thrown (an AppError).
// filesLeft: a split export finished some files before it ended.
int failure(const std::exception_ptr& error, const ExportWatch& watch, ConsoleUi& ui, bool filesLeft = false);

// Runs sql, its parameters bound to their values, and writes its rows, straight from the cursor, into the writer
// made once the statement has its columns; progress on the console.
// Throws as the export fails.
ExportRowLoop::Result runStatement(const Connected& run, const QString& sql, const ParameterValues& parameters,
                                   const std::function<std::unique_ptr<ExportWriter>()>& makeWriter);
// The same into the format's files for target, split as it says.
ExportRowLoop::Result runStatement(const Connected& run, const QString& sql, const ParameterValues& parameters,
                                   const ExportFormat::Format& format, const ExportFormat::Target& target);

} // namespace ExportSteps

#pragma once

#include <QString>

#include <atomic>

class ProgressSink;
class ReplacedCharacters;
class Query;

// The worksheet export (WorksheetRowWriter): the open result as one sheet,
// header row first.
namespace WorksheetExport {

// Writes the open query's rows to a worksheet through the row loop: header
// row of field names, then one row per record from the first, at most
// 65,535 of them. Returns how many records were left out because of that
// limit (0 normally). A uniDirectional query is streamed: its record count
// is not read, so the progress maximum is unknown (0).
// replaced, when given, receives the characters written as "?". Once stop
// turns true the export ends (CancelledError) without a file, unless the
// file was in place already (ExportRowLoop::run).
qint64 exportToWorksheet(Query& query, const QString& fileName, ProgressSink& progress,
                         ReplacedCharacters* replaced = nullptr, const std::atomic<bool>* stop = nullptr);

// What the operator is told when the row limit cut the result.
QString rowsLeftOutMessage(qint64 leftOut);

} // namespace WorksheetExport

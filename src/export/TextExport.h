#pragma once

#include <QString>

#include <atomic>

class ProgressSink;
class ReplacedCharacters;
class Query;

// The colon-separated text export (TextWriter): one line per row, values
// joined by ":", CR LF after every line, then the marker line. CP950
// throughout.
namespace TextExport {

// Runs sql again on query and writes the fresh result through the row
// loop. The progress maximum is the record count of the result the query
// holds before (a closed query fails here, before anything runs or any
// file is touched). Engine errors of the run come before any file exists.
// replaced, when given, receives the characters written as "?". Once stop
// turns true the export ends (CancelledError) without a file, unless the
// file was in place already (ExportRowLoop::run).
// Returns the number of rows written.
qint64 exportToText(Query& query, const QString& sql, const QString& fileName, ProgressSink& progress,
                    ReplacedCharacters* replaced = nullptr, const std::atomic<bool>* stop = nullptr);

// "----------:N_Data_END"
inline constexpr char EndMarker[] = "----------:N_Data_END";

} // namespace TextExport

#pragma once

#include "engine/ParameterValues.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <vector>

class ProgressSink;
class Query;
class ResultSet;

// One export of the rows on show, as an export dialog asks for it.
struct ExportTask {
    // Runs on the connection's worker, over a query that stands on the
    // first row of the result on show (the rows fetched so far, then the
    // rest of its statement). Throws to fail; stops (CancelledError) at
    // its next step once stop is set, unless its file is already in place:
    // then it returns, done.
    std::function<void(Query& rows, ProgressSink& progress, const std::atomic<bool>& stop)> write;
    // Set instead of write, for a workbook of the whole run: read(i, use)
    // hands use a query on the first row of the run's result i (its
    // statement run again when its rows are not all held), in order.
    using ReadResult = std::function<void(int result, const std::function<void(Query& rows)>& use)>;
    std::function<void(const ReadResult& read, ProgressSink& progress, const std::atomic<bool>& stop)> writeRun;
    // The operator may not type while it runs (the text export).
    bool blocksInput = false;
    // On the source's thread: progress, then exactly one of done or failed
    // (CancelledError when the export was stopped).
    std::function<void(qint64 value, qint64 maximum)> progressed;
    std::function<void()> done;
    std::function<void(const std::exception_ptr& error)> failed;
};

// One result of a script's run, as its workbook names it.
struct RunResult {
    int number = 0;
    // The statement's sheet comment's name; empty for none.
    QString sheet;
    QString sql;
    ParameterValues values;
};

// What an export dialog exports from: the result on show, the statement text
// behind it, and the connection that runs the export. The dialog holds it
// by QPointer: when this object is destroyed (its query window has gone),
// the dialog refuses further exports.
class ExportSource : public QObject {
public:
    using QObject::QObject;

    virtual const ResultSet& result() const = 0;
    // The editor's whole text, lines joined by CR LF.
    virtual QString wholeText() const = 0;
    // A command of the source is waiting for the database; no export then.
    virtual bool busy() const = 0;
    // The results of a script's run, in order, when it gave more than one.
    virtual std::vector<RunResult> runResults() const { return {}; }
    // Starts task; false (nothing started) while busy or without a result.
    // Until it answers, nothing replaces or closes the result.
    virtual bool startExport(ExportTask task) = 0;
    // Stops the export that runs: it fails with CancelledError, writing
    // nothing, or, when its file was already in place, answers done.
    virtual void stopExport() = 0;
};

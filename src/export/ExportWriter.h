#pragma once

#include "engine/ColumnInfo.h"

#include <QList>
#include <QStringList>

#include <atomic>

class RowBlock;

// One export file format. The export's row loop calls begin() once,
// writeRow() for every row in order, then prepare() and commit(). Until
// commit() the target is untouched: a writer destroyed before it (an error,
// a stop) leaves no file and no temporary behind, and the old file as it
// was. Writers run on the connection's worker, never on the GUI thread:
// begin(), prepare() and commit() there, writeRow() and rowsLeftOut() there
// or on the export's writer thread (ExportRowLoop::Threads::Two), one call
// at a time, so a writer keeps no thread's state from one call to the
// next. They format the engine's typed cells themselves.
//
// The end is split so that an export is either stopped or done, never both:
// prepare() does all the remaining work (which may be long: a workbook's
// assembly) into a file nobody sees yet and honours a stop; commit() only
// puts that file in place, and once it returns the export is done, however
// late a stop came.
class ExportWriter {
public:
    virtual ~ExportWriter() = default;

    // Throws on an unwritable target.
    virtual void begin(const QList<ColumnInfo>& columns) = 0;
    // The row'th row of block. Returns false when the format takes no more
    // rows (the loop then stops reading). Throws on a write error.
    virtual bool writeRow(const RowBlock& block, int row) = 0;
    // A writer that reports what it left out says so here: after writeRow()
    // refused a row, the loop then reads on and tells it how many rows
    // there were from that one on (a block at a time) instead of stopping.
    virtual bool countsRowsLeftOut() const { return false; }
    virtual void rowsLeftOut(qint64 /*rows*/) {}
    // Writes the end and everything still held into the temporary file,
    // so that commit() has nothing left to write. Looks at stop at least
    // every 0.1 s while it works and throws CancelledError once it is set
    // (the writer is then destroyed, the target as it was). Throws on a
    // write error.
    virtual void prepare(const std::atomic<bool>& stop) = 0;
    // Puts the prepared file in place of the target: a link and a rename,
    // short, looking at no stop. Throws on failure, the target then as it
    // was.
    virtual void commit() = 0;

    // What the operator is told after a successful export, in order (rows
    // left out, characters replaced, sheets written); empty normally.
    // Complete once prepare() has returned.
    virtual QStringList notices() const { return {}; }
};

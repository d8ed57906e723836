#pragma once

#include "engine/ColumnInfo.h"

#include <QList>
#include <QStringList>

class RowBlock;

// One export file format. The export's row loop calls begin() once,
// writeRow() for every row in order, then finish(). A writer destroyed
// without finish() (an error, a stop) leaves no file and no temporary
// behind, and the old file as it was. Writers run on the connection's
// worker, never on the GUI thread; they format the engine's typed cells
// themselves.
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
    // Writes the end and puts the file in place. Throws.
    virtual void finish() = 0;

    // What the operator is told after a successful export, in order (rows
    // left out, characters replaced, sheets written); empty normally.
    virtual QStringList notices() const { return {}; }
};

#pragma once

#include "engine/ColumnInfo.h"

#include <QList>

class RowBlock;

// A running statement's result, as a backend delivers it: forward only, in
// blocks. Query and the fetch runner build results on top of this. Each
// backend (ODBC, SQLite, PostgreSQL) implements it.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual const QList<ColumnInfo>& columns() const = 0;
    // Appends up to maxRows rows to block; returns how many were appended,
    // 0 at the end of the data. Throws EngineError.
    virtual int fetch(RowBlock& block, int maxRows) = 0;
};

#pragma once

#include "engine/CellText.h"
#include "engine/Query.h"
#include "engine/RowBlock.h"

// A fetched cell of a query's rows read as a number, as the worksheet
// export reads it (CellText): NULL is 0, a text is read as a number.
namespace ResultCells {

inline qint64 integer(const Query& query, int row, int column)
{
    int r = 0;
    const RowBlock& block = query.rows().cell(row, column, r);
    return CellText::integer(block, r, column, query.columns().at(column).type);
}

inline double floating(const Query& query, int row, int column)
{
    int r = 0;
    const RowBlock& block = query.rows().cell(row, column, r);
    return CellText::floating(block, r, column, query.columns().at(column).type);
}

} // namespace ResultCells

#pragma once

#include "engine/FieldType.h"

#include <QString>

#include <optional>

class RowBlock;

// The text of one cached cell, in ValueText's forms: what the grid shows
// and the exports write. A GUID reads in braces; a byte cell reads as
// CP950 text. NULL is empty.
namespace CellText {

QString text(const RowBlock& block, int row, int column, FieldType type);
// As text, but a number of a column with decimals (scale > 0) reads with
// exactly that many, so the points of a column line up: what the grid
// shows. The exports keep text()'s forms.
QString fixedText(const RowBlock& block, int row, int column, FieldType type, int scale);

// The cell's number as a double, only when the double holds it exactly:
// integers up to 2^53 in magnitude, decimals whose shortest double text is
// their own text without trailing zeros. Nothing for other kinds.
std::optional<double> exactNumber(const RowBlock& block, int row, int column);

// The cell as a number, as the worksheet export reads it: NULL is 0, a
// text is read as one. Throw EngineError for a text that is not a number.
qint64 integer(const RowBlock& block, int row, int column, FieldType type);
double floating(const RowBlock& block, int row, int column, FieldType type);

} // namespace CellText

#pragma once

#include "engine/FieldType.h"

#include <QByteArray>
#include <QString>

#include <optional>

class RowBlock;

// The text of one cached cell, in ValueText's forms: what the grid shows
// and the exports write. A GUID reads in braces; a byte cell reads as
// CP950 text. NULL is empty.
namespace CellText {

QString text(const RowBlock& block, int row, int column, FieldType type);

// The cell's number as a double, only when the double holds it exactly:
// integers up to 2^53 in magnitude, decimals whose shortest double text is
// their own text without trailing zeros. Nothing for other kinds.
std::optional<double> exactNumber(const RowBlock& block, int row, int column);

// Appends the cell's text in CP950 to out: the text export's hot path.
// Integers and text go out without a temporary string; byte cells go out
// unchanged.
void appendCp950(const RowBlock& block, int row, int column, FieldType type, QByteArray& out);

} // namespace CellText

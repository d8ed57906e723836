#pragma once

#include "engine/ColumnInfo.h"

#include <QByteArray>
#include <QString>

// A sheet's columns: their letters and widths.
namespace XlsxColumns {

// As wide as the type's widest value, in characters.
double typeWidth(const ColumnInfo& c);
// The header's own width, in characters.
double headerWidth(const QString& name);
// A width in characters as the file stores it.
double storedWidth(double width);
// A column's letters (A … XFD) into out; returns how many.
int columnLetters(char* out, int column);
// "B7" for row 6, column 1 (both from 0).
QByteArray cellName(int row, int column);

} // namespace XlsxColumns

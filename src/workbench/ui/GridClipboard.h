#pragma once

#include "workbench/GridCopy.h"

class QAbstractItemView;

// Puts a grid's selected cells on the clipboard, as tab-separated lines and
// as an HTML table (see GridCopy). Only the rows the grid has fetched.
namespace GridClipboard {

GridCopy::Copied copy(const QAbstractItemView& view, bool withHeaders);

// Copy has something to copy: a selected cell.
bool canCopy(const QAbstractItemView& view);

// The status-bar line after a copy.
QString copiedText(const GridCopy::Copied& copied);

} // namespace GridClipboard

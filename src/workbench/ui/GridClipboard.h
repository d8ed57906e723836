#pragma once

#include "workbench/GridCopy.h"

#include <memory>

class QAbstractItemView;

// Puts a grid's selected cells on the clipboard, as tab-separated lines and
// as an HTML table (see GridCopy). Only the rows the grid has fetched.
namespace GridClipboard {

// Above this many cells a copy is built in steps (GridCopyJob) instead of
// at once: tens of thousands of cells take long enough to be felt.
inline constexpr qsizetype kSteppedCellLimit = 50000;

// The copy of the view's selection, not built yet; null without a model.
std::unique_ptr<GridCopy::Builder> builder(const QAbstractItemView& view, bool withHeaders);

// Builds the copy at once and puts it on the clipboard.
GridCopy::Copied copy(const QAbstractItemView& view, bool withHeaders);

// Puts a copy with rows on the clipboard.
void put(const GridCopy::Copied& copied);

// Copy has something to copy: a selected cell.
bool canCopy(const QAbstractItemView& view);

// The status-bar line after a copy.
QString copiedText(const GridCopy::Copied& copied);

} // namespace GridClipboard

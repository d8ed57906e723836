#pragma once

#include <QItemSelection>
#include <QString>

class QAbstractItemModel;

// The selected cells of a grid as a spreadsheet pastes them: lines of
// tab-separated values, and the same as an HTML table. The cells are the
// model's display texts (NULL empty), in the model's row and column order.
namespace GridCopy {

// Above this many cells only the text is made: the HTML would take several
// times the memory and no spreadsheet needs it to paste cells.
inline constexpr qsizetype kHtmlCellLimit = 200000;

struct Copied {
    QString text;
    QString html; // empty above htmlCellLimit cells
    int rows = 0; // data rows, without the header line
    int columns = 0;
};

// Every row that has a selected cell, with every column that has one; a cell
// of those that is not selected itself is left empty. withHeaders adds the
// column names as the first line.
Copied copy(const QAbstractItemModel& model, const QItemSelection& selection, bool withHeaders,
            qsizetype htmlCellLimit = kHtmlCellLimit);

// One value as a field of a tab-separated line: quoted, with its quotes
// doubled, when it holds a tab, a line break or starts with a quote.
QString field(const QString& value);

} // namespace GridCopy

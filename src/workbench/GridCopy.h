#pragma once

#include <QItemSelection>
#include <QString>

#include <utility>
#include <vector>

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

// A copy made row by row, so that a large one can be built in steps with
// the event loop running between them. The model must not change until
// the copy is taken.
class Builder {
public:
    // Every row that has a selected cell, with every column that has one; a
    // cell of those that is not selected itself is left empty. withHeaders
    // adds the column names as the first line.
    Builder(const QAbstractItemModel& model, const QItemSelection& selection, bool withHeaders,
            qsizetype htmlCellLimit = kHtmlCellLimit);

    // The cells the copy holds, the names' line included.
    qsizetype cellCount() const { return m_cells; }
    int rowCount() const { return m_out.rows; }
    int columnCount() const { return m_out.columns; }
    int rowsDone() const { return m_rowsDone; }
    bool atEnd() const { return m_rowsDone >= m_out.rows; }

    // Adds whole rows until at least cells more cells are in, or the copy
    // is complete; true once it is.
    bool step(qsizetype cells);
    // The copy once step() gave true; the builder is spent.
    Copied take();

private:
    using Span = std::pair<int, int>; // first, last
    void addRow(int row);

    const QAbstractItemModel& m_model;
    QItemSelection m_selection;
    std::vector<Span> m_rowSpans;
    std::vector<int> m_columns;
    bool m_oneBlock = false;
    bool m_html = false;
    qsizetype m_cells = 0;
    // Where the next row comes from.
    size_t m_span = 0;
    int m_row = 0;
    int m_rowsDone = 0;
    Copied m_out;
};

// The whole copy at once.
Copied copy(const QAbstractItemModel& model, const QItemSelection& selection, bool withHeaders,
            qsizetype htmlCellLimit = kHtmlCellLimit);

// One value as a field of a tab-separated line: quoted, with its quotes
// doubled, when it holds a tab, a line break or starts with a quote.
QString field(const QString& value);

} // namespace GridCopy

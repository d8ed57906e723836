/*
 * Builds the clipboard text and HTML of a grid selection. The Builder's constructor reduces the
 * selection to merged row spans and a list of columns, and writes the header line; step() then
 * walks the spans and lets addRow() append each row to both forms, and take() closes the table and
 * hands the result over. copy() runs the three in one go. Text and HTML grow together in m_out,
 * whose row count, fixed at the start, also decides when the copy is complete.
 */
#include "workbench/GridCopy.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace GridCopy {

namespace {

using Span = std::pair<int, int>; // first, last

// The union of spans, sorted and merged.
std::vector<Span> merged(std::vector<Span> spans)
{
    std::sort(spans.begin(), spans.end());
    std::vector<Span> out;
    for (const Span& s : spans) {
        // The + 1 joins spans that only touch: (0,2), (3,5) and (4,4) become (0,5), while (0,2)
        // and (4,5) stay apart. The max keeps a span that lies inside an earlier one from
        // shortening it.
        if (!out.empty() && s.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, s.second);
        else
            out.push_back(s);
    }
    return out;
}

QString htmlCell(const QString& value)
{
    QString escaped = value.toHtmlEscaped();
    // Escaping has to come first, or the inserted tags would be escaped too. CR LF goes before the
    // lone characters so that the pair gives one break, not two.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return escaped;
}

} // namespace

QString field(const QString& value)
{
    // A quote further inside does not count: a"b goes out as it is, while "a becomes """a".
    const bool quoted = value.contains(QLatin1Char('\t')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r')) || value.startsWith(QLatin1Char('"'));
    if (!quoted)
        return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

Builder::Builder(const QAbstractItemModel& model, const QItemSelection& selection, bool withHeaders,
                 qsizetype htmlCellLimit)
    : m_model(model)
    , m_selection(selection)
{
    const int rowCount = model.rowCount();
    const int columnCount = model.columnCount();
    std::vector<Span> columnSpans;
    for (const QItemSelectionRange& r : selection) {
        // Only top-level ranges of this model count, and they are clamped to its present size; in
        // a model without rows, bottom is -1 and every range is dropped.
        if (!r.isValid() || r.model() != &model || r.parent().isValid())
            continue;
        const int top = std::max(0, r.top());
        const int bottom = std::min(rowCount - 1, r.bottom());
        const int left = std::max(0, r.left());
        const int right = std::min(columnCount - 1, r.right());
        if (top > bottom || left > right)
            continue;
        m_rowSpans.emplace_back(top, bottom);
        columnSpans.emplace_back(left, right);
    }
    // With nothing selected the copy has no rows, so atEnd() is true at once and both forms stay
    // empty, without even a header line. The code below needs at least one span.
    if (m_rowSpans.empty())
        return;
    // One rectangle (a block, or everything): no cell needs asking.
    m_oneBlock = m_rowSpans.size() == 1;
    // Merged only after m_oneBlock is set: column 0 of rows 0-4 and column 1 of rows 2-6 give the
    // single span 0-6, yet row 0 has no selected cell in column 1.
    m_rowSpans = merged(std::move(m_rowSpans));
    for (const Span& s : merged(std::move(columnSpans)))
        for (int c = s.first; c <= s.second; ++c)
            m_columns.push_back(c);
    for (const Span& s : m_rowSpans)
        m_out.rows += s.second - s.first + 1;
    m_out.columns = int(m_columns.size());
    m_row = m_rowSpans.front().first;
    // Widened before the multiplication, which could overflow an int. 3 rows of 4 columns with
    // headers make 16 cells.
    m_cells = qsizetype(m_out.rows + (withHeaders ? 1 : 0)) * m_out.columns;

    m_html = m_cells <= htmlCellLimit;
    if (m_html)
        m_out.html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    if (withHeaders) {
        QStringList names;
        if (m_html)
            m_out.html += QStringLiteral("<tr>");
        for (const int c : m_columns) {
            const QString name = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            names << field(name);
            if (m_html)
                m_out.html += QStringLiteral("<th>") + htmlCell(name) + QStringLiteral("</th>");
        }
        m_out.text += names.join(QLatin1Char('\t')) + QLatin1Char('\n');
        if (m_html)
            m_out.html += QStringLiteral("</tr>");
    }
}

void Builder::addRow(int row)
{
    if (m_html)
        m_out.html += QStringLiteral("<tr>");
    bool first = true;
    for (const int c : m_columns) {
        const QModelIndex index = m_model.index(row, c);
        const QString value
            = (m_oneBlock || m_selection.contains(index)) ? m_model.data(index, Qt::DisplayRole).toString() : QString();
        // The tab is written for an unselected cell too, so that later values stay in their
        // column.
        if (!first)
            m_out.text += QLatin1Char('\t');
        first = false;
        m_out.text += field(value);
        if (m_html)
            m_out.html += QStringLiteral("<td>") + htmlCell(value) + QStringLiteral("</td>");
    }
    m_out.text += QLatin1Char('\n');
    if (m_html)
        m_out.html += QStringLiteral("</tr>");
}

bool Builder::step(qsizetype cells)
{
    qsizetype added = 0;
    // The amount is tested between rows only: step(10) with 4 columns adds 3 rows, 12 cells. The
    // header line is not counted.
    while (!atEnd() && added < cells) {
        addRow(m_row);
        ++m_rowsDone;
        added += m_out.columns;
        // Spans (0,1) and (4,4) yield rows 0, 1 and 4. After the last span m_row keeps its old
        // value, which is not read again because atEnd() is then true.
        if (m_row < m_rowSpans[m_span].second) {
            ++m_row;
        } else if (++m_span < m_rowSpans.size()) {
            m_row = m_rowSpans[m_span].first;
        }
    }
    return atEnd();
}

Copied Builder::take()
{
    // After an empty selection m_html is still false, so no closing tags are added to the empty
    // html.
    if (m_html && atEnd())
        m_out.html += QStringLiteral("</table></body></html>");
    return std::move(m_out);
}

Copied copy(const QAbstractItemModel& model, const QItemSelection& selection, bool withHeaders, qsizetype htmlCellLimit)
{
    Builder builder(model, selection, withHeaders, htmlCellLimit);
    // With the largest possible amount the loop ends at the last row, so take() gets a finished
    // copy.
    builder.step(std::numeric_limits<qsizetype>::max());
    return builder.take();
}

} // namespace GridCopy

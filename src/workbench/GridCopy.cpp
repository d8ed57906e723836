#include "workbench/GridCopy.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

namespace GridCopy {

namespace {

using Span = std::pair<int, int>; // first, last

// The union of spans, sorted and merged.
std::vector<Span> merged(std::vector<Span> spans)
{
    std::sort(spans.begin(), spans.end());
    std::vector<Span> out;
    for (const Span& s : spans) {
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
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return escaped;
}

} // namespace

QString field(const QString& value)
{
    const bool quoted = value.contains(QLatin1Char('\t')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r')) || value.startsWith(QLatin1Char('"'));
    if (!quoted)
        return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

Copied copy(const QAbstractItemModel& model, const QItemSelection& selection, bool withHeaders, qsizetype htmlCellLimit)
{
    Copied out;
    const int rowCount = model.rowCount();
    const int columnCount = model.columnCount();
    std::vector<Span> rowSpans;
    std::vector<Span> columnSpans;
    for (const QItemSelectionRange& r : selection) {
        if (!r.isValid() || r.model() != &model || r.parent().isValid())
            continue;
        const int top = std::max(0, r.top());
        const int bottom = std::min(rowCount - 1, r.bottom());
        const int left = std::max(0, r.left());
        const int right = std::min(columnCount - 1, r.right());
        if (top > bottom || left > right)
            continue;
        rowSpans.emplace_back(top, bottom);
        columnSpans.emplace_back(left, right);
    }
    if (rowSpans.empty())
        return out;
    // One rectangle (a block, or everything): no cell needs asking.
    const bool oneBlock = rowSpans.size() == 1;
    rowSpans = merged(std::move(rowSpans));
    std::vector<int> columns;
    for (const Span& s : merged(std::move(columnSpans)))
        for (int c = s.first; c <= s.second; ++c)
            columns.push_back(c);
    for (const Span& s : rowSpans)
        out.rows += s.second - s.first + 1;
    out.columns = int(columns.size());

    const bool html = qsizetype(out.rows + (withHeaders ? 1 : 0)) * out.columns <= htmlCellLimit;
    if (html)
        out.html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    if (withHeaders) {
        QStringList names;
        if (html)
            out.html += QStringLiteral("<tr>");
        for (const int c : columns) {
            const QString name = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            names << field(name);
            if (html)
                out.html += QStringLiteral("<th>") + htmlCell(name) + QStringLiteral("</th>");
        }
        out.text += names.join(QLatin1Char('\t')) + QLatin1Char('\n');
        if (html)
            out.html += QStringLiteral("</tr>");
    }
    for (const Span& s : rowSpans) {
        for (int row = s.first; row <= s.second; ++row) {
            if (html)
                out.html += QStringLiteral("<tr>");
            bool first = true;
            for (const int c : columns) {
                const QModelIndex index = model.index(row, c);
                const QString value = (oneBlock || selection.contains(index))
                    ? model.data(index, Qt::DisplayRole).toString()
                    : QString();
                if (!first)
                    out.text += QLatin1Char('\t');
                first = false;
                out.text += field(value);
                if (html)
                    out.html += QStringLiteral("<td>") + htmlCell(value) + QStringLiteral("</td>");
            }
            out.text += QLatin1Char('\n');
            if (html)
                out.html += QStringLiteral("</tr>");
        }
    }
    if (html)
        out.html += QStringLiteral("</table></body></html>");
    return out;
}

} // namespace GridCopy

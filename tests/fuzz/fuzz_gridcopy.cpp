// The grid's copy, as a spreadsheet pastes it: the text read back by the
// rules the copy follows (a field quoted when it holds a tab, a line break
// or starts with a quote, its quotes doubled; NULL as nothing) gives the
// selected cells, the others of their rows and columns empty; the HTML
// table holds each cell escaped, so that no value adds markup. Made in
// steps or at once, the copy is the same.
#include "FuzzCells.h"

#include "workbench/GridCopy.h"

#include <QAbstractTableModel>
#include <QItemSelection>

#include <set>

namespace {

// Shows the parsed input as a flat, read-only table, so the copy under test and the expected lines
// below read their cells through the same data().
class Model final : public QAbstractTableModel {
public:
    Model(const FuzzCells::Input& in) : m_in(in) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_in.block.rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_in.columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // Must come before the text lookup: a Null cell gives an invalid QVariant, whose
        // toString() is empty, whatever its entry in texts holds.
        if (m_in.block.kind(index.row(), index.column()) == RowBlock::CellKind::Null)
            return {};
        // texts is row by row: with 3 columns, the cell at row 2, column 1 is entry 7.
        const QString& text = m_in.texts.at(index.row() * m_in.columns + index.column());
        // A null QString is not an empty one here: null is shown as "1", while an empty text stays
        // an empty value.
        return text.isNull() ? QVariant(QStringLiteral("1")) : QVariant(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return m_in.header.at(section).name;
    }

private:
    // Held by reference, so the input must outlive the model.
    const FuzzCells::Input& m_in;
};

// Lines of tab-separated fields by the copy's rules; nullopt for text
// that does not follow them.
std::optional<QList<QStringList>> parseTsv(const QString& s)
{
    // Each line must end in a line feed, the last one too; empty text gives no lines at all.
    QList<QStringList> lines;
    qsizetype i = 0;
    while (i < s.size()) {
        QStringList fields;
        for (;;) {
            QString field;
            // A quote opens a quoted field only as its first character; in a"b it is plain text.
            if (i < s.size() && s.at(i) == QLatin1Char('"')) {
                ++i;
                for (;;) {
                    if (i >= s.size())
                        return std::nullopt;
                    if (s.at(i) == QLatin1Char('"')) {
                        // Looks one character ahead to tell a doubled quote from the closing one:
                        // "a""b" reads as a"b.
                        if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"')) {
                            field += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    field += s.at(i++);
                }
            } else {
                while (i < s.size() && s.at(i) != QLatin1Char('\t') && s.at(i) != QLatin1Char('\n')) {
                    // A carriage return counts as a line break, so outside quotes it breaks the
                    // rules.
                    if (s.at(i) == QLatin1Char('\r'))
                        return std::nullopt;
                    field += s.at(i++);
                }
            }
            fields << field;
            if (i < s.size() && s.at(i) == QLatin1Char('\t')) {
                ++i;
                continue;
            }
            if (i < s.size() && s.at(i) == QLatin1Char('\n')) {
                ++i;
                break;
            }
            // Reached when the text ends without a line feed, or when something follows a closing
            // quote, as in "a"b.
            return std::nullopt;
        }
        lines << fields;
    }
    return lines;
}

// A cell of the HTML table back as text: no markup but the line breaks,
// every "&" an entity.
std::optional<QString> htmlCellText(const QString& html)
{
    QString out;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (html.mid(i, 4) != QLatin1String("<br>"))
                return std::nullopt;
            out += QLatin1Char('\n');
            // Three here and one from the loop's own increment pass the four characters of the
            // tag.
            i += 3;
        } else if (c == QLatin1Char('>') || c == QLatin1Char('"')) {
            return std::nullopt;
        } else if (c == QLatin1Char('&')) {
            static const std::pair<const char*, char> entities[]
                = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
            bool found = false;
            for (const auto& [name, ch] : entities) {
                if (html.mid(i, qsizetype(strlen(name))) == QLatin1String(name)) {
                    out += QLatin1Char(ch);
                    // Moves to the entity's last character, and the loop steps past it. Decoded
                    // text is not read again, so &amp;lt; gives &lt; and not <.
                    i += qsizetype(strlen(name)) - 1;
                    found = true;
                    break;
                }
            }
            if (!found)
                return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

QString lineBreaksAsLf(QString s)
{
    // Pairs go first; otherwise the second replacement would turn each pair into two line feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const FuzzCells::Input in = FuzzCells::parse(data, size);
    const Model model(in);
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    const bool withHeaders = in.options & 0x10;
    // Cut to 8 bits: a size of 2 with a second byte of 5 gives 267, kept as 11.
    const quint8 pick = quint8(size * 131 + (size > 1 ? data[1] : 0));

    // Rectangles picked from the input, some out of range.
    QItemSelection selection;
    // Zero selects the whole grid; 1 to 3 give 2, 4 or 6 rectangles.
    const int ranges = (in.options >> 2) & 3;
    // Without rows the remainder below would divide by zero; the selection then stays empty.
    if (rows > 0) {
        if (ranges == 0) {
            selection.select(model.index(0, 0), model.index(rows - 1, columns - 1));
        } else {
            for (int k = 0; k < ranges * 2; ++k) {
                const int r0 = (pick + 7 * k) % rows;
                const int c0 = (pick / 3 + k) % columns;
                const int r1 = std::min(rows - 1, r0 + (pick >> (k % 5)) % 3);
                const int c1 = std::min(columns - 1, c0 + k % 2);
                // With pick 11, k 1, 5 rows and 3 columns, this is rows 3 to 4 and columns 1 to 2.
                // append() keeps rectangles that overlap or repeat.
                selection.append(QItemSelectionRange(model.index(r0, c0), model.index(r1, c1)));
            }
        }
    }
    // Sets count a cell covered twice once, and give rows and columns in ascending order, the
    // order the copy is held to.
    std::set<int> selRows;
    std::set<int> selColumns;
    std::set<std::pair<int, int>> selected;
    for (const QItemSelectionRange& range : std::as_const(selection)) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            for (int c = range.left(); c <= range.right(); ++c) {
                selRows.insert(r);
                selColumns.insert(c);
                selected.insert({r, c});
            }
        }
    }

    // A limit of 3 lets even tiny selections go over it.
    const qsizetype htmlLimit = (in.options & 0x20) ? 3 : GridCopy::kHtmlCellLimit;
    const GridCopy::Copied copied = GridCopy::copy(model, selection, withHeaders, htmlLimit);
    {
        GridCopy::Builder builder(model, selection, withHeaders, htmlLimit);
        // At least 1, so that each call can move the copy forward.
        const qsizetype step = 1 + (in.options >> 6);
        while (!builder.step(step)) {
        }
        const GridCopy::Copied stepped = builder.take();
        FUZZ_CHECK(stepped.text == copied.text && stepped.html == copied.html);
    }
    // The header line is not counted in rows.
    FUZZ_CHECK(copied.rows == int(selRows.size()) && copied.columns == int(selColumns.size()));
    // With nothing selected the text is empty even when headers are asked for.
    if (selected.empty()) {
        FUZZ_CHECK(copied.text.isEmpty());
        return 0;
    }

    // What the copy must hold, line by line.
    QList<QStringList> want;
    if (withHeaders) {
        QStringList names;
        for (const int c : selColumns)
            names << in.header.at(c).name;
        want << names;
    }
    // Cells (0,0) and (2,3) alone give two lines of two fields, the other two fields empty.
    for (const int r : selRows) {
        QStringList line;
        for (const int c : selColumns)
            line << (selected.count({r, c}) ? model.data(model.index(r, c), Qt::DisplayRole).toString() : QString());
        want << line;
    }

    const std::optional<QList<QStringList>> text = parseTsv(copied.text);
    FUZZ_CHECK(text.has_value());
    FUZZ_CHECK(*text == want);

    // Header cells count too: 2 rows by 2 columns with headers make 6. Exactly the limit still
    // gives HTML; one more gives none.
    const qsizetype cells = qsizetype(want.size()) * qsizetype(selColumns.size());
    FUZZ_CHECK(copied.html.isEmpty() == (cells > htmlLimit));
    if (copied.html.isEmpty())
        return 0;
    const QString head = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    const QString tail = QStringLiteral("</table></body></html>");
    FUZZ_CHECK(copied.html.startsWith(head) && copied.html.endsWith(tail));
    const QString table = copied.html.mid(head.size(), copied.html.size() - head.size() - tail.size());
    qsizetype at = 0;
    for (qsizetype l = 0; l < want.size(); ++l) {
        FUZZ_CHECK(table.mid(at, 4) == QLatin1String("<tr>"));
        at += 4;
        const QString open = (withHeaders && l == 0) ? QStringLiteral("<th>") : QStringLiteral("<td>");
        const QString close = (withHeaders && l == 0) ? QStringLiteral("</th>") : QStringLiteral("</td>");
        for (const QString& value : want.at(l)) {
            FUZZ_CHECK(table.mid(at, 4) == open);
            at += 4;
            // An escaped value cannot hold the closing tag, so the first one found ends this cell;
            // an unescaped one would cut the value short and fail the comparison.
            const qsizetype end = table.indexOf(close, at);
            FUZZ_CHECK(end >= 0);
            const std::optional<QString> cell = htmlCellText(table.mid(at, end - at));
            // A <br> does not tell which line break it stood for, so the value's breaks are
            // brought to line feeds first.
            FUZZ_CHECK(cell.has_value() && *cell == lineBreaksAsLf(value));
            at = end + 5;
        }
        FUZZ_CHECK(table.mid(at, 5) == QLatin1String("</tr>"));
        at += 5;
    }
    // Nothing may follow the last expected row.
    FUZZ_CHECK(at == table.size());
    return 0;
}

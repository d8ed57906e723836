/*
 * Checks how a grid selection turns into clipboard text and HTML, and how a character position in
 * a statement maps to a line, a column and an editor position. A small fixed table model feeds
 * GridCopy, both through the one-call copy and through a Builder that is stepped until it reports
 * the end and only then gives up its result. The one-call result serves as the reference for the
 * stepped one. Cases come from data tables, whose columns the test bodies fetch by name.
 */
#include "workbench/GridCopy.h"
#include "workbench/StatementPosition.h"

#include <QAbstractTableModel>
#include <QtTest>

namespace {

// A fixed grid of texts; "(null)" stands for a NULL, shown empty.
class TextGrid : public QAbstractTableModel {
public:
    TextGrid(QStringList headers, QList<QStringList> rows) : m_headers(std::move(headers)), m_rows(std::move(rows)) {}
    // The table is flat: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // at() checks its bounds, so a row must hold as many texts as there are headers.
        const QString text = m_rows.at(index.row()).at(index.column());
        // A NULL still comes back as a QString variant, a null one, not as an invalid QVariant.
        return text == QLatin1String("(null)") ? QString() : text;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_headers.at(section);
        return {};
    }

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
};

using Block = QList<int>; // top, left, bottom, right

} // namespace

// The macro has to stand at global scope, so it follows the closing of the unnamed namespace.
Q_DECLARE_METATYPE(QList<Block>)

class TestGridCopy : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs a slot with its _data slot by name and runs it once for each row added there.
    void copy_data();
    void copy();
    void html();
    void htmlLimit();
    void inSteps_data();
    void inSteps();
    void locate_data();
    void locate();
};

void TestGridCopy::copy_data()
{
    QTest::addColumn<QList<Block>>("blocks");
    QTest::addColumn<bool>("withHeaders");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    QTest::newRow("nothing selected") << QList<Block>{} << false << QString() << 0 << 0;
    // The last line ends with a break too, even when it is the only one.
    QTest::newRow("one cell") << QList<Block>{{1, 1, 1, 1}} << false << QStringLiteral("e\n") << 1 << 1;
    QTest::newRow("block of 2x2") << QList<Block>{{0, 1, 1, 2}} << false << QStringLiteral("b\tc\ne\tf\n") << 2 << 2;
    // The line of names is not counted in rows: three lines of text, but 2 rows.
    QTest::newRow("block with names") << QList<Block>{{0, 1, 1, 2}} << true << QStringLiteral("B\tC\nb\tc\ne\tf\n") << 2
                                      << 2;
    // A field with a quote, tab or line break is put in quotes and its own quotes doubled, so "q
    // becomes """q". The NULL that starts row 2 leaves that line beginning with a tab.
    QTest::newRow("everything") << QList<Block>{{0, 0, 3, 2}} << false
                                << QStringLiteral("a\tb\tc\nd\te\tf\n\tx\ty\n\"\"\"q\"\tt\t\"ab\t\"\"m\nn\"\n") << 4
                                << 3;
    // Cells apart: the rows and columns that hold one, the others empty.
    QTest::newRow("two cells apart") << QList<Block>{{0, 0, 0, 0}, {2, 2, 2, 2}} << false
                                     << QStringLiteral("a\t\n\ty\n") << 2 << 2;
    // Row 1 lies in both blocks, yet d appears once. The empty last line is the NULL of row 2.
    QTest::newRow("overlapping blocks, rows once")
        << QList<Block>{{0, 0, 1, 0}, {1, 0, 2, 0}} << false << QStringLiteral("a\nd\n\n") << 3 << 1;
}

void TestGridCopy::copy()
{
    QFETCH(QList<Block>, blocks);
    QFETCH(bool, withHeaders);
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(int, columns);

    // Row 2 starts with a NULL; row 3 holds a quote, a tab and a line break.
    TextGrid grid({"A", "B", "C"},
                  {{"a", "b", "c"}, {"d", "e", "f"}, {"(null)", "x", "y"}, {"\"q", "t", "ab\t\"m\nn"}});
    QItemSelection selection;
    // select() only appends a range, so overlapping blocks reach GridCopy unmerged.
    for (const Block& b : blocks)
        selection.select(grid.index(b[0], b[1]), grid.index(b[2], b[3]));
    const GridCopy::Copied copied = GridCopy::copy(grid, selection, withHeaders);
    QCOMPARE(copied.text, text);
    QCOMPARE(copied.rows, rows);
    QCOMPARE(copied.columns, columns);
}

void TestGridCopy::html()
{
    TextGrid grid({"<名>", "B"}, {{"a&b", "1\n2"}, {"(null)", "x"}});
    QItemSelection all(grid.index(0, 0), grid.index(1, 1));
    const GridCopy::Copied copied = GridCopy::copy(grid, all, true);
    // Matching the rows as one string also fixes their order and that nothing stands between them.
    QVERIFY(copied.html.contains(QStringLiteral("<tr><th>&lt;名&gt;</th><th>B</th></tr>"
                                                "<tr><td>a&amp;b</td><td>1<br>2</td></tr>"
                                                "<tr><td></td><td>x</td></tr>")));
    QVERIFY(copied.html.contains(QStringLiteral("charset=\"utf-8\"")));
}

void TestGridCopy::htmlLimit()
{
    TextGrid grid({"A", "B"}, {{"a", "b"}, {"c", "d"}});
    QItemSelection all(grid.index(0, 0), grid.index(1, 1));
    // The limit is inclusive: 2 rows of 2 columns make exactly 4 cells. With names it is 3 x 2 =
    // 6, which drops the HTML but leaves the text whole.
    QVERIFY(!GridCopy::copy(grid, all, false, 4).html.isEmpty());
    const GridCopy::Copied over = GridCopy::copy(grid, all, true, 4);
    QVERIFY(over.html.isEmpty());
    QCOMPARE(over.text, QStringLiteral("A\tB\na\tb\nc\td\n"));
}

void TestGridCopy::inSteps_data()
{
    QTest::addColumn<QList<Block>>("blocks");
    // The values below are wrapped in qsizetype because a data row's value must have exactly its
    // column's type; a plain int would fail.
    QTest::addColumn<qsizetype>("cellsPerStep");

    // Steps that end inside a span, on its last row and across a gap.
    QTest::newRow("everything, a row a step") << QList<Block>{{0, 0, 3, 2}} << qsizetype(1);
    // Four cells are more than one row of three and less than two, so the limit falls in the
    // middle of a row.
    QTest::newRow("everything, two rows a step") << QList<Block>{{0, 0, 3, 2}} << qsizetype(4);
    // Row 1 is in neither block, so the rows copied are 0, 2 and 3, over all three columns.
    QTest::newRow("rows apart, a row a step") << QList<Block>{{0, 0, 0, 1}, {2, 2, 3, 2}} << qsizetype(1);
    QTest::newRow("rows apart, one step") << QList<Block>{{0, 0, 0, 1}, {2, 2, 3, 2}} << qsizetype(100);
}

void TestGridCopy::inSteps()
{
    QFETCH(QList<Block>, blocks);
    QFETCH(qsizetype, cellsPerStep);

    TextGrid grid({"A", "B", "C"},
                  {{"a", "b", "c"}, {"d", "e", "f"}, {"(null)", "x", "y"}, {"\"q", "t", "ab\t\"m\nn"}});
    QItemSelection selection;
    for (const Block& b : blocks)
        selection.select(grid.index(b[0], b[1]), grid.index(b[2], b[3]));
    const GridCopy::Copied whole = GridCopy::copy(grid, selection, true);

    GridCopy::Builder builder(grid, selection, true);
    // The names count as a row here: the full grid gives (4 + 1) x 3 = 15 cells.
    QCOMPARE(builder.cellCount(), qsizetype(whole.rows + 1) * whole.columns);
    int steps = 0;
    // step() returns true once the work is finished, so inside the loop rows must still be left.
    while (!builder.step(cellsPerStep)) {
        QVERIFY(builder.rowsDone() < builder.rowCount());
        // A failed QVERIFY returns from the test, which keeps a builder that never finishes from
        // looping forever.
        QVERIFY(++steps < 10);
    }
    QCOMPARE(builder.rowsDone(), whole.rows);
    const GridCopy::Copied stepped = builder.take();
    QCOMPARE(stepped.text, whole.text);
    QCOMPARE(stepped.html, whole.html);
    // Two empty strings would compare equal above; this makes sure there is a complete document.
    QVERIFY(stepped.html.endsWith(QStringLiteral("</table></body></html>")));
}

void TestGridCopy::locate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("editorPosition");

    // Positions count from 1 and editor positions from 0. The lines start at positions 1, 11 and
    // 19, the CR LF pairs being 9-10 and 17-18.
    const QString sql = QStringLiteral("select *\r\nfrom t\r\nwher x");
    QTest::newRow("first character") << sql << 1 << 1 << 1 << 0;
    QTest::newRow("on the first line") << sql << 8 << 1 << 8 << 7;
    // CR LF is two characters to the database and one break to the editor.
    QTest::newRow("start of line 2") << sql << 11 << 2 << 1 << 9;
    // Two CR LF pairs come before it, each one shorter in the editor: 19 - 1 - 2 = 16.
    QTest::newRow("line 3") << sql << 19 << 3 << 1 << 16;
    QTest::newRow("on the LF of CR LF: end of line 1") << sql << 10 << 1 << 9 << 8;
    QTest::newRow("past the end") << sql << 500 << 3 << 7 << 22;
    // Position 0 means no position and gives the start of the text.
    QTest::newRow("none") << sql << 0 << 1 << 1 << 0;
    QTest::newRow("lone LF") << QStringLiteral("a\nb") << 3 << 2 << 1 << 2;
    // A character outside the BMP is one to the database, two UTF-16 units.
    QTest::newRow("astral character") << QStringLiteral("'\U0001F600' x") << 5 << 1 << 5 << 5;
    // Positions count characters, not UTF-8 bytes: each Chinese character here is one, and one
    // UTF-16 unit.
    QTest::newRow("Chinese") << QStringLiteral("select 姓名 frm") << 11 << 1 << 11 << 10;
}

void TestGridCopy::locate()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, editorPosition);
    const StatementPosition::Place place = StatementPosition::locate(text, position);
    QCOMPARE(place.line, line);
    QCOMPARE(place.column, column);
    QCOMPARE(place.editorPosition, editorPosition);
}

// Models and selections belong to QtCore, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TestGridCopy)
#include "tst_gridcopy.moc"

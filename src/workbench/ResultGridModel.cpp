/*
 * Presents a fetched result to Qt's views as a table, and can show its rows in a sorted order
 * without moving the result's own rows. The result's signals drive it: opening or closing resets
 * the model, and fetched rows are inserted at the end. Rows flow in a loop: a view calls
 * fetchMore(), moreRowsWanted goes out, and rowsFetched later leads to insertPending(). A sort
 * takes two calls, sortRequest() for the data and showOrder() for the finished order. m_notifying
 * is above zero while a change is being announced, and calls that would start another insertion or
 * fetch then return at once.
 */
#include "workbench/ResultGridModel.h"

#include "engine/CellText.h"
#include "engine/ResultSet.h"
#include "engine/RowBlock.h"
#include "engine/ValueText.h"

#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

namespace {

// The decimals a column's numbers show: a decimal's scale (SQLite's
// declared decimal(p,s) reads as a float), so the points line up.
int shownScale(const ColumnInfo& column)
{
    // Zero also means that the number keeps its own form, so a scale of 0 or below, or a column of
    // another type, is shown unpadded.
    switch (column.type) {
    case FieldType::Bcd:
    case FieldType::FmtBcd:
    case FieldType::Float:
        return qBound(0, column.scale, 100);
    default:
        return 0;
    }
}

using Measure = std::function<int(const QString&)>;

// The widest of texts, as measured.
QString widestOf(const QStringList& texts, const Measure& width)
{
    QString widest;
    // Starts below zero so that even a text measured as 0 wide is taken; of equally wide texts the
    // first stays.
    int most = -1;
    for (const QString& t : texts) {
        if (const int w = width(t); w > most) {
            most = w;
            widest = t;
        }
    }
    return widest;
}

// Every month, on days that meet every weekday, for names and day numbers.
QString widestDate(const Measure& width)
{
    QStringList texts;
    for (int month = 1; month <= 12; ++month)
        for (int day = 22; day <= 28; ++day)
            texts << ValueText::formatDate(QDate(2000, month, day));
    return widestOf(texts, width);
}

// Every hour, for the day periods and one- or two-digit hours.
QString widestTime(const Measure& width)
{
    QStringList texts;
    for (int hour = 0; hour < 24; ++hour)
        texts << ValueText::formatTime(QTime(hour, 58, 58));
    return widestOf(texts, width);
}

// The longest digit strings a decimal of this precision and scale shows;
// empty when the driver names no usable precision.
QString widestDecimal(const ColumnInfo& column)
{
    // A size outside 1 to 100 gives no text, and widestValueWidth() then answers -1.
    if (column.size <= 0 || column.size > 100)
        return {};
    const int scale = qBound(0, column.scale, int(column.size));
    // Bcd shows at most four decimals, but the integer digits are still size less the full scale.
    // Size 10 and scale 6 give -9999.9999 for Bcd and -9999.999999 for FmtBcd.
    const int fraction = column.type == FieldType::Bcd ? qMin(scale, 4) : scale;
    // At least one digit stands before the point: size 5 and scale 5 give -9.99999.
    QString digits = QStringLiteral("-") + QString(qMax<qsizetype>(1, column.size - scale), QLatin1Char('9'));
    if (fraction > 0)
        digits += QLatin1Char('.') + QString(fraction, QLatin1Char('9'));
    return ValueText::formatExactDecimal(digits);
}

} // namespace

ResultGridModel::ResultGridModel(const ResultSet& result, QObject* parent)
    : QAbstractTableModel(parent)
    , m_query(&result)
{
    // The model doesn't own the result; m_query is a QPointer that turns null when the result is
    // destroyed, which is why the methods test it.
    connect(&result, &ResultSet::opened, this, &ResultGridModel::onOpened);
    connect(&result, &ResultSet::closed, this, &ResultGridModel::onClosed);
    connect(&result, &ResultSet::rowsFetched, this, &ResultGridModel::insertPending);
    // A result opened before the connections were made has already sent its signal, so its rows
    // are taken over here.
    if (result.isActive())
        onOpened();
}

int ResultGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

bool ResultGridModel::isNumericColumn(int column) const
{
    if (!m_attached || !m_query || column < 0 || column >= m_columns)
        return false;
    return GridSort::isNumber(m_query->columns().at(column).type);
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_attached || !m_query || !index.isValid())
        return {};
    // Checked against the counts announced to the view, not the result's, which may already hold
    // rows not yet inserted.
    if (index.row() >= m_rows || index.column() >= m_columns)
        return {};
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment side = isNumericColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(side | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != NullRole && role != Qt::AccessibleTextRole)
        return {};
    try {
        // From here on row is the result's row; after a sort it differs from the grid's.
        const int row = queryRow(index.row());
        if (role == NullRole)
            return m_query->cellIsNull(row, index.column());
        // A screen reader would read the grey NULL the view draws as empty.
        if (role == Qt::AccessibleTextRole && m_query->cellIsNull(row, index.column()))
            return QStringLiteral("NULL");
        const int column = index.column();
        if (const int scale = m_scales[size_t(column)]; scale > 0) {
            int r = 0;
            const RowBlock& block = m_query->cell(row, column, r);
            return CellText::fixedText(block, r, column, m_query->columns().at(column).type, scale);
        }
        return m_query->cellText(row, column);
    } catch (...) {
        // A result closed under the grid holds no rows.
        return {};
    }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (!m_attached || !m_query || section < 0 || section >= m_columns)
            return {};
        if (role == Qt::DisplayRole)
            return m_query->columns().at(section).name;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    // Row titles come from Qt's default, the section number from 1, so they count grid positions
    // and don't move with the rows in a sort.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool ResultGridModel::canFetchMore(const QModelIndex& parent) const
{
    // A failed fetch ends the asking here; otherwise a view at the last row would ask again and
    // again.
    if (parent.isValid() || !m_attached || m_fetchFailed || !m_query)
        return false;
    return m_query->isActive() && !m_query->complete();
}

void ResultGridModel::fetchMore(const QModelIndex& parent)
{
    // Views and checkers may ask for more while a reset or an insertion is
    // being announced; answering then would nest changes.
    if (m_notifying || !canFetchMore(parent))
        return;
    // The rows come later, through the result's rowsFetched.
    emit moreRowsWanted(m_fetchBlock);
}

void ResultGridModel::requestAllRows()
{
    // Here -1 stands for all remaining rows, where fetchMore() passes a block size.
    if (canFetchMore({}))
        emit moreRowsWanted(-1);
}

void ResultGridModel::onOpened()
{
    // A counter rather than a flag, so that the guard holds until the outermost change has ended.
    ++m_notifying;
    beginResetModel();
    m_sortColumn = -1;
    m_order.clear();
    // The old order must go with the old rows, or queryRow() would map the new result's rows
    // through it.
    m_position.clear();
    m_attached = true;
    m_fetchFailed = false;
    m_rows = m_query->fetchedRowCount();
    m_columns = m_query->fieldCount();
    m_scales.clear();
    for (const ColumnInfo& column : m_query->columns())
        m_scales.push_back(shownScale(column));
    m_widestDecimal.assign(size_t(m_columns), QString());
    // Rows fetched before the model was attached are measured now, since insertPending() measures
    // only those it adds. m_scales and m_widestDecimal must be filled first.
    noteWidestDecimals(0, m_rows);
    endResetModel();
    --m_notifying;
}

void ResultGridModel::onClosed()
{
    ++m_notifying;
    beginResetModel();
    m_sortColumn = -1;
    m_order.clear();
    m_position.clear();
    m_attached = false;
    m_rows = 0;
    m_columns = 0;
    m_scales.clear();
    m_widestDecimal.clear();
    endResetModel();
    --m_notifying;
}

void ResultGridModel::insertPending()
{
    // Rows that arrive while a change is being announced are left for the next call, which
    // compares totals and so picks them up as well.
    if (!m_attached || !m_query || m_notifying)
        return;
    const int total = m_query->fetchedRowCount();
    if (total <= m_rows)
        return;
    ++m_notifying;
    // A view that runs out of memory taking the rows must not leave the
    // model deaf to the next ones.
    const auto notified = qScopeGuard([this] { --m_notifying; });
    // Qt takes the last row inclusively: going from 256 to 512 rows announces 256 to 511. m_rows
    // may change only between the begin and end calls.
    beginInsertRows({}, m_rows, total - 1);
    // Measured before endInsertRows(), so that a view told of the new rows can already read the
    // new widest text.
    noteWidestDecimals(m_rows, total);
    m_rows = total;
    endInsertRows();
}

void ResultGridModel::noteWidestDecimals(int first, int end)
{
    for (int c = 0; c < m_columns; ++c) {
        const FieldType type = m_query->columns().at(c).type;
        if (type != FieldType::Bcd && type != FieldType::FmtBcd && type != FieldType::Float)
            continue;
        // The decimal with the most digits shows the longest text; only it is
        // formatted.
        qsizetype longest = 0;
        int longestRow = -1;
        try {
            for (int row = first; row < end; ++row) {
                int r = 0;
                const RowBlock& block = m_query->cell(row, c, r);
                if (block.kind(r, c) != RowBlock::CellKind::Decimal)
                    continue;
                if (const qsizetype n = block.decimalValue(r, c).size(); n > longest) {
                    longest = n;
                    longestRow = row;
                }
            }
            // No decimal in these rows, for instance all NULL: the text from earlier rows stays.
            if (longestRow < 0)
                continue;
            int r = 0;
            const RowBlock& block = m_query->cell(longestRow, c, r);
            const QString text = m_scales[size_t(c)] > 0 ? CellText::fixedText(block, r, c, type, m_scales[size_t(c)])
                                                         : CellText::text(block, r, c, type);
            if (text.size() > m_widestDecimal[size_t(c)].size())
                m_widestDecimal[size_t(c)] = text;
        } catch (...) {
            // A result closed under the grid holds no rows.
        }
    }
}

QString ResultGridModel::widestDecimalText(int column) const
{
    if (column < 0 || column >= int(m_widestDecimal.size()))
        return {};
    return m_widestDecimal[size_t(column)];
}

int ResultGridModel::queryRow(int gridRow) const
{
    // An empty order maps each row to itself. With m_order 2, 0, 1, grid row 0 shows result row 2,
    // and m_position is 1, 2, 0.
    return (gridRow >= 0 && gridRow < int(m_order.size())) ? m_order[size_t(gridRow)] : gridRow;
}

int ResultGridModel::gridRow(int queryRow) const
{
    return (queryRow >= 0 && queryRow < int(m_position.size())) ? m_position[size_t(queryRow)] : queryRow;
}

std::optional<GridSort::Request> ResultGridModel::sortRequest(int column, bool descending)
{
    if (!m_attached || !m_query || column < 0 || column >= m_columns || !m_query->complete())
        return std::nullopt;
    // Takes in rows skipped during an announcement, so that the count below is compared with an
    // up-to-date m_rows.
    insertPending();
    GridSort::Request request;
    request.blocks = m_query->heldBlocks();
    qsizetype held = 0;
    for (const auto& b : request.blocks)
        held += b->rowCount();
    // The blocks hold every row the grid shows, or the result went.
    if (held != m_rows)
        return std::nullopt;
    request.column = column;
    request.type = m_query->columns().at(column).type;
    request.descending = descending;
    // The default locale is captured with the request, so the sort doesn't depend on a later
    // change of it.
    request.locale = QLocale();
    return request;
}

bool ResultGridModel::showOrder(std::vector<int> rows, int column, bool descending)
{
    // The order was worked out elsewhere while the model could change, so its length is checked
    // against the rows shown now.
    if (!m_attached || int(rows.size()) != m_rows || column < 0 || column >= m_columns)
        return false;
    applyOrder(std::move(rows), column, descending);
    return true;
}

void ResultGridModel::applyOrder(std::vector<int> rows, int column, bool descending)
{
    // A reset, not a layout change: moving every persistent index of a
    // million rows takes seconds. The caller puts the current cell back.
    ++m_notifying;
    beginResetModel();
    m_order = std::move(rows);
    // The inverse of m_order, so that gridRow() needs no search. The order must hold each row
    // number from 0 to its size less one exactly once, because the values are used as indexes.
    m_position.assign(m_order.size(), 0);
    for (size_t g = 0; g < m_order.size(); ++g)
        m_position[size_t(m_order[g])] = int(g);
    m_sortColumn = column;
    m_sortDescending = descending;
    endResetModel();
    --m_notifying;
}

int ResultGridModel::widestValueWidth(int column, const std::function<int(const QString&)>& width) const
{
    if (!m_attached || !m_query || column < 0 || column >= m_columns)
        return -1;
    const ColumnInfo& info = m_query->columns().at(column);
    QString widest;
    switch (info.type) {
    case FieldType::SmallInt:
        // The minimum has both the sign and the most digits, here -32768.
        widest = QString::number(std::numeric_limits<qint16>::min());
        break;
    case FieldType::Integer:
        widest = QString::number(std::numeric_limits<qint32>::min());
        break;
    case FieldType::LargeInt:
        widest = QString::number(std::numeric_limits<qint64>::min());
        break;
    case FieldType::Float:
        // 15 significant digits, in plain or in exponent form.
        widest = widestOf(
            {ValueText::formatFloat(-0.000123456789012345), ValueText::formatFloat(-1.23456789012345e-308)}, width);
        break;
    case FieldType::Bcd:
    case FieldType::FmtBcd:
        widest = widestDecimal(info);
        break;
    case FieldType::Boolean:
        widest = widestOf({ValueText::formatBool(true), ValueText::formatBool(false)}, width);
        break;
    case FieldType::Date:
        widest = widestDate(width);
        break;
    case FieldType::Time:
        widest = widestTime(width);
        break;
    case FieldType::DateTime:
        // Date and time vary independently, so the widest of each are joined.
        widest = widestDate(width) + QLatin1Char(' ') + widestTime(width);
        break;
    default:
        break;
    }
    // An empty text means the type sets no bound, and -1 leaves the width to the values.
    return widest.isEmpty() ? -1 : width(widest);
}

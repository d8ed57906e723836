#include "workbench/ResultGridModel.h"

#include "common/AppError.h"
#include "engine/Query.h"
#include "engine/ValueText.h"

#include <limits>

namespace {

using Measure = std::function<int(const QString&)>;

// The widest of texts, as measured.
QString widestOf(const QStringList& texts, const Measure& width)
{
    QString widest;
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
    if (column.size <= 0 || column.size > 100)
        return {};
    const int scale = qBound(0, column.scale, int(column.size));
    const int fraction = column.type == FieldType::Bcd ? qMin(scale, 4) : scale;
    QString digits = QStringLiteral("-") + QString(qMax<qsizetype>(1, column.size - scale), QLatin1Char('9'));
    if (fraction > 0)
        digits += QLatin1Char('.') + QString(fraction, QLatin1Char('9'));
    return ValueText::formatExactDecimal(digits);
}

} // namespace

ResultGridModel::ResultGridModel(Query& query, QObject* parent) : QAbstractTableModel(parent), m_query(&query)
{
    connect(&query, &Query::opened, this, &ResultGridModel::onOpened);
    connect(&query, &Query::closed, this, &ResultGridModel::onClosed);
    connect(&query, &Query::rowsFetched, this, &ResultGridModel::onRowsFetched);
    connect(&query, &Query::cursorMoved, this, &ResultGridModel::onCursorMoved);
    connect(&query, &Query::fetchFailed, this, [this](const QString& message) {
        m_fetchFailed = true;
        emit fetchFailed(message);
    });
    if (query.isActive())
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
    switch (m_query->columns().at(column).type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Bcd:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
    case FieldType::FmtBcd:
        return true;
    default:
        return false;
    }
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_attached || !m_query || !index.isValid())
        return {};
    if (index.row() >= m_rows || index.column() >= m_columns)
        return {};
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment side = isNumericColumn(index.column()) ? Qt::AlignRight : Qt::AlignLeft;
        return QVariant::fromValue(side | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != NullRole)
        return {};
    try {
        if (role == NullRole)
            return m_query->cellIsNull(index.row(), index.column());
        return m_query->cellText(index.row(), index.column());
    } catch (...) {
        // A one-way result no longer holds rows it has passed.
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
    if (parent.isValid() || !m_attached || m_fetchFailed || !m_query)
        return false;
    return m_query->isActive() && !m_query->allFetched() && !m_query->busy();
}

void ResultGridModel::fetchMore(const QModelIndex& parent)
{
    // Views and checkers may ask for more while a reset or an insertion is
    // being announced; answering then would nest changes.
    if (m_notifying || !canFetchMore(parent))
        return;
    // With a worker the rows come later, through rowsFetched.
    if (m_query->fetchInBackground(m_fetchBlock))
        return;
    // A failing fetch must not escape into the view's event handling.
    QString failure;
    try {
        m_query->fetchMore(m_fetchBlock);
    } catch (const AppError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    insertPending();
    if (!failure.isNull()) {
        m_fetchFailed = true;
        emit fetchFailed(failure);
    }
}

void ResultGridModel::onOpened()
{
    ++m_notifying;
    beginResetModel();
    m_attached = true;
    m_fetchFailed = false;
    m_rows = m_query->fetchedRowCount();
    m_columns = m_query->fieldCount();
    endResetModel();
    --m_notifying;
}

void ResultGridModel::onClosed()
{
    ++m_notifying;
    beginResetModel();
    m_attached = false;
    m_rows = 0;
    m_columns = 0;
    endResetModel();
    --m_notifying;
}

void ResultGridModel::onRowsFetched(int, int)
{
    // While an export walks the cursor with the controls detached, the grid
    // keeps its rows; they are added in one go when it attaches again.
    if (!m_attached || m_query->controlsDisabled())
        return;
    insertPending();
}

void ResultGridModel::onCursorMoved(int row)
{
    if (!m_attached)
        return;
    insertPending();
    emit cursorRowChanged(row);
}

void ResultGridModel::insertPending()
{
    if (!m_attached || !m_query || m_notifying)
        return;
    const int total = m_query->fetchedRowCount();
    if (total <= m_rows)
        return;
    ++m_notifying;
    beginInsertRows({}, m_rows, total - 1);
    m_rows = total;
    endInsertRows();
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
        widest = QString::number(std::numeric_limits<qint16>::min());
        break;
    case FieldType::Word:
        widest = QString::number(std::numeric_limits<quint16>::max());
        break;
    case FieldType::Integer:
    case FieldType::AutoInc:
        widest = QString::number(std::numeric_limits<qint32>::min());
        break;
    case FieldType::LargeInt:
        widest = QString::number(std::numeric_limits<qint64>::min());
        break;
    case FieldType::Float:
    case FieldType::Currency:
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
    case FieldType::TimeStamp:
        widest = widestDate(width) + QLatin1Char(' ') + widestTime(width);
        break;
    default:
        break;
    }
    return widest.isEmpty() ? -1 : width(widest);
}

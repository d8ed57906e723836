#pragma once

#include "workbench/GridSort.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class ResultSet;

// The grid's view of a result. Reads the result's rows as they arrive: the
// first block shows at once; when the view scrolls to the end it asks for
// more (moreRowsWanted), and whoever runs the statement fetches them.
// Field names title the columns; cells are the value texts (NULL empty),
// numbers aligned right, a decimal with the scale of its column.
class ResultGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultGridModel(const ResultSet& result, QObject* parent = nullptr);

    // True for a NULL cell, whose display text is empty like an empty
    // text's: lets the view draw the two apart.
    static constexpr int NullRole = Qt::UserRole + 1;
    // Columns of numbers, which read right-aligned.
    bool isNumericColumn(int column) const;

    // What a sort by the column reads (GridSort, on any thread): only a
    // result whose rows are all fetched, or all it will hold
    // (ResultSet::complete()), sorts; nothing otherwise.
    std::optional<GridSort::Request> sortRequest(int column, bool descending);
    // Shows the rows in a sort's order (GridSort::order of sortRequest) by
    // a reset, not a layout change: moving every persistent index of a
    // million rows takes seconds. False when the rows are not the model's
    // (a new result came meanwhile). A new result comes in the database's
    // order; the view's current cell is the caller's to keep.
    bool showOrder(std::vector<int> rows, int column, bool descending);
    // The sorted column, -1 for the database's order.
    int sortColumn() const { return m_sortColumn; }
    bool sortDescending() const { return m_sortDescending; }
    // The result's row a grid row shows, and back.
    int queryRow(int gridRow) const;
    int gridRow(int queryRow) const;
    // Asks for every row not fetched yet (through moreRowsWanted).
    void requestAllRows();

    // Fetching for this result failed: the rows so far stay, no more are
    // asked for until the next result.
    void setFetchFailed(bool failed) { m_fetchFailed = failed; }
    bool fetchFailed() const { return m_fetchFailed; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The width, as measured by width(), of the widest text a value of the
    // column's type shows: numbers, truth values, dates and times. -1 for
    // the others (text, bytes, unbounded decimals), whose width only their
    // values tell.
    int widestValueWidth(int column, const std::function<int(const QString&)>& width) const;

    // The longest text a column of decimals has shown so far (rows as they
    // arrive, measured by their digits, so no cell is formatted for it):
    // the view widens the column to it. Empty for other columns.
    QString widestDecimalText(int column) const;

signals:
    // The view reached the last row: rows more are wanted.
    void moreRowsWanted(int rows);

private:
    void onOpened();
    void onClosed();
    void insertPending();
    void noteWidestDecimals(int first, int end);
    // Shows the rows in this order (empty: the database's).
    void applyOrder(std::vector<int> rows, int column, bool descending);

    QPointer<const ResultSet> m_query;
    bool m_attached = false;
    bool m_fetchFailed = false;
    int m_notifying = 0;
    int m_rows = 0;
    int m_columns = 0;
    int m_fetchBlock = 256;
    int m_sortColumn = -1;
    bool m_sortDescending = false;
    // Decimals each column shows, 0 for a number's own form.
    std::vector<int> m_scales;
    std::vector<QString> m_widestDecimal;
    // Grid row -> result row, and back; empty in the database's order.
    std::vector<int> m_order;
    std::vector<int> m_position;
};

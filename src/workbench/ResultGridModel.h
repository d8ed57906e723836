#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include <functional>

class ResultSet;

// The grid's view of a result. Reads the result's rows as they arrive: the
// first block shows at once; when the view scrolls to the end it asks for
// more (moreRowsWanted), and whoever runs the statement fetches them.
// Field names title the columns; cells are the value texts (NULL empty).
class ResultGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultGridModel(const ResultSet& result, QObject* parent = nullptr);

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

signals:
    // The view reached the last row: rows more are wanted.
    void moreRowsWanted(int rows);

private:
    void onOpened();
    void onClosed();
    void insertPending();

    QPointer<const ResultSet> m_query;
    bool m_attached = false;
    bool m_fetchFailed = false;
    int m_notifying = 0;
    int m_rows = 0;
    int m_columns = 0;
    int m_fetchBlock = 256;
};

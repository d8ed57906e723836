#pragma once

#include "engine/ColumnInfo.h"
#include "engine/ParameterValues.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class RowBlock;
class RowCache;

// The rows of one result received so far, and their texts: what the grid
// shows and an export starts from. Holds no statement and no thread; rows
// are appended by whoever fetches them (a Query, or the window as its
// fetch runner answers). Row numbers run over the whole result.
class ResultSet : public QObject {
    Q_OBJECT
public:
    explicit ResultSet(QObject* parent = nullptr);
    ~ResultSet() override;

    // Starts a result with these columns and no rows; emits opened().
    void open(const QList<ColumnInfo>& columns);
    // Forgets the result; emits closed() when one was open.
    void close() noexcept;
    bool isActive() const { return m_active; }

    void append(std::shared_ptr<const RowBlock> block);
    // Several blocks, told as one arrival.
    void append(const std::vector<std::shared_ptr<const RowBlock>>& blocks);
    // No more rows will come: the statement has none left.
    void setAllFetched() { m_allFetched = true; }
    bool allFetched() const { return m_active && m_allFetched; }
    // No more rows will be held, whatever the statement has left: the
    // grid's memory budget is spent (the rows after these may be read on,
    // by a count or an export, but are not kept).
    void setCapped() { m_capped = true; }
    bool capped() const { return m_active && m_capped; }
    // Every row these rows will ever hold is here: all of the result, or
    // those of a capped one.
    bool complete() const { return allFetched() || capped(); }

    int fieldCount() const { return int(m_columns.size()); }
    const QList<ColumnInfo>& columns() const { return m_columns; }
    int fetchedRowCount() const;
    qsizetype cacheBytes() const;
    // The held blocks, for a reader on another thread.
    std::vector<std::shared_ptr<const RowBlock>> heldBlocks() const;

    // Throw EngineError ("No current record", "Field index out of range")
    // for a row or column outside what is held.
    bool cellIsNull(int row, int column) const;
    QString cellText(int row, int column) const;
    // The block holding a cell and the row's place in it.
    const RowBlock& cell(int row, int column, int& rowInBlock) const;

    // The statement behind the rows, as the operator gave it, and the
    // values its parameters had.
    void setSql(const QString& sql) { m_sql = sql; }
    QString sql() const { return m_sql; }
    void setParameterValues(const ParameterValues& values) { m_parameterValues = values; }
    const ParameterValues& parameterValues() const { return m_parameterValues; }

    // Prefixes the range errors ("MainData: ...").
    void setErrorPrefix(const QString& prefix) { m_errorPrefix = prefix; }

signals:
    void opened();
    void closed();
    // Rows [first, last] arrived.
    void rowsFetched(int first, int last);

private:
    std::unique_ptr<RowCache> m_cache;
    QList<ColumnInfo> m_columns;
    QString m_errorPrefix;
    QString m_sql;
    ParameterValues m_parameterValues;
    bool m_active = false;
    bool m_allFetched = false;
    bool m_capped = false;
};

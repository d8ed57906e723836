#pragma once

#include "engine/ResultSet.h"
#include "workbench/QueryWindowState.h"
#include "workbench/ResultGridModel.h"

// One result of the query window: its rows, the grid's model of them and
// what it is doing (QueryWindowState). Each result tab holds one; the
// window shows one at a time.
class QueryResult {
public:
    explicit QueryResult(const QString& name);
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;

    ResultSet& rows() { return m_rows; }
    const ResultSet& rows() const { return m_rows; }
    ResultGridModel& model() { return m_model; }
    const ResultGridModel& model() const { return m_model; }
    QueryWindowState& state() { return m_state; }
    const QueryWindowState& state() const { return m_state; }
    // Rows read from the statement and not held (a count or an export past
    // the grid's budget), and whether a failed fetch lost some: either way
    // an export runs the statement again.
    qint64& rowsNotHeld() { return m_rowsNotHeld; }
    qint64 rowsNotHeld() const { return m_rowsNotHeld; }
    bool& rowsLost() { return m_rowsLost; }
    bool rowsLost() const { return m_rowsLost; }
    // The script statement it came from: its number and sheet comment's
    // name (0 and none for a single statement).
    int& statementNumber() { return m_statementNumber; }
    int statementNumber() const { return m_statementNumber; }
    QString& sheet() { return m_sheet; }
    const QString& sheet() const { return m_sheet; }

private:
    // The model goes before the rows it reads.
    ResultSet m_rows;
    ResultGridModel m_model;
    QueryWindowState m_state;
    qint64 m_rowsNotHeld = 0;
    bool m_rowsLost = false;
    int m_statementNumber = 0;
    QString m_sheet;
};

#pragma once

#include "engine/ResultSet.h"
#include "workbench/QueryWindowState.h"
#include "workbench/ResultGridModel.h"

// One result of the query window: its rows, the grid's model of them and
// what it is doing (QueryWindowState). The window shows one; each result
// tab will hold one of its own.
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

private:
    // The model goes before the rows it reads.
    ResultSet m_rows;
    ResultGridModel m_model;
    QueryWindowState m_state;
};

#pragma once

#include "workbench/QueryWindowState.h"

#include <QString>

class ResultSet;

// What the query window's tools (QueryWindowTools) may ask of the window:
// its commands and what they read, not its widgets or its state.
class QueryWindowCommands {
public:
    virtual ~QueryWindowCommands() = default;

    virtual bool allows(QueryWindowState::Command command) const = 0;
    virtual const ResultSet& result() const = 0;
    // The editor's whole text and its selection, lines joined by CR LF.
    virtual QString editorWholeText() const = 0;
    virtual QString editorSelectedText() const = 0;

    virtual void runStatement() = 0;
    virtual void saveSql() = 0;
    virtual void loadSql() = 0;
    virtual void copyCells(bool withHeaders) = 0;
    virtual void sortByColumn(int column) = 0;
};

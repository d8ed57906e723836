#pragma once

#include "workbench/QueryHistory.h"
#include "workbench/ui/QueryWindowUi.h"

#include <QObject>
#include <QString>

#include <exception>
#include <optional>

struct AppContext;
class FindBar;
class QAction;
class QMenu;
class QPoint;
class QueryWindowCommands;
class SqlHighlighter;
class QToolButton;

// What the query window offers beyond running statements: copying from the
// grid, the keys (Ctrl+Enter, Ctrl+S, Ctrl+O, Ctrl+F, Ctrl+H), SQL colours,
// NULL drawing and the query history. Lives as the window's child, given
// its widgets and its commands, not the window.
class QueryWindowTools : public QObject {
    Q_OBJECT
public:
    QueryWindowTools(const QueryWindowUi& ui, QueryWindowCommands& commands, AppContext& ctx);
    ~QueryWindowTools() override;

    // The window is going, its widgets still there: keeps the editor's
    // text for the history.
    void windowGoing();

    // A statement opened: keeps it in the history with its rows so far.
    void statementRan(const QString& statement);
    // A statement failed: keeps it in the history with its error and moves
    // the editor's cursor to the place a database names. Gives the error
    // to report: the same, or with the place added to its message.
    std::exception_ptr statementFailed(const QString& statement, const std::exception_ptr& error);

    // Copies the grid's selection (the window's command); the status bar
    // says how much.
    void copyCells(bool withHeaders);
    void showHistory();
    // A click on a column's title (the window's command).
    void sortByColumn(int column);

    FindBar* findBar() const { return m_ui.findBar; }
    SqlHighlighter* highlighter() const { return m_highlighter; }
    QToolButton* historyButton() const { return m_ui.historyButton; }
    QMenu* gridMenu() const { return m_gridMenu; }
    QueryHistory* history() { return m_history ? &*m_history : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addKeys();
    void buildGridMenu();
    void showEditorMenu(const QPoint& at);
    void record(const QueryHistory::Entry& entry);
    // The editor's text before the statement (CR LF lines), when the
    // statement is the selection; empty otherwise.
    QString textBefore(const QString& statement) const;

    const QueryWindowUi m_ui;
    QueryWindowCommands& m_commands;
    AppContext& m_ctx;
    std::optional<QueryHistory> m_history;
    SqlHighlighter* m_highlighter = nullptr;
    QMenu* m_gridMenu = nullptr;
    // The editor's text as the window went (windowGoing()): the window's
    // widgets are gone by the time this object goes, and the text is kept
    // then.
    QString m_editorText;
    bool m_editorChanged = false;
};

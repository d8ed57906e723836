#pragma once

#include "workbench/QueryHistory.h"

#include <QObject>
#include <QString>

#include <exception>
#include <optional>

struct AppContext;
class FindBar;
class QAction;
class QMenu;
class QPoint;
class QueryWindow;
class SqlHighlighter;
class QToolButton;

// What the query window offers beyond running statements: copying from the
// grid, the keys (Ctrl+Enter, Ctrl+S, Ctrl+O, Ctrl+F, Ctrl+H), SQL colours,
// NULL drawing, the query history and accessible names. Lives as the
// window's child and reaches it only through its public face.
class QueryWindowTools : public QObject {
    Q_OBJECT
public:
    QueryWindowTools(QueryWindow& window, AppContext& ctx);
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

    // Copies the grid's selection (QueryWindow::copyCells); the status bar
    // says how much.
    void copyCells(bool withHeaders);
    void showHistory();
    // A click on a column's title: sorts by it, the other way round on
    // the next click; fetches the rest of the rows first.
    void sortByColumn(int column);

    FindBar* findBar() const { return m_findBar; }
    SqlHighlighter* highlighter() const { return m_highlighter; }
    QToolButton* historyButton() const { return m_historyButton; }
    QMenu* gridMenu() const { return m_gridMenu; }
    QueryHistory* history() { return m_history ? &*m_history : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addKeys();
    void buildGridMenu();
    void addHistoryButton();
    void showEditorMenu(const QPoint& at);
    void record(const QueryHistory::Entry& entry);
    // The editor's text before the statement (CR LF lines), when the
    // statement is the selection; empty otherwise.
    QString textBefore(const QString& statement) const;

    QueryWindow& m_window;
    AppContext& m_ctx;
    std::optional<QueryHistory> m_history;
    SqlHighlighter* m_highlighter = nullptr;
    FindBar* m_findBar = nullptr;
    QMenu* m_gridMenu = nullptr;
    QToolButton* m_historyButton = nullptr;
    // The editor's text as the window went (windowGoing()): the window's
    // widgets are gone by the time this object goes, and the text is kept
    // then.
    QString m_editorText;
    bool m_editorChanged = false;
};

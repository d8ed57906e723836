#pragma once

#include "engine/ConnectionProfile.h"
#include "engine/DatabaseKind.h"
#include "engine/FetchRunner.h"
#include "engine/IdentifierRules.h"
#include "engine/ParameterValues.h"
#include "export/ExportSource.h"
#include "statement/ScriptSplitter.h"
#include "workbench/GridCopy.h"
#include "workbench/ObjectDescriptions.h"
#include "workbench/QueryWindowState.h"
#include "workbench/ui/QueryWindowCommands.h"
#include "workbench/ui/QueryWindowUi.h"
#include "workbench/ui/SqlEditor.h"

#include <QElapsedTimer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

struct AppContext;
class ExportSource;
class GridCopyJob;
class ParameterPrompt;
class QLabel;
class QPushButton;
class QTimer;
class QStatusBar;
class ResultSet;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QueryResult;
class QueryWindowTools;
class ResultGridModel;

// The query window: SQL editor, table tree, result grid. The main window
// wraps it in an MDI subwindow; closing it destroys it.
//
// The database work runs on the window's fetch runner; the window never
// waits for it. What may start when is decided by what the window is doing
// (activity()): one statement, count, export or large copy at a time, and
// a fetch for the grid only while nothing else runs.
class QueryWindow : public QWidget, public QueryWindowCommands {
    Q_OBJECT
public:
    using Activity = QueryWindowState::Activity;
    using Command = QueryWindowState::Command;

    explicit QueryWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~QueryWindow() override;

    // Which database the statements go to, as the settings said at start-up:
    // the window prepares their text on its own thread, never asking the
    // connection its worker uses.
    void setDatabaseKind(DatabaseKind kind) { m_databaseKind = kind; }
    DatabaseKind databaseKind() const { return m_databaseKind; }

    const ResultSet& result() const override;
    Activity activity() const;
    // Whether the result on show takes the command now (QueryWindowState).
    bool allows(Command command) const override;
    // Requests made to the connection's worker are not all answered yet
    // (the table list included).
    bool databaseBusy() const { return m_runner->busy(); }
    // The editor's whole text, lines joined by CR LF.
    QString editorWholeText() const override;
    // The selected text, lines joined by CR LF; empty without a selection.
    QString editorSelectedText() const override;
    // Runs an export of the result on show (see ExportSource); false while
    // anything else runs.
    bool startExport(ExportTask task);
    // The results of a script's run, when it gave more than one; a tab
    // without a result (a statement refused or failed) is left out.
    std::vector<RunResult> runResults() const;
    // Esc and "停止": stops the statement, fetch, export or copy that is
    // running.
    void cancelRunning();
    // Ctrl+C: copies the grid's selection. A small one at once; a large one
    // (GridClipboard::kSteppedCellLimit) in steps as the Copying activity,
    // its progress and 停止 in the status bar, after a grid fetch that is
    // running; refused during a statement, count or export.
    void copyCells(bool withHeaders) override;
    // Rows per block fetched from the database (default 1024).
    void setBlockRows(int rows);
    // What the grid may hold of a result (GridBudget, the default from the
    // machine's memory): past it the grid stops at the rows it has, says
    // so in the status bar (gridLimitLabel()), and a count or an export
    // reads on without holding the rest.
    void setGridByteBudget(qsizetype bytes) { m_gridBudget = bytes; }
    qsizetype gridByteBudget() const { return m_gridBudget; }
    // What an export dialog opened from here exports; gone with the window.
    ExportSource& exportSource() const { return *m_exportSource; }

    // The result label's text: the rows so far ("已取 N 列（未取完）" while
    // more may come), or that the statement failed, and the seconds.
    enum class Outcome { Rows, Failed };
    static QString resultText(Outcome outcome, qint64 rows, bool complete, qint64 ms);
    // "導出數據 — user@host,port/database", never the password.
    static QString titleFor(const ConnectionProfile& profile);

    ResultGridModel& gridModel() const { return *m_model; }

    // Command handlers, one per button (and the tree's double-click).
    void loadSql() override;      // Load SQL
    void saveSql() override;      // Save SQL
    void runStatement() override; // Execute (F5)
    // 執行全部 (Alt+X): every statement of the editor's text, one after
    // another, each into a result tab of its own; a refused or failed one
    // stops the script there.
    void runScript();
    void requestExport();   // Export
    void showRecordCount(); // Record count
    void closeWindow();     // Close
    void runSelectedTable();
    // A click on a column's title: sorts by it, the other way round on
    // the next click; fetches the rest of the rows first.
    void sortByColumn(int column) override;

    // Widgets, for tests.
    QToolButton* loadSqlButton() const { return m_ui.loadSqlButton; }
    QToolButton* saveSqlButton() const { return m_ui.saveSqlButton; }
    QToolButton* executeButton() const { return m_ui.executeButton; }
    QToolButton* runScriptButton() const { return m_ui.runScriptButton; }
    // The result tabs: how many, and the one on show's result.
    int resultCount() const { return int(m_results.size()); }
    // The label in place of the grid on a failed statement's tab; null on
    // a tab with rows.
    QLabel* resultError(int tab) const;
    QToolButton* exportButton() const { return m_ui.exportButton; }
    QToolButton* recordCountButton() const { return m_ui.recordCountButton; }
    QToolButton* printButton() const { return m_ui.printButton; }
    QToolButton* closeButton() const { return m_ui.closeButton; }
    QTabWidget* treePages() const;
    QTreeWidget* tableTree() const;
    QLabel* captionLabel() const { return m_ui.captionLabel; }
    SqlEditor* editor() const { return m_ui.editor; }
    QTabWidget* resultPages() const { return m_ui.resultPages; }
    QTableView* grid() const { return m_ui.grid; }
    QStatusBar* statusBar() const { return m_ui.statusBar; }
    QLabel* busyLabel() const { return m_ui.busyLabel; }
    // How many rows the last run or fetch brought and how long it took.
    QLabel* resultLabel() const { return m_ui.resultLabel; }
    QLabel* gridLimitLabel() const { return m_ui.gridLimitLabel; }
    QPushButton* stopButton() const { return m_ui.stopButton; }
    QueryWindowTools* tools() const { return m_tools; }

signals:
    // Export pressed with rows to export: whoever hosts the window opens
    // an export dialog on exportSource().
    void exportRequested();
    // activity() changed.
    void activityChanged(QueryWindow::Activity activity);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // How long a passing status message stays.
    static constexpr int StatusMs = 5000;

    QueryWindowUi m_ui;
    QTimer* m_busyTimer = nullptr;
    QueryWindowTools* m_tools = nullptr;
    ParameterPrompt* m_parameters = nullptr;
    void buildLayout();
    void buildBusyIndicator();
    void loadDescriptions();
    void onFirstShow();
    void buildTableTree();
    void showRow(int row);
    void sizeColumns();
    void widenForDecimals();
    void describeGrid();
    int cellMargins() const;
    void setActivity(Activity activity);
    // Back to idle after an answer; returns what ended, or Idle when a
    // table waiting for the fetch to stop took over.
    Activity endActivity();
    void showRecordCountMessage();
    void updateCommands();
    // Stops the work the window does itself (a copy, a sort): nothing to
    // wait for.
    void stopLocalWork();
    // The fetch runner's answers; answers to requests nobody waits for any
    // more are dropped by their tokens.
    void onOpened(FetchRunner::Token token, const QList<ColumnInfo>& columns);
    void onRowsArrived(FetchRunner::Token token, const std::shared_ptr<const RowBlock>& block);
    void onProgressed(FetchRunner::Token token, qint64 value, qint64 maximum);
    void onFinished(FetchRunner::Token token, bool atEnd);
    void onFailed(FetchRunner::Token token, const std::exception_ptr& error);
    // Reports an engine error named after the result ("MainData: ...").
    void reportEngineError(const std::exception_ptr& error);
    // The error's message as its box gives it.
    QString errorText(const std::exception_ptr& error) const;
    void fetchForGrid(int rows);
    void showArrivedRows();
    void onRowsCounted(FetchRunner::Token token, qint64 rows);
    // The grid's memory budget (setGridByteBudget): what the rows held and
    // waiting to be shown cost, what a fetch may add, and the end of it.
    qsizetype heldCost() const;
    FetchRunner::Budget gridFetchBudget(bool countPast) const;
    void capGrid();
    void showGridLimit();
    // An allocation failed while rows came for the grid: the grid keeps
    // what it holds and stops there.
    void gridOutOfMemory();
    void reportOutOfMemory();
    // A new result (or none): nothing held, nothing past the grid.
    void resetGridLimit();
    // Runs "SELECT * FROM" the table, once any fetch for the grid stopped.
    void runTable(const QString& name);
    void onBusyChanged(bool busy);
    void showElapsed();
    // After rows came or the request ended; a message left from before goes
    // when clearMessage.
    void showResultText(Outcome outcome, bool clearMessage);
    // Ctrl+End and the scroll thumb at the bottom: the rest of the result.
    using GoToEnd = QueryWindowState::GoToEnd::Target;
    void fetchToEnd(GoToEnd target);
    void continueToEnd();
    void startCopy(std::unique_ptr<GridCopy::Builder> copy);
    // What waited for the activity that ended (a copy, a sort, Ctrl+End).
    void resumeContinuation();
    // Sorts on a pool thread as the Sorting activity; showSorted() takes
    // its answer, stopSort() drops it and keeps the order on show.
    void sortRows(const QueryWindowState::SortRows& sort);
    void onSorted(quint64 id, const QueryWindowState::SortRows& sort, std::optional<std::vector<int>> rows);
    void showSorted(const QueryWindowState::SortRows& sort, std::optional<std::vector<int>> rows);
    void stopSort();
    // The script's statements left to run (ScriptSplitter), and the
    // values of their parameters.
    struct Script {
        QList<ScriptSplitter::Statement> statements;
        qsizetype next = 0;
        ParameterValues values;
    };
    // Starts the script's next statement in a tab of its own.
    void runScriptStatement();
    // The statement ran: the next one, or the script ends.
    void continueScript();
    // Refused or failed: its tab shows why, the status bar names it.
    void scriptStopped(const QString& why);
    // A new result tab (the first is the window's own "資 料"), shown.
    QueryResult& addResultTab(const QString& sheet);
    // The tabs runResults() names.
    std::vector<const QueryResult*> runTabs() const;
    // ExportTask::writeRun over runTabs().
    bool startRunExport(ExportTask task);
    // Back to the first tab alone, as a single statement runs.
    void closeScriptTabs();
    void showResultTab(int index);
    void connectModel(ResultGridModel& model);
    QueryWindowState& state();
    const QueryWindowState& state() const;
    void showCopyProgress(int rowsDone, int rowCount);
    void stopCopy();
    void endCopy();
    AppContext& m_ctx;
    ExportSource* m_exportSource = nullptr;
    FetchRunner* m_runner = nullptr;
    // A result a tab, in the tabs' order; the one on show, its rows and
    // model.
    std::vector<std::unique_ptr<QueryResult>> m_results;
    QueryResult* m_current = nullptr;
    ResultSet* m_result = nullptr;
    ResultGridModel* m_model = nullptr;
    ObjectDescriptions m_descriptions;
    bool m_shown = false;
    // The request whose answer the activity waits for, and the one that
    // began the result on show (its rows and every later fetch's count).
    FetchRunner::Token m_waitingFor = 0;
    FetchRunner::Token m_resultBegan = 0;
    int m_blockRows = 1024;
    std::optional<Script> m_script;
    // The result whose statement the connection's cursor belongs to.
    const QueryResult* m_cursorOwner = nullptr;
    ExportTask m_export;
    std::shared_ptr<int> m_exportEndRow; // where the export's walk ended
    int m_exportKeptRow = -1;            // the current row as the export began
    GridCopyJob* m_copyJob = nullptr;
    // The sorts' own thread, made on the first; the sort whose answer is
    // awaited (an answer of another is dropped) and its request there.
    FetchRunner* m_sortRunner = nullptr;
    quint64 m_sortId = 0;
    FetchRunner::Token m_sortToken = 0;
    FetchRunner::Token m_listing = 0; // the table list's request
    IdentifierRules m_identifierRules;
    DatabaseKind m_databaseKind = DatabaseKind::SqlServer;
    std::vector<std::shared_ptr<const RowBlock>> m_arrived;
    qsizetype m_arrivedCost = 0; // of m_arrived, as heldCost() counts it
    qsizetype m_gridBudget = 0;
    bool m_outOfMemory = false; // to be reported once the activity ends
    QElapsedTimer m_busyClock;
    QElapsedTimer m_requestClock; // the run, fetch or count on show
};

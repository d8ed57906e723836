#pragma once

#include "workbench/ObjectDescriptions.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

struct AppContext;
class ExportSource;
class Query;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QueryWorker;
class QueryWindowTools;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class ResultGridModel;

// The query window: SQL editor, table tree, result grid. The main window
// wraps it in an MDI subwindow; closing it destroys it.
class QueryWindow : public QWidget {
    Q_OBJECT
public:
    explicit QueryWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~QueryWindow() override;

    Query& result();
    // The editor's whole text, lines joined by CR LF.
    QString editorWholeText() const;
    // The selected text, lines joined by CR LF; empty without a selection.
    QString editorSelectedText() const;
    // While a worksheet export runs: nothing may replace or close the result.
    void setExportRunning(bool running);
    bool exportRunning() const { return m_exportRunning; }
    // Execute or the record count is waiting for the database.
    bool commandRunning() const { return m_commandRunning; }
    // Esc and "停止": stops the statement or fetch that is running.
    void cancelRunning();
    // What an export dialog opened from here exports; gone with the window.
    ExportSource& exportSource() const { return *m_exportSource; }

    const ObjectDescriptions& objectDescriptions() const { return m_descriptions; }
    ResultGridModel& gridModel() const { return *m_model; }

    // Command handlers, one per button (and the tree's double-click).
    void loadSql();         // Load SQL
    void saveSql();         // Save SQL
    void runStatement();    // Execute (F5)
    void requestExport();   // Export
    void showRecordCount(); // Record count
    void closeWindow();     // Close
    void runSelectedTable();

    // Widgets, for tests.
    QToolButton* loadSqlButton() const { return m_loadSqlButton; }
    QToolButton* saveSqlButton() const { return m_saveSqlButton; }
    QToolButton* executeButton() const { return m_executeButton; }
    QToolButton* exportButton() const { return m_exportButton; }
    QToolButton* recordCountButton() const { return m_recordCountButton; }
    QToolButton* printButton() const { return m_printButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QTabWidget* treePages() const { return m_treePages; }
    QTreeWidget* tableTree() const { return m_tableTree; }
    QLabel* captionLabel() const { return m_captionLabel; }
    QPlainTextEdit* editor() const { return m_editor; }
    QTabWidget* resultPages() const { return m_resultPages; }
    QTableView* grid() const { return m_grid; }
    QStatusBar* statusBar() const { return m_statusBar; }
    QLabel* busyLabel() const { return m_busyLabel; }
    QPushButton* stopButton() const { return m_stopButton; }
    QueryWindowTools* tools() const { return m_tools; }

signals:
    // Export pressed with rows to export: whoever hosts the window opens
    // an export dialog on exportSource().
    void exportRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QToolButton* m_loadSqlButton = nullptr;
    QToolButton* m_saveSqlButton = nullptr;
    QToolButton* m_executeButton = nullptr;
    QToolButton* m_exportButton = nullptr;
    QToolButton* m_recordCountButton = nullptr;
    QToolButton* m_printButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QTabWidget* m_treePages = nullptr;
    QTreeWidget* m_tableTree = nullptr;
    QLabel* m_captionLabel = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QTabWidget* m_resultPages = nullptr;
    QTableView* m_grid = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_busyLabel = nullptr;
    QPushButton* m_stopButton = nullptr;
    QTimer* m_busyTimer = nullptr;
    QueryWindowTools* m_tools = nullptr;
    void buildLayout();
    void buildBusyIndicator();
    void loadDescriptions();
    void onFirstShow();
    void buildTableTree();
    void followCursor(int row);
    void sizeColumns();
    // Runs a command that waits for the database, with the commands locked;
    // reports its error, a cancel only when cancelShown.
    bool runCommand(const std::function<void()>& command, bool cancelShown);
    void updateCommands();
    void onBusyChanged(bool busy);
    void showElapsed();
    // Ctrl+End and the scroll thumb at the bottom: the rest of the result.
    enum class GoToEnd { None, LastRow, Bottom };
    void fetchToEnd(GoToEnd target);
    void continueToEnd();
    AppContext& m_ctx;
    ExportSource* m_exportSource = nullptr;
    QueryWorker* m_worker = nullptr;
    Query* m_result = nullptr;
    ResultGridModel* m_model = nullptr;
    ObjectDescriptions m_descriptions;
    bool m_shown = false;
    bool m_exportRunning = false;
    bool m_commandRunning = false;
    GoToEnd m_goToEnd = GoToEnd::None;
    QElapsedTimer m_busyClock;
    int m_cursorRow = -1;
    bool m_cursorUpdatePending = false;
};

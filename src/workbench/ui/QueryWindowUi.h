#pragma once

class FindBar;
class QAbstractItemModel;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QWidget;
class SqlEditor;
class TableTreePanel;

// The query window's widgets, as a designer would lay them out: made in
// one place (buildQueryWindowUi) and wired by whoever uses them.
struct QueryWindowUi {
    QWidget* window = nullptr;
    // The tool bar, left to right.
    QToolButton* loadSqlButton = nullptr;
    QToolButton* saveSqlButton = nullptr;
    QToolButton* executeButton = nullptr;
    QToolButton* runScriptButton = nullptr;
    QToolButton* exportButton = nullptr;
    QToolButton* recordCountButton = nullptr;
    QToolButton* printButton = nullptr; // shown, without a command, as it has always been
    QToolButton* closeButton = nullptr;
    QToolButton* historyButton = nullptr;
    TableTreePanel* tables = nullptr;
    QLabel* captionLabel = nullptr;
    SqlEditor* editor = nullptr;
    QTabWidget* resultPages = nullptr;
    QTableView* grid = nullptr;
    FindBar* findBar = nullptr;
    QStatusBar* statusBar = nullptr;
    // In the status bar: the last run's rows and time, the running time,
    // 停止, and the grid's limit.
    QLabel* resultLabel = nullptr;
    QLabel* busyLabel = nullptr;
    QPushButton* stopButton = nullptr;
    QLabel* gridLimitLabel = nullptr;
};

// A result tab's page, empty: the grid moves into the page on show.
QWidget* newResultPage();

// Lays the widgets out on window, the grid showing model.
QueryWindowUi buildQueryWindowUi(QWidget& window, QAbstractItemModel& model);

#pragma once

#include "workbench/ObjectDescriptions.h"

#include <QPointer>
#include <QWidget>

struct AppContext;
class Query;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class ResultGridModel;

// The query window: SQL editor, table tree, result grid. The main window
// wraps it in an MDI subwindow; closing it destroys it.
class TFrm_DataSearch : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_DataSearch(AppContext& ctx, QWidget* parent = nullptr);
    ~TFrm_DataSearch() override;

    Query& mainData();
    // The editor's whole text, lines joined by CR LF.
    QString editorWholeText() const;
    // The selected text, lines joined by CR LF; empty without a selection.
    QString editorSelectedText() const;
    // While a worksheet export runs: nothing may replace or close the result.
    void setExportRunning(bool running);
    bool exportRunning() const { return m_exportRunning; }

    const ObjectDescriptions& objectDescriptions() const { return m_descriptions; }
    ResultGridModel& gridModel() const { return *m_model; }

    // Command handlers, one per button (and the tree's double-click).
    void SpeedButton2Click();    // Load SQL
    void SpeedButton7Click();    // Save SQL
    void SpeedButton4Click();    // Execute (F5)
    void SpeedButton5Click();    // Export
    void SpeedButtonREC2Click(); // Record count
    void SpeedButton6Click();    // Close
    void TreeView1DblClick();

    // The window's components, under their designer names.
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton7 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButtonREC2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QTableView* wwDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void FormCreate();
    void FormShow();
    void BuildTableTree();
    void followCursor(int row);

    AppContext& m_ctx;
    Query* MainData = nullptr;
    ResultGridModel* m_model = nullptr;
    ObjectDescriptions m_descriptions;
    bool m_shown = false;
    bool m_exportRunning = false;
    int m_cursorRow = -1;
    bool m_cursorUpdatePending = false;
};

// The one query window, or none.
inline QPointer<TFrm_DataSearch> ActiveQueryWindow;

#pragma once

#include "engine/DatabaseKind.h"
#include "workbench/ui/ExportCoordinator.h"

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>

struct AppContext;
class ExportSource;
class QueryWindow;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

// The main frame: menu tool bar, edit tool bar, the MDI client area and the
// status bar with the current hint.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The close confirmation and the help text.
    static const QString closePrompt;
    static const QString helpText;

    void openQueryWindow(); // 導出數據
    void openExportDialog(ExportSource& source);
    void showHelp();        // 主題
    void showAbout();       // 關于...
    void exitApplication(); // 退出

    // The long form of a hint: what follows its first "|", or all of it.
    static QString longHint(const QString& hint);
    // The hint of w, or of its nearest parent that has one; "" for none.
    // A widget's hint is its status tip, else its tool tip; a tool button
    // bound to an action uses the action's status tip only (Qt invents a
    // tool tip from the caption, the hint is not that).
    static QString hintOf(const QWidget* w);
    // What panel 1 shows with the pointer over w (nullptr: outside).
    static QString hintPanelText(const QWidget* w);
    void showApplicationHint(const QString& hint);
    bool hintHandlerInstalled() const { return m_hintInstalled; }

    // The settings' database, for the query window (see QueryWindow).
    void setDatabaseKind(DatabaseKind kind) { m_databaseKind = kind; }

    // The start-up failed and the application is ending: no confirmation.
    void setApplicationTerminated(bool terminated) { m_terminated = terminated; }

    // Recomputes which edit actions are available for the focused control.
    void updateActions();

    QString panelText(int index) const;
    QMdiArea* mdiArea() const { return m_mdi; }
    // The one query window, or null.
    QueryWindow* queryWindow() const;
    ExportCoordinator& exports() { return m_exports; }

    // Widgets, for tests.
    QToolBar* menuToolBar() const { return m_menuToolBar; }
    QToolButton* maintenanceButton() const { return m_maintenanceButton; }
    QToolButton* helpButton() const { return m_helpButton; }
    QToolBar* editToolBar() const { return m_editToolBar; }
    QToolButton* exitButton() const { return m_exitButton; }
    QMenu* maintenanceMenu() const { return m_maintenanceMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QAction* exportDataAction() const { return m_exportDataAction; }
    QAction* languageAction() const { return m_languageAction; }
    QAction* helpTopicsAction() const { return m_helpTopicsAction; }
    QAction* aboutAction() const { return m_aboutAction; }
    QAction* copyAction() const { return m_copyAction; }
    QAction* cutAction() const { return m_cutAction; }
    QAction* deleteAction() const { return m_deleteAction; }
    QAction* pasteAction() const { return m_pasteAction; }
    QAction* selectAllAction() const { return m_selectAllAction; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* closeWindowAction() const { return m_closeWindowAction; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QToolBar* m_menuToolBar = nullptr;
    QToolButton* m_maintenanceButton = nullptr;
    QToolButton* m_helpButton = nullptr;
    QToolBar* m_editToolBar = nullptr;
    QToolButton* m_exitButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QMenu* m_maintenanceMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_exportDataAction = nullptr;
    QAction* m_languageAction = nullptr;
    QAction* m_helpTopicsAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_cutAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_pasteAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_closeWindowAction = nullptr;
    void buildMenus();
    void buildToolBars();
    void buildEditActions();
    void buildEditToolBar();
    void buildStatusBar();
    void installHintHandler();
    void removeHintHandler();
    void watchFocus(QWidget* now);
    void runEditAction(QAction* action);

    AppContext& m_ctx;
    QMdiArea* m_mdi = nullptr;
    QLabel* m_panels[6] = {};
    QPointer<QueryWindow> m_queryWindow;
    ExportCoordinator m_exports;
    QPointer<QWidget> m_watched;
    QList<QMetaObject::Connection> m_watchConnections;
    QList<QMetaObject::Connection> m_appConnections;
    bool m_hintInstalled = false;
    bool m_terminated = false;
    DatabaseKind m_databaseKind = DatabaseKind::SqlServer;
};

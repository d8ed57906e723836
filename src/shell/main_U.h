#pragma once

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>

struct AppContext;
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
class TMain_Frm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMain_Frm(AppContext& ctx, QWidget* parent = nullptr);
    ~TMain_Frm() override;

    // The close confirmation and the help text.
    static const QString ClosePrompt;
    static const QString HelpText;

    void N27Click();   // 導出數據
    void N17Click();   // 主題
    void N54Click();   // 關于...
    void sbExitClick(); // 退出

    // The long form of a hint: what follows its first "|", or all of it.
    static QString longHint(const QString& hint);
    // The hint of w, or of its nearest parent that has one; "" for none.
    // A widget's hint is its status tip, else its tool tip; a tool button
    // bound to an action uses the action's status tip only (Qt invents a
    // tool tip from the caption, the hint is not that).
    static QString hintOf(const QWidget* w);
    // What panel 1 shows with the pointer over w (nullptr: outside).
    static QString hintPanelText(const QWidget* w);
    void ShowApplicationHint(const QString& hint);
    bool hintHandlerInstalled() const { return m_hintInstalled; }

    // The start-up failed and the application is ending: no confirmation.
    void setApplicationTerminated(bool terminated) { m_terminated = terminated; }

    // Recomputes which edit actions are available for the focused control.
    void updateActions();

    QString panelText(int index) const;
    QMdiArea* mdiArea() const { return m_mdi; }

    // Components, under their designer names.
    QToolBar* ToolBar2 = nullptr;
    QToolButton* ToolButton15 = nullptr;
    QToolButton* ToolButton16 = nullptr;
    QToolBar* ToolBar3 = nullptr;
    QToolButton* ToolButton9 = nullptr;
    QStatusBar* MainSBar = nullptr;
    QMenu* mmMaitance = nullptr;
    QMenu* mmHelp = nullptr;
    QAction* N27 = nullptr;
    QAction* Lang = nullptr;
    QAction* N17 = nullptr;
    QAction* N54 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditDelete1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* EditSelectAll1 = nullptr;
    QAction* EditUndo1 = nullptr;
    QAction* WindowClose1 = nullptr;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void buildToolBars();
    void buildStatusBar();
    void installHintHandler();
    void removeHintHandler();
    void watchFocus(QWidget* now);
    void runEditAction(QAction* action);

    AppContext& m_ctx;
    QMdiArea* m_mdi = nullptr;
    QLabel* m_panels[6] = {};
    QPointer<QMdiSubWindow> m_querySub;
    QPointer<QWidget> m_watched;
    QList<QMetaObject::Connection> m_watchConnections;
    QList<QMetaObject::Connection> m_appConnections;
    bool m_hintInstalled = false;
    bool m_terminated = false;
};

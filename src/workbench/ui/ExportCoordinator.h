#pragma once

#include <QPointer>

#include <functional>

class ProgressWindow;
class QWidget;

// What every export dialog of the program shares: one export at a time, and
// the one progress window that shows it. A failed export leaves that window
// showing where it stopped; the next export takes it over and, when that
// succeeds, closes it. The main window owns this and hands it to its dialogs.
class ExportCoordinator {
public:
    // The progress window is centred over centreOver.
    explicit ExportCoordinator(QWidget* centreOver = nullptr);
    ~ExportCoordinator();
    ExportCoordinator(const ExportCoordinator&) = delete;
    ExportCoordinator& operator=(const ExportCoordinator&) = delete;

    bool exportRunning() const { return m_running; }
    void setExportRunning(bool running) { m_running = running; }
    // What the progress window's "停止" does for the export that runs.
    void setStopHandler(std::function<void()> stop) { m_stop = std::move(stop); }

    // The progress window, created when there is none; shown and raised.
    ProgressWindow& showProgressWindow();
    void closeProgressWindow();
    // Null while there is none.
    ProgressWindow* progressWindow() const;

private:
    QPointer<QWidget> m_centreOver;
    QPointer<ProgressWindow> m_progressWindow;
    bool m_running = false;
    std::function<void()> m_stop;
};

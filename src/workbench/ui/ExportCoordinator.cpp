/*
 * Creates the shared progress window on demand, passes its stop request to the export that runs,
 * and destroys it on request or with the coordinator.
 */
#include "workbench/ui/ExportCoordinator.h"

#include "workbench/ui/ProgressWindow.h"

ExportCoordinator::ExportCoordinator(QWidget* centreOver) : m_centreOver(centreOver) {}

ExportCoordinator::~ExportCoordinator()
{
    // The stop connection captures this, so the window must not outlive the coordinator.
    closeProgressWindow();
}

ProgressWindow& ExportCoordinator::showProgressWindow()
{
    // A top-level window of its own: it outlives the dialog that started it.
    if (!m_progressWindow) {
        m_progressWindow = new ProgressWindow(m_centreOver);
        QObject::connect(m_progressWindow, &ProgressWindow::stopRequested, [this] {
            if (m_running && m_stop)
                m_stop();
        });
    }
    m_progressWindow->show();
    m_progressWindow->raise();
    return *m_progressWindow;
}

ProgressWindow* ExportCoordinator::progressWindow() const
{
    return m_progressWindow;
}

void ExportCoordinator::closeProgressWindow()
{
    // This clears the QPointer too: a second call deletes null, and the next show builds a new
    // window.
    delete m_progressWindow.data();
}

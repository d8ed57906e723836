#include "export/ui/ProgressWindow.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("系統處理中"));
    setFixedSize(283, 77);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(0, 21, 273, 17);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);

    m_cancelButton = new QPushButton(QStringLiteral("取 消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(102, 48, 57, 25);
    m_cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(m_cancelButton, &QPushButton::clicked, this, &ProgressWindow::hideWindow);
}

void ProgressWindow::hideWindow()
{
    hide();
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    // Centred over the main window the first time, then left where it is.
    if (!m_placed) {
        m_placed = true;
        // The program's frame, found by name so that this window needs no
        // link to the shell; without one, the parent or active window.
        QWidget* over = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("MainWindow") && w->isVisible())
                over = w;
        if (!over)
            over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        const QRect area = over && over != this ? over->frameGeometry()
                                                : (screen() ? screen()->availableGeometry() : QRect());
        if (area.isValid())
            move(area.center() - rect().center());
    }
    QDialog::showEvent(event);
}

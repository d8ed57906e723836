/*
 * A small fixed-size window with a progress bar, a line of row counts and two buttons.
 * showProgress() sets the bar and the line together from the same two numbers. One button hides
 * the window here; the other only emits stopRequested(), and whoever listens does the stopping.
 * The first showEvent() chooses the position.
 */
#include "workbench/ui/ProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

ProgressWindow::ProgressWindow(QWidget* centreOver, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
    , m_centreOver(centreOver)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("系統處理中"));
    // There is no layout: the widgets below have fixed places, so a change of this size means
    // moving them too.
    setFixedSize(283, 77);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(0, 21, 273, 17);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);

    m_rowsLabel = new QLabel(this);
    m_rowsLabel->setObjectName(QStringLiteral("rowsLabel"));
    m_rowsLabel->setGeometry(4, 2, 269, 17);

    m_cancelButton = new QPushButton(QStringLiteral("取 消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(102, 48, 57, 25);
    m_cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(m_cancelButton, &QPushButton::clicked, this, &ProgressWindow::hideWindow);

    m_stopButton = new QPushButton(QStringLiteral("停止"), this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_stopButton->setGeometry(165, 48, 57, 25);
    m_stopButton->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    connect(m_stopButton, &QPushButton::clicked, this, &ProgressWindow::stopRequested);
}

void ProgressWindow::hideWindow()
{
    hide();
}

void ProgressWindow::showProgress(qint64 value, qint64 maximum)
{
    // An unknown count keeps the busy bar; the rows written still show.
    m_progressBar->setRange(0, int(maximum));
    m_progressBar->setValue(int(value));
    // The counts are grouped the English way whatever the system's locale.
    const QLocale english(QLocale::English);
    // 1234 of 5000 shows 1,234 / 5,000 and 24%, the fraction dropped. More rows than the maximum
    // hold at 100%. Without a maximum there is no percentage, nor a division by zero.
    if (maximum > 0)
        m_rowsLabel->setText(QStringLiteral("已寫 %1 / %2 列（%3%）")
                                 .arg(english.toString(value), english.toString(maximum))
                                 .arg(qMin<qint64>(100, value * 100 / maximum)));
    else
        m_rowsLabel->setText(QStringLiteral("已寫 %1 列").arg(english.toString(value)));
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    // Placed the first time, then left where the operator puts it; without
    // a visible window to centre over, the parent or the active window.
    if (!m_placed) {
        // Set before a place is found: if there is none, later shows do not try again.
        m_placed = true;
        QWidget* over = m_centreOver && m_centreOver->isVisible() ? m_centreOver->window() : nullptr;
        if (!over)
            over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        // The active window may be this one, which cannot be centred over itself; the screen's
        // free area serves then.
        const QRect area
            = over && over != this ? over->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
        // Centre on centre: this window's own is (141, 38), so over an area centred at (800, 450)
        // its corner goes to (659, 412).
        if (area.isValid())
            move(area.center() - rect().center());
    }
    QDialog::showEvent(event);
}

/*
 * Moves a progress bar that starts over when full, and lets long work process pending events at
 * intervals.
 */
#include "export/ui/ProgressBarSink.h"

#include <QCoreApplication>
#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar* bar) : m_bar(bar)
{
    m_sinceIdle.start();
}

void ProgressBarSink::setRange(int minimum, int maximum)
{
    if (!m_bar)
        return;
    // QProgressBar moves the value into the new range; keep it where it was.
    const int value = m_bar->value();
    m_bar->setRange(minimum, maximum);
    if (value >= minimum && value <= maximum)
        m_bar->setValue(value);
}

void ProgressBarSink::step()
{
    if (!m_bar || m_bar->maximum() <= m_bar->minimum())
        return;
    // A bar that was reset lies below its minimum: in 0 to 100, -1 counts as 0 and becomes 1,
    // while 100 wraps to 0.
    const int value = m_bar->value() < m_bar->minimum() ? m_bar->minimum() : m_bar->value();
    m_bar->setValue(value >= m_bar->maximum() ? m_bar->minimum() : value + 1);
}

void ProgressBarSink::idle(bool allowInput)
{
    if (m_sinceIdle.elapsed() < s_idleIntervalMs)
        return;
    // Restarted before events run, so an idle() call from a handler returns early.
    m_sinceIdle.restart();
    if (allowInput)
        QCoreApplication::processEvents();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

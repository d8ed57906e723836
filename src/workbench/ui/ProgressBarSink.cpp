/*
 * Counts steps in m_value and moves the real bar only in show(), which idle(), setRange() and the
 * destructor call. m_shown tells whether the bar already has the counted position.
 */
#include "workbench/ui/ProgressBarSink.h"

#include <QCoreApplication>
#include <QProgressBar>

ProgressBarSink::ProgressBarSink(QProgressBar* bar) : m_bar(bar)
{
    if (m_bar) {
        m_minimum = m_bar->minimum();
        m_maximum = m_bar->maximum();
        m_value = m_bar->value();
    }
    m_sinceIdle.start();
}

ProgressBarSink::~ProgressBarSink()
{
    show();
}

void ProgressBarSink::setRange(int minimum, int maximum)
{
    if (!m_bar)
        return;
    // The value is read from the bar next, so steps still pending must reach it first.
    show();
    // QProgressBar moves the value into the new range; keep it where it was.
    const int value = m_bar->value();
    m_bar->setRange(minimum, maximum);
    if (value >= minimum && value <= maximum)
        m_bar->setValue(value);
    m_minimum = m_bar->minimum();
    m_maximum = m_bar->maximum();
    m_value = m_bar->value();
}

void ProgressBarSink::step()
{
    if (!m_bar || m_maximum <= m_minimum)
        return;
    // A value outside a new range resets the bar to one below the minimum. With range 0 to 3 that
    // is -1: the next step gives 1, then 2, 3 and 0 again.
    const int value = m_value < m_minimum ? m_minimum : m_value;
    m_value = value >= m_maximum ? m_minimum : value + 1;
    m_shown = false;
}

void ProgressBarSink::show()
{
    if (m_bar && !m_shown)
        m_bar->setValue(m_value);
    m_shown = true;
}

void ProgressBarSink::idle(bool allowInput)
{
    if (m_sinceIdle.elapsed() < s_idleIntervalMs)
        return;
    // Restarted before events run, so an idle() called from one of them finds the interval just
    // begun.
    m_sinceIdle.restart();
    show();
    if (allowInput)
        QCoreApplication::processEvents();
    else
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

#pragma once

#include "common/ProgressSink.h"

#include <QElapsedTimer>
#include <QPointer>

class QProgressBar;

// Progress on a progress bar, stepping as the operator expects: past the maximum it
// starts again from the minimum. Between rows it lets the event loop run at
// most every 20 ms, so the per-row cost stays a clock read; the bar takes
// its position then too (a QProgressBar repaints and tells accessibility on
// every new value), and when the sink goes.
class ProgressBarSink final : public ProgressSink {
public:
    explicit ProgressBarSink(QProgressBar* bar);
    ~ProgressBarSink() override;
    ProgressBarSink(const ProgressBarSink&) = delete;
    ProgressBarSink& operator=(const ProgressBarSink&) = delete;

    void setRange(int minimum, int maximum) override;
    void step() override;
    void idle(bool allowInput) override;

    // 20 ms by default; 0 lets every idle() run the loop (tests).
    static void setIdleInterval(qint64 ms) { s_idleIntervalMs = ms; }

private:
    // Puts the position counted so far on the bar.
    void show();

    QPointer<QProgressBar> m_bar;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_value = 0;
    bool m_shown = true;
    QElapsedTimer m_sinceIdle;
    inline static qint64 s_idleIntervalMs = 20;
};

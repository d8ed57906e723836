#pragma once

#include "common/ProgressSink.h"

#include <QElapsedTimer>

// Progress on stderr, only when stderr is a terminal: one line redrawn at
// most five times a second.
class ConsoleProgress final : public ProgressSink {
public:
    ConsoleProgress();
    ~ConsoleProgress() override;

    void setRange(int minimum, int maximum) override;
    void step() override;
    void idle(bool allowInput) override;

private:
    void draw();

    bool m_enabled = false;
    bool m_drawn = false;
    int m_minimum = 0;
    int m_maximum = 0;
    qint64 m_rows = 0;
    QElapsedTimer m_sinceDraw;
};

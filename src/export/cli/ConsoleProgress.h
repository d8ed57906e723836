#pragma once

#include "common/ProgressSink.h"

#include <QElapsedTimer>

class ExportWatch;

// Progress on stderr, only when stderr is a terminal: one line redrawn at
// most five times a second. Each row tells the watch that the database
// answers, and ends the export once it was asked to stop.
class ConsoleProgress final : public ProgressSink {
public:
    explicit ConsoleProgress(ExportWatch& watch);
    ~ConsoleProgress() override;

    void setRange(int minimum, int maximum) override;
    void step() override;
    // The row loop's report: rows written so far.
    void rowsWritten(qint64 rows);

private:
    // A row went out: the database answers; a stop ends the export here.
    void tick();
    void draw();

    ExportWatch& m_watch;
    bool m_enabled = false;
    bool m_drawn = false;
    int m_minimum = 0;
    int m_maximum = 0;
    qint64 m_rows = 0;
    QElapsedTimer m_sinceDraw;
};

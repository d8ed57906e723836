#pragma once

#include "common/ProgressSink.h"
#include "engine/FetchRunner.h"

#include <QElapsedTimer>

// Progress of a job on a fetch runner's worker, counted there and announced
// to the runner's owner at most every 20 ms (and once at the end), so a row
// costs a clock read. Stepping past the maximum starts again from the
// minimum, as the progress window does; without a maximum the value counts
// the steps. A cancelled job stops at its next
// step (an atomic read a row).
class JobProgress final : public ProgressSink {
public:
    explicit JobProgress(FetchRunner::Job& job);
    ~JobProgress() override;
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    void setRange(int minimum, int maximum) override;
    void step() override;

private:
    void announce();

    FetchRunner::Job& m_job;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_value = 0;
    QElapsedTimer m_sinceAnnounced;
};

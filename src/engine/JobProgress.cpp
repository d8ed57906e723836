/*
 * Counts a job's steps on the worker and passes the count to the runner's owner, throttled by a
 * timer that each announcement restarts.
 */
#include "engine/JobProgress.h"

#include "common/AppError.h"

#include <limits>

namespace {

constexpr qint64 kAnnounceIntervalMs = 20;

} // namespace

JobProgress::JobProgress(FetchRunner::Job& job) : m_job(job)
{
    m_sinceAnnounced.start();
}

JobProgress::~JobProgress()
{
    announce();
}

void JobProgress::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // A value inside the new range is kept: 5 stays 5 for 0 to 10, but becomes 0 for 0 to 3.
    if (m_value < minimum || m_value > maximum)
        m_value = minimum;
    announce();
}

void JobProgress::step()
{
    // Without a maximum the rows are still counted, for the window to say.
    if (m_maximum > m_minimum)
        m_value = m_value >= m_maximum ? m_minimum : m_value + 1;
    else if (m_value < std::numeric_limits<int>::max())
        ++m_value;
    if (m_job.cancelled())
        throw CancelledError();
    if (m_sinceAnnounced.elapsed() >= kAnnounceIntervalMs)
        announce();
}

void JobProgress::announce()
{
    m_sinceAnnounced.restart();
    m_job.announceProgress(m_value, m_maximum);
}

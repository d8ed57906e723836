/*
 * Counts the rows of an export and redraws the count on stderr. step() and rowsWritten() both end
 * in tick(), which tells the watch first, may then throw for a stop, and draws only after that.
 */
#include "export/cli/ConsoleProgress.h"

#include "export/cli/ExportWatch.h"

#include <cstdio>
#include <unistd.h>

ConsoleProgress::ConsoleProgress(ExportWatch& watch) : m_watch(watch), m_enabled(::isatty(STDERR_FILENO) == 1)
{
    m_sinceDraw.start();
}

ConsoleProgress::~ConsoleProgress()
{
    // The last rows may have fallen within the 200 ms pause, so the final count is drawn before
    // the line ends.
    if (m_drawn) {
        draw();
        std::fputc('\n', stderr);
    }
}

void ConsoleProgress::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

void ConsoleProgress::step()
{
    ++m_rows;
    tick();
}

void ConsoleProgress::rowsWritten(qint64 rows)
{
    m_rows = rows;
    tick();
}

void ConsoleProgress::tick()
{
    m_watch.alive();
    m_watch.throwIfStopped();
    if (!m_enabled || m_sinceDraw.elapsed() < 200)
        return;
    m_sinceDraw.restart();
    draw();
}

void ConsoleProgress::draw()
{
    if (!m_enabled)
        return;
    m_drawn = true;
    if (m_maximum > m_minimum)
        std::fprintf(stderr, "\r%lld / %d rows", static_cast<long long>(m_rows), m_maximum - m_minimum);
    else
        std::fprintf(stderr, "\r%lld rows", static_cast<long long>(m_rows));
    std::fflush(stderr);
}

#include "workbench/ui/GridCopyJob.h"

#include "workbench/ui/GridClipboard.h"

namespace {

// A few milliseconds of work: enough to make headway, short enough that a
// key or a repaint waiting behind a step is not noticed.
constexpr qsizetype kCellsPerStep = 20000;

} // namespace

GridCopyJob::GridCopyJob(std::unique_ptr<GridCopy::Builder> builder, QObject* parent)
    : QObject(parent)
    , m_builder(std::move(builder))
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &GridCopyJob::step);
}

GridCopyJob::~GridCopyJob() = default;

void GridCopyJob::start()
{
    m_timer.start();
}

void GridCopyJob::stop()
{
    m_timer.stop();
}

void GridCopyJob::step()
{
    if (!m_builder->step(kCellsPerStep)) {
        emit progressed(m_builder->rowsDone(), m_builder->rowCount());
        return;
    }
    m_timer.stop();
    const GridCopy::Copied copied = m_builder->take();
    GridClipboard::put(copied);
    emit finished(copied);
}

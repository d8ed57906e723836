#pragma once

#include "workbench/GridCopy.h"

#include <QObject>
#include <QTimer>

#include <memory>

// A large copy built in steps from the event loop: each step adds a few
// milliseconds' worth of rows and hands back, so the window keeps drawing and takes
// Esc meanwhile. Nothing reaches the clipboard before the last row. The
// grid's rows must not change while it runs; the query window's Copying
// activity sees to that.
class GridCopyJob : public QObject {
    Q_OBJECT
public:
    GridCopyJob(std::unique_ptr<GridCopy::Builder> builder, QObject* parent = nullptr);
    ~GridCopyJob() override;

    // The first step comes from the event loop, not from here.
    void start();
    // No more steps; finished() does not come.
    void stop();

    int rowsDone() const { return m_builder->rowsDone(); }
    int rowCount() const { return m_builder->rowCount(); }

signals:
    void progressed(int rowsDone, int rowCount);
    // The copy is complete and on the clipboard.
    void finished(const GridCopy::Copied& copied);

private:
    void step();

    std::unique_ptr<GridCopy::Builder> m_builder;
    QTimer m_timer;
};

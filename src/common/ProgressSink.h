#pragma once

// How core code reports progress without knowing about widgets.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Minimum, maximum; the position is left where it is.
    virtual void setRange(int minimum, int maximum) = 0;
    // One step forward, wrapping to the minimum past the maximum.
    virtual void step() = 0;
    // Called between rows. allowInput=false: only repaint, never run user
    // input. Implementations throttle this themselves.
    virtual void idle(bool allowInput) = 0;
};

// For callers that do not watch progress.
class NullProgress final : public ProgressSink {
public:
    void setRange(int, int) override {}
    void step() override {}
    void idle(bool) override {}
};

#pragma once

// How core code reports progress without knowing about widgets.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Minimum, maximum; the position is left where it is.
    virtual void setRange(int minimum, int maximum) = 0;
    // One step forward (a row), wrapping to the minimum past the maximum.
    // Called once a row: implementations keep it cheap and throttle what
    // they show. May throw to stop the work (CancelledError).
    virtual void step() = 0;
};

// For callers that do not watch progress.
class NullProgress final : public ProgressSink {
public:
    void setRange(int, int) override {}
    void step() override {}
};

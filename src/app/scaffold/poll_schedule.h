#pragma once
// When the next poll for new mail runs: 15 seconds plus up to 5 seconds of jitter, doubled
// for each failed poll in a row up to 240 seconds. The timer and the random source are
// handed in, so tests run the schedule without waiting.

#include <QTimer>

#include <functional>
#include <memory>

namespace corvane {

/// Base + jitter in milliseconds after `failures` failed polls in a row; `jitterMs` is
/// clamped to [0, 5000).
int pollDelayMs(int failures, int jitterMs);

/// One pending callback at a time.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void start(int delayMs, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

/// The program's timer (a single-shot QTimer).
class QtPollTimer final : public PollTimer {
public:
    void start(int delayMs, std::function<void()> fire) override;
    void cancel() override;

private:
    std::unique_ptr<QTimer> m_timer;
};

/// A whole number of milliseconds in [0, 5000).
using JitterSource = std::function<int()>;
JitterSource systemJitter();

/// The schedule of one scaffold's polls. Each scheduling bumps a generation, and a tick
/// reports back with the generation it was started under: a tick that ends after the
/// schedule moved on (a lifecycle change, a manual refresh, a stop) schedules nothing, so
/// there is never more than one chain of polls.
class PollSchedule {
public:
    PollSchedule(PollTimer& timer, JitterSource jitter, std::function<void(quint64 generation)> tick);

    /// Starts polling: the first tick after one delay.
    void start();
    /// Schedules the next tick after the delay for the current failure count, unless the
    /// tick that asks (`generation`) is no longer the current one.
    void scheduleNext(quint64 generation);
    /// Cancels what is pending and ticks now (resumed to the foreground, or first start).
    void tickNow();
    /// Cancels what is pending; nothing runs until tickNow.
    void stop();

    void recordFailure() { ++m_failures; }
    void recordSuccess() { m_failures = 0; }
    int failures() const { return m_failures; }
    quint64 generation() const { return m_generation; }
    bool running() const { return m_running; }
    /// The delay of the last scheduled poll (for the log and tests).
    int lastDelayMs() const { return m_lastDelayMs; }

private:
    PollTimer& m_timer;
    JitterSource m_jitter;
    std::function<void(quint64)> m_tick;
    quint64 m_generation = 0;
    int m_failures = 0;
    int m_lastDelayMs = 0;
    bool m_running = false;
};

} // namespace corvane

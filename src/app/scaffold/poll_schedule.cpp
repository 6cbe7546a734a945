#include "app/scaffold/poll_schedule.h"

#include <QRandomGenerator>

#include <algorithm>

namespace corvane {

int pollDelayMs(int failures, int jitterMs)
{
    constexpr int kBaseMs = 15'000;
    constexpr int kLimitMs = 300'000;
    const int doublings = std::clamp(failures, 0, 4);
    const int base = std::min(kBaseMs << doublings, kLimitMs);
    return base + std::clamp(jitterMs, 0, 4999);
}

void QtPollTimer::start(int delayMs, std::function<void()> fire)
{
    cancel();
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), std::move(fire));
    m_timer->start(delayMs);
}

void QtPollTimer::cancel()
{
    if (m_timer)
        m_timer.release()->deleteLater(); // it may be the one firing now
}

JitterSource systemJitter()
{
    return [] { return static_cast<int>(QRandomGenerator::global()->bounded(5000)); };
}

PollSchedule::PollSchedule(PollTimer& timer, JitterSource jitter, std::function<void(quint64)> tick)
    : m_timer(timer)
    , m_jitter(std::move(jitter))
    , m_tick(std::move(tick))
{
}

void PollSchedule::start()
{
    m_running = true;
    scheduleNext(m_generation);
}

void PollSchedule::scheduleNext(quint64 generation)
{
    if (!m_running || generation != m_generation)
        return;
    const quint64 next = ++m_generation;
    m_lastDelayMs = pollDelayMs(m_failures, m_jitter());
    m_timer.start(m_lastDelayMs, [this, next] {
        if (m_running && next == m_generation)
            m_tick(next);
    });
}

void PollSchedule::tickNow()
{
    m_timer.cancel();
    m_running = true;
    const quint64 now = ++m_generation;
    m_tick(now);
}

void PollSchedule::stop()
{
    m_timer.cancel();
    m_running = false;
    ++m_generation;
}

} // namespace corvane

#pragma once
// A first-come-first-served lock for coroutines on the one event loop. Whoever holds the
// guard runs; the others wait in order and are resumed from the event loop (never inside
// the releasing coroutine), each after the previous holder finished, whatever its outcome.

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <deque>
#include <utility>

namespace corvane::pod {

class AsyncMutex {
public:
    /// Waiters are resumed through `context`; once it is gone they are never resumed.
    explicit AsyncMutex(QObject* context) : m_context(context) {}
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    class Guard {
    public:
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_mutex)
                m_mutex->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex& mutex) : m_mutex(mutex) {}
        bool await_ready() const noexcept
        {
            if (m_mutex.m_locked)
                return false;
            m_mutex.m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { m_mutex.m_waiters.push_back(waiter); }
        // The lock passes straight to the resumed waiter; it never becomes free in between.
        Guard await_resume() const noexcept { return Guard(&m_mutex); }

    private:
        AsyncMutex& m_mutex;
    };

    /// `auto guard = co_await mutex.lock();`
    LockAwaiter lock() { return LockAwaiter(*this); }
    bool isLocked() const { return m_locked; }

private:
    void unlock()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(m_context, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    QObject* m_context;
    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace corvane::pod

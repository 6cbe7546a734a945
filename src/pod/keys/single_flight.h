#pragma once
// One run of a piece of async work at a time: callers that arrive while a run is under way
// wait for it and share its outcome (its exception included) instead of starting another.

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::pod {

class SingleFlight {
public:
    explicit SingleFlight(QObject* context) : m_context(context) {}
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    QCoro::Task<void> run(std::function<QCoro::Task<void>()> work)
    {
        if (const std::shared_ptr<Flight> flight = m_current) {
            co_await JoinAwaiter{flight};
            if (flight->error)
                std::rethrow_exception(flight->error);
            co_return;
        }
        const auto flight = std::make_shared<Flight>();
        m_current = flight;
        try {
            co_await work();
        } catch (...) {
            flight->error = std::current_exception();
        }
        m_current.reset();
        for (const std::coroutine_handle<> waiter : flight->waiters)
            QMetaObject::invokeMethod(m_context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        if (flight->error)
            std::rethrow_exception(flight->error);
    }

private:
    struct Flight {
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct JoinAwaiter {
        std::shared_ptr<Flight> flight;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { flight->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    QObject* m_context;
    std::shared_ptr<Flight> m_current;
};

} // namespace corvane::pod

#pragma once
// Runs a coroutine to completion on the test's event loop, with a watchdog: a test that
// waits forever fails instead of hanging the suite. Rethrows the task's exception.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace corvane::test {

class TaskTimeout : public std::runtime_error {
public:
    TaskTimeout() : std::runtime_error("task did not finish before the test's timeout") {}
};

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    QTimer::singleShot(timeout, &loop, [&] { loop.quit(); });
    if (!done)
        loop.exec();
    if (!done)
        throw TaskTimeout();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

/// The text of the error the task ends with, or "(no failure)".
template <typename T>
std::string failureOf(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    try {
        runTask(std::move(task), timeout);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

/// Runs the event loop until `done()` holds; false when `timeout` passed first.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace corvane::test

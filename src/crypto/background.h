#pragma once
// The one background worker for CPU-heavy work (Argon2id, RSA key generation, opening
// envelopes, the local cache's cipher): runs `work` on Qt's global thread pool and gives a
// QFuture that a coroutine on the event loop awaits (QCoro resumes it on the event loop's
// thread), so the event loop keeps serving meanwhile. The work takes plain values and
// returns plain values; an exception it throws is rethrown to the awaiting coroutine.

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::crypto {

template <typename Work>
QFuture<std::invoke_result_t<Work&>> runInBackground(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
        // The pool keeps its threads alive between jobs and past the end of the program;
        // OpenSSL's per-thread state (its random generator among it) is freed here rather
        // than left to a thread exit that may never come.
        OPENSSL_thread_stop();
    });
    return future;
}

} // namespace corvane::crypto

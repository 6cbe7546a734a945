#pragma once
// Runs an asynchronous action over a list with at most 8 actions in flight, giving the
// results in the order of the items. With a progress folder and at least 5 items, the
// folder's entry in `folderLoadProgress` follows the count of finished items and is
// removed at the end, or at the first failure; workers still running after a failure
// never put it back (the "Loading" notice would otherwise stay forever).

#include "store/mail_store_values.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

inline constexpr int kMaxConcurrentFolderReads = 8;
inline constexpr int kMinItemsForProgress = 5;

namespace detail {

template <typename T, typename R>
struct ConcurrentRun {
    QList<T> items;
    std::function<QCoro::Task<R>(T)> action;
    std::optional<QString> progressFolder;  // set only when reporting
    std::vector<std::optional<R>> results;
    qsizetype next = 0;
    int finished = 0;
    std::exception_ptr failure;

    void removeProgress() const
    {
        folderLoadProgress().update([this](auto& map) { map.remove(*progressFolder); });
    }
};

template <typename T, typename R>
QCoro::Task<void> concurrentWorker(std::shared_ptr<ConcurrentRun<T, R>> run)
{
    while (!run->failure && run->next < run->items.size()) {
        const qsizetype index = run->next++;
        try {
            run->results[static_cast<size_t>(index)] = co_await run->action(run->items[index]);
        } catch (...) {
            if (!run->failure) {
                run->failure = std::current_exception();
                if (run->progressFolder)
                    run->removeProgress();
            }
            co_return;
        }
        ++run->finished;
        if (run->progressFolder && !run->failure) {
            const FolderProgress progress{run->finished, static_cast<int>(run->items.size())};
            folderLoadProgress().update([&](auto& map) { map.insert(*run->progressFolder, progress); });
        }
    }
}

} // namespace detail

template <typename T, typename R>
QCoro::Task<QList<R>> _mapConcurrently(QList<T> items, std::function<QCoro::Task<R>(T)> action,
                                       std::optional<QString> progressFolder = std::nullopt)
{
    if (items.isEmpty())
        co_return QList<R>{};
    auto run = std::make_shared<detail::ConcurrentRun<T, R>>();
    run->items = std::move(items);
    run->action = std::move(action);
    run->results.resize(static_cast<size_t>(run->items.size()));
    const int total = static_cast<int>(run->items.size());
    if (progressFolder && total >= kMinItemsForProgress) {
        run->progressFolder = progressFolder;
        folderLoadProgress().update([&](auto& map) { map.insert(*progressFolder, FolderProgress{0, total}); });
    }

    const int workerCount = std::clamp(kMaxConcurrentFolderReads, 1, total);
    std::vector<QCoro::Task<void>> workers;
    workers.reserve(static_cast<size_t>(workerCount));
    for (int i = 0; i < workerCount; ++i)
        workers.push_back(detail::concurrentWorker(run));
    for (auto& worker : workers)
        co_await std::move(worker);  // workers keep their own failures; none escapes here

    if (run->failure)
        std::rethrow_exception(run->failure);
    if (run->progressFolder)
        run->removeProgress();
    QList<R> results;
    results.reserve(total);
    for (auto& result : run->results)
        results.append(std::move(*result));
    co_return results;
}

} // namespace corvane

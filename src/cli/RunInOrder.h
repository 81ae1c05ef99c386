#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvin::cli {

// Runs work(0) ... work(count - 1) on up to `threads` threads and hands every
// result to report(index, result) on the calling thread, in index order, each
// as soon as it and all before it are done. `work` must not throw. When no
// thread can be had (a process limit), the work runs on the calling thread,
// one after the other.
template <class Work, class Report>
void RunInOrder(std::size_t count, unsigned threads, const Work& work, const Report& report) {
    using Result = decltype(work(std::size_t(0)));
    const auto oneAfterTheOther = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = work(i);
            report(i, result);
        }
    };
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), count);
    if (workers <= 1)
        return oneAfterTheOther();

    std::vector<std::optional<Result>> results(count);
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    const auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            Result result = work(i);
            {
                const std::lock_guard lock(mutex);
                results[i].emplace(std::move(result));
            }
            finished.notify_one();
        }
    };
    try {
        for (std::size_t w = 0; w < workers; ++w)
            pool.emplace_back(worker);
    } catch (const std::exception&) { // no thread (std::system_error), or no memory for one
        if (pool.empty())             // not one thread: all the work is this thread's
            return oneAfterTheOther();
        // The threads that started do all the work.
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return results[i].has_value(); });
        Result result = std::move(*results[i]);
        results[i].reset();
        lock.unlock();
        report(i, result);
    }
}

} // namespace quorvin::cli

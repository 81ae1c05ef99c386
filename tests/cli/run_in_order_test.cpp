// The runner behind quorvin-cli's parallel conversions: results are reported
// in index order on the calling thread, whatever order the work ends in.
#include "cli/RunInOrder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

TEST(RunInOrder, ReportsInIndexOrderWhenWorkersFinishInReverse) {
    constexpr std::size_t kCount = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> done(kCount + 1, false);
    done[kCount] = true;
    std::vector<std::size_t> finished;
    std::vector<std::pair<std::size_t, std::string>> reported;
    const std::thread::id caller = std::this_thread::get_id();

    // Each item waits for the one after it, so the last finishes first; one
    // thread per item, or the first would wait forever.
    quorvin::cli::RunInOrder(
        kCount, kCount,
        [&](std::size_t i) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return done[i + 1]; });
            done[i] = true;
            finished.push_back(i);
            changed.notify_all();
            return "result " + std::to_string(i);
        },
        [&](std::size_t i, const std::string& result) {
            EXPECT_EQ(std::this_thread::get_id(), caller) << i;
            const std::lock_guard lock(mutex);
            EXPECT_TRUE(done[i]) << "reported before its work ended: " << i;
            reported.emplace_back(i, result);
        });

    EXPECT_EQ(finished, (std::vector<std::size_t>{3, 2, 1, 0}));
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::string>>{
                            {0, "result 0"}, {1, "result 1"}, {2, "result 2"}, {3, "result 3"}}));
}

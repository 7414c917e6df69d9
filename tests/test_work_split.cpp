// The helper thread that composes half of the grid picture: every part of the work is done
// exactly once, both halves before Split returns, however often it is asked and for any size.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/system/work_split.h"

using plat::detail::WorkSplitter;

TEST(WorkSplitTest, EveryItemOnceAndAllDoneOnReturn) {
    WorkSplitter splitter;
    for (const int n : {0, 1, 2, 3, 767, 768}) {
        SCOPED_TRACE(n);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> done(size_t(n) + 1);
            std::atomic<int> parts{0};
            splitter.Split(n, [&](int from, int to) {
                ++parts;
                for (int i = from; i < to; ++i) ++done[size_t(i)];
            });
            for (int i = 0; i < n; ++i) ASSERT_EQ(done[size_t(i)].load(), 1) << i;
            ASSERT_EQ(done[size_t(n)].load(), 0);
            // Two parts when there is something to split and a second processor to split it over.
            const bool split = n >= 2 && std::thread::hardware_concurrency() >= 2;
            ASSERT_EQ(parts.load(), split ? 2 : 1);
        }
    }
}

// A splitter that was never used, and one whose helper is busy right up to the end, both go
// away cleanly.
TEST(WorkSplitTest, EndsCleanly) {
    { WorkSplitter idle; }
    WorkSplitter* busy = new WorkSplitter;
    std::atomic<long> sum{0};
    for (int round = 0; round < 200; ++round)
        busy->Split(1000, [&](int from, int to) {
            for (int i = from; i < to; ++i) sum += i;
        });
    delete busy;
    EXPECT_EQ(sum.load(), 200L * (999L * 1000 / 2));
}

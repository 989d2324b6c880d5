// The worker pool runs every index once whatever its size; the lock serialises updates.
#include "sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Three rounds on one pool show that a later run starts afresh, so each index must end at exactly
// 3 hits.
TEST(PoolThreads, EveryIndexRunsExactlyOnceForAnySize) {
    for (int workers : {0, 1, 2, 3, 8}) {
        numlib::Pool pool(workers);
        // A requested size below one becomes one: 0 gives a pool of size 1, while 8 stays 8.
        EXPECT_EQ(pool.size(), workers < 1 ? 1 : workers);
        for (std::size_t count : {0u, 1u, 7u, 1000u}) {
            std::vector<int> hits(count, 0);
            std::vector<int> by_worker(pool.size(), 0);
            for (int round = 0; round < 3; ++round) {
                pool.run(count, [&](std::size_t i, int w) {
                    // No lock is needed here as long as an index goes to one worker per run and
                    // run returns only after its work is done.
                    ++hits[i];
                    ASSERT_GE(w, 0);
                    ASSERT_LT(w, pool.size());
                });
            }
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i], 3) << workers << " " << i;
        }
    }
}

// Only workers below the limit take part; each worker takes its indices in increasing
// order (the sample-reuse trials rely on it).
TEST(PoolThreads, LimitedRunKeepsToTheFirstWorkersAndTakesIndicesInOrder) {
    numlib::Pool pool(8);
    for (int limit : {0, 1, 2, 5, 8, 20}) {
        constexpr std::size_t kCount = 2000;
        std::vector<int> hits(kCount, 0);
        // One list per worker, so the push_back calls of different workers never touch the same
        // vector.
        std::vector<std::vector<std::size_t>> seen(static_cast<std::size_t>(pool.size()));
        pool.run(kCount, [&](std::size_t i, int w) {
            ++hits[i];
            seen[static_cast<std::size_t>(w)].push_back(i);
        }, limit);
        for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(hits[i], 1) << limit << " " << i;
        for (int w = 0; w < pool.size(); ++w) {
            const auto& s = seen[static_cast<std::size_t>(w)];
            // A limit of 0 still leaves worker 0 active, and 20 on this pool of 8 excludes nobody.
            if (w >= std::max(limit, 1)) {
                EXPECT_TRUE(s.empty()) << limit << " " << w;
            }
            for (std::size_t k = 1; k < s.size(); ++k) EXPECT_LT(s[k - 1], s[k]) << limit << " " << w;
        }
    }
}

TEST(PoolThreads, LockedCounterLosesNoUpdate) {
    numlib::Pool pool(4);
    numlib::Mutex mu;
    long total = 0;
    pool.run(20000, [&](std::size_t, int) {
        // The increment reads, adds and writes back; without the guard two workers could read the
        // same value and one update would be lost.
        numlib::LockGuard g(mu);
        ++total;
    });
    EXPECT_EQ(total, 20000);
}

TEST(EnvThreads, OnlyAPositiveWholeNumberCounts) {
    struct Case {
        const char* value;
        int want;
    };
    // A null value stands for an unset variable, trailing text as in "2x" voids the number, and
    // 100000 is cut to kMaxThreads.
    const Case cases[] = {{nullptr, 1}, {"", 1},  {"4", 4},    {"0", 1},   {"-3", 1},
                          {"2x", 1},    {"abc", 1}, {"100000", numlib::kMaxThreads}};
    for (const Case& c : cases) {
        if (c.value) setenv("NUMLIB_TEST_THREADS", c.value, 1);
        else unsetenv("NUMLIB_TEST_THREADS");
        EXPECT_EQ(numlib::env_threads("NUMLIB_TEST_THREADS"), c.want) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so the last case's value must not reach later
    // tests.
    unsetenv("NUMLIB_TEST_THREADS");
}

}  // namespace

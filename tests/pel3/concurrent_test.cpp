// Threads sharing the process-wide sequences: every draw, vector and point is whole, so
// together they hand out exactly what one thread calling alone would. And the lock that
// makes them whole.
#include "state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "sync.h"

namespace {

constexpr int kThreads = 4;
constexpr int kCalls = 3000;

// Call i draws i % 7 deviates: a single draw when that is 0, else a vector.
int lengthOf(std::size_t i) { return static_cast<int>(i % 7); }

template <class G, class One, class Many>
void drawConcurrently(One one, Many many) {
    G shared, alone;
    double seed = -4242;  // one seed cell for all threads, read and written under the lock
    double first = 0;
    one(shared, &seed, &first);
    std::vector<std::vector<double>> got(kCalls);
    {
        numlib::Pool pool(kThreads);
        pool.run(kCalls, [&](std::size_t i, int) {
            double out = 0;
            const int n = lengthOf(i);
            if (n == 0) {
                one(shared, &seed, &out);
                got[i] = {out};
            } else {
                got[i].resize(n);
                many(shared, &seed, got[i].data(), n, &out);
            }
        });
    }
    std::size_t total = 0;
    for (const auto& v : got) total += v.size();

    double serialSeed = -4242, out = 0;
    one(alone, &serialSeed, &first);
    std::vector<double> serial(total);
    many(alone, &serialSeed, serial.data(), static_cast<double>(total), &out);
    EXPECT_EQ(seed, serialSeed);

    // Each vector is a run of consecutive deviates of the serial sequence.
    for (const auto& v : got)
        ASSERT_NE(std::search(serial.begin(), serial.end(), v.begin(), v.end()), serial.end());
    std::vector<double> all;
    for (const auto& v : got) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    std::sort(serial.begin(), serial.end());
    EXPECT_EQ(all, serial);
}

TEST(GeneratorsConcurrent, ThreadsShareOneSequenceOfWholeDraws) {
    drawConcurrently<pel3::Gen1>(pel3::rnd1, pel3::rndu1);
    drawConcurrently<pel3::Gen2>(pel3::rnd2, pel3::rndu2);
}

TEST(SobolConcurrent, ThreadsShareOneSequenceOfWholePoints) {
    using Point = std::array<double, pel3::kSobolDims + 1>;  // return code, coordinates
    auto next = [](pel3::Sobol& s) {
        Point p{};
        double count = pel3::kSobolDims;
        p[0] = pel3::sobol(s, &count, &p[1]);
        return p;
    };
    pel3::Sobol shared, alone;
    double reset = -1, x[pel3::kSobolDims];
    pel3::sobol(shared, &reset, x);
    pel3::sobol(alone, &reset, x);
    std::vector<Point> got(kCalls * 4), serial(kCalls * 4);
    {
        numlib::Pool pool(kThreads);
        pool.run(got.size(), [&](std::size_t i, int) { got[i] = next(shared); });
    }
    for (auto& p : serial) p = next(alone);
    std::sort(got.begin(), got.end());
    std::sort(serial.begin(), serial.end());
    EXPECT_EQ(got, serial);
}

// The lock of the generators: while one thread holds it no other enters, also when many
// contend and sleep; and a thread that found it held and went to sleep is woken when it
// is let go.
TEST(FastMutexConcurrent, ExcludesOthersAndWakesASleeper) {
    numlib::FastMutex mu;
    long total = 0;
    int inside = 0, overlaps = 0;
    {
        numlib::Pool pool(8);
        pool.run(40000, [&](std::size_t i, int) {
            numlib::ScopedLock<numlib::FastMutex> hold(mu);
            overlaps += inside++ != 0;
            volatile std::size_t work = 0;
            for (std::size_t k = 0; k < i % 64; ++k) work = work + k;  // holds it a while
            ++total;
            --inside;
        });
    }
    EXPECT_EQ(total, 40000);
    EXPECT_EQ(overlaps, 0);

    mu.lock();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        numlib::ScopedLock<numlib::FastMutex> hold(mu);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the waiter goes to sleep
    EXPECT_FALSE(entered);
    mu.unlock();
    waiter.join();
    EXPECT_TRUE(entered);
}

}  // namespace

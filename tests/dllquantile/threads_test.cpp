// Quantiles split over workers give the serial bits for every worker count; the export
// takes its count from DLLQUANTILE_THREADS at each call and stays serial without it.
#include "dllquantile.h"
#include "entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHost = -7;  // what the host left in an output element

// Inputs over the search's range, with rejected elements, shapes without an answer and a
// count that is not a multiple of the task size.
struct Inputs {
    std::vector<double> p, q, a, b;
    explicit Inputs(int n) {
        std::mt19937_64 g(42);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            double pi = i % 9 == 0 ? std::pow(10.0, -1 - 30 * u(g)) : u(g);
            double qi = 1 - pi;
            double ai = std::pow(10.0, -3 + 7 * u(g)), bi = std::pow(10.0, -3 + 7 * u(g));
            if (i % 97 == 0) qi = 0.3;   // p + q != 1
            if (i % 101 == 0) ai = 0;    // shape not positive
            if (i % 103 == 0) pi = kNaN;
            if (i % 107 == 0) ai = bi = 1e308;  // no answer
            p.push_back(pi);
            q.push_back(qi);
            a.push_back(ai);
            b.push_back(bi);
        }
    }
    int n() const { return static_cast<int>(p.size()); }
};

std::vector<std::uint64_t> bits(const std::vector<double>& x) {
    std::vector<std::uint64_t> out(x.size());
    std::memcpy(out.data(), x.data(), x.size() * sizeof(double));
    return out;
}

std::vector<double> solve(const Inputs& in, int threads) {
    std::vector<double> x(in.p.size(), kHost);
    dq::quantiles(in.n(), in.p.data(), in.q.data(), in.a.data(), in.b.data(), x.data(), threads);
    return x;
}

std::vector<double> exported(const Inputs& in) {
    std::vector<double> x(in.p.size(), kHost);
    auto p = in.p, q = in.q, a = in.a, b = in.b;
    double n = in.n();
    EXPECT_EQ(dllquantile(&n, p.data(), q.data(), a.data(), b.data(), x.data()), 0);
    return x;
}

TEST(QuantileThreads, EveryWorkerCountGivesTheSerialBits) {
    for (int n : {1203, 5000}) {
        const Inputs in(n);
        const auto serial = bits(solve(in, 1));
        for (int threads : {2, 3, 8})
            EXPECT_EQ(bits(solve(in, threads)), serial) << "n=" << n << " threads=" << threads;
    }
}

TEST(QuantileThreads, ExportReadsTheSettingAtEachCall) {
    const Inputs in(3001);
    const auto serial = bits(solve(in, 1));
    for (const char* setting : {"1", "2", "3", "8", "", "0", "x", "-4", "100000"}) {
        setenv("DLLQUANTILE_THREADS", setting, 1);
        EXPECT_EQ(bits(exported(in)), serial) << "DLLQUANTILE_THREADS=" << setting;
    }
    unsetenv("DLLQUANTILE_THREADS");
    EXPECT_EQ(bits(exported(in)), serial);
}

TEST(QuantileThreads, SmallCallsAndNoSettingStayOnTheCallingThread) {
    const struct {
        int n, threads, workers;
    } cases[] = {
        {1000000, 1, 1},  // no setting: never a thread
        {1000000, 0, 1},
        {511, 8, 1},      // too few elements for a second worker
        {512, 8, 2},
        {1000, 8, 3},     // one worker per 256 elements
        {2559, 8, 8},
        {100000, 3, 3},
        {0, 8, 1},
        {-5, 8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dq::quantileworkers(c.n, c.threads), c.workers) << c.n << " " << c.threads;
}

// An output array that overlaps an input one element further on feeds each result into the
// next element's input; the call keeps the serial answer instead of racing.
TEST(QuantileThreads, OutputOverlappingAnInputAtAShiftKeepsTheSerialAnswer) {
    const Inputs in(4000);
    auto run = [&](int threads) {
        std::vector<double> buf(in.p.size() + 1, 0.25);
        std::copy(in.p.begin(), in.p.end(), buf.begin());
        dq::quantiles(in.n(), buf.data(), in.q.data(), in.a.data(), in.b.data(), buf.data() + 1,
                      threads);
        return bits(buf);
    };
    const auto serial = run(1);
    EXPECT_EQ(run(8), serial);
}

}  // namespace

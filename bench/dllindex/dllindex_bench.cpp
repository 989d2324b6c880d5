// Interval positions of 10^6 values among m ascending bounds, against std::lower_bound on
// the same values in the same iteration, for four orders of values:
// - random: uniform on the bounds' range and a little beyond;
// - ascending: the same values sorted;
// - nearly ascending: sorted, then one value in 8 swapped with one of its next 8;
// - repeated: runs of 64 equal values, the runs in random order.
// Every iteration takes the next 10^6 values of a pool of 8 * 10^6 (each slice ordered on
// its own), so no slice repeats within 8 iterations and no branch history carries over.
// Order 0..3 in the names: random, ascending, nearly ascending, repeated.
// Counters: ns per value of ours, of the bisection of every set and of std::lower_bound
// (the peer), and their time / our time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "dllindex.h"
#include "indexing.h"

namespace {

constexpr int kValues = 1000000;
constexpr int kSlices = 8;

enum Order { kRandom, kAscending, kNearlyAscending, kRepeated };

struct Inputs {
    std::vector<double> bounds, pool, index;
    int slice = 0;
    Inputs(int m, Order order) : bounds(m), pool(std::size_t{kValues} * kSlices), index(kValues) {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (auto& b : bounds) b = u(rng);
        std::sort(bounds.begin(), bounds.end());
        for (auto& v : pool) v = u(rng) * 1.02 - 0.01;
        for (int s = 0; s < kSlices; ++s) {
            const auto begin = pool.begin() + std::size_t{kValues} * s, end = begin + kValues;
            if (order == kRepeated) {
                for (auto run = begin; run < end; run += 64)
                    std::fill(run, std::min(run + 64, end), *run);
                continue;
            }
            if (order == kRandom) continue;
            std::sort(begin, end);
            if (order == kNearlyAscending)
                for (int i = 0; i + 8 < kValues; i += 8)
                    std::swap(begin[i], begin[i + 1 + static_cast<int>(rng() % 8)]);
        }
    }
    const double* next() {
        slice = (slice + 1) % kSlices;
        return pool.data() + std::size_t{kValues} * slice;
    }
};

template <class F>
double nsPerValue(F f, int n) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / n;
}

void lowerBound(const std::vector<double>& bounds, const double* values, int n, double* index) {
    const double* b = bounds.data();
    const double* e = b + bounds.size();
    for (int i = 0; i < n; ++i)
        index[i] = static_cast<double>(std::lower_bound(b, e, values[i]) - b) + 1.0;
}

// The export (order check included), the way it took before it located nearly ascending
// sets near the previous one (the order check, then bisection of every set) and
// std::lower_bound, each on every slice. Which of them meets the slice first, fresh from
// memory, turns from one iteration to the next.
void BM_IndxBetween(benchmark::State& state) {
    Inputs in(static_cast<int>(state.range(0)), static_cast<Order>(state.range(1)));
    const int len = static_cast<int>(in.bounds.size());
    double total[3] = {};
    int turn = 0;
    for (auto _ : state) {
        double* values = const_cast<double*>(in.next());
        double* index = in.index.data();
        const double* bounds = in.bounds.data();
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int who = (turn + k) % 3;
            if (who == 0) {
                double m = len, n = kValues;
                t[0] = nsPerValue([&] { dll_IndxBetween(&m, &n, in.bounds.data(), values, index); },
                                  kValues);
            } else if (who == 1) {
                t[1] = nsPerValue(
                    [&] {
                        if (dllindex::ascending(len, bounds))
                            dllindex::indxBetweenBisection(len, kValues, bounds, values, index);
                    },
                    kValues);
            } else {
                t[2] = nsPerValue([&] { lowerBound(in.bounds, values, kValues, index); }, kValues);
            }
            benchmark::DoNotOptimize(index);
        }
        turn = (turn + 1) % 3;
        state.SetIterationTime(t[0] * kValues * 1e-9);
        for (int k = 0; k < 3; ++k) total[k] += t[k];
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["ns_per_value"] = total[0] / iters;
    state.counters["bisection_ns_per_value"] = total[1] / iters;
    state.counters["peer_ns_per_value"] = total[2] / iters;
    state.counters["bisection_over_ours"] = total[1] / total[0];
    state.counters["peer_over_ours"] = total[2] / total[0];
}
BENCHMARK(BM_IndxBetween)
    ->ArgNames({"m", "order"})
    ->ArgsProduct({{10, 1000, 100000, 1000000}, {kRandom, kAscending, kNearlyAscending, kRepeated}})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// The linear scan that unsorted bounds still take, for scale, on 10^4 values.
void BM_LinearScanVsLowerBound(benchmark::State& state) {
    constexpr int n = 10000;
    Inputs in(static_cast<int>(state.range(0)), kRandom);
    const int m = static_cast<int>(in.bounds.size());
    double mine = 0, peer = 0;
    for (auto _ : state) {
        const double* values = in.next();
        const double t = nsPerValue(
            [&] { dllindex::indxBetweenLinear(m, n, in.bounds.data(), values, in.index.data()); },
            n);
        benchmark::DoNotOptimize(in.index.data());
        const double tp = nsPerValue([&] { lowerBound(in.bounds, values, n, in.index.data()); }, n);
        benchmark::DoNotOptimize(in.index.data());
        state.SetIterationTime(t * n * 1e-9);
        mine += t;
        peer += tp;
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["ns_per_value"] = mine / iters;
    state.counters["peer_ns_per_value"] = peer / iters;
    state.counters["peer_over_ours"] = peer / mine;
}
BENCHMARK(BM_LinearScanVsLowerBound)->Arg(10)->Arg(100)->Arg(1000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

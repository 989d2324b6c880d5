// Interval positions of 10^6 values among m ascending bounds, against std::lower_bound on
// the same values in the same iteration. Every iteration takes the next 10^6 values of a
// pool of 8 * 10^6, so no value repeats within 8 iterations and no branch history carries
// over. Counters: ns per value of ours and of the peer, and peer time / our time.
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

struct Inputs {
    std::vector<double> bounds, pool, index;
    int slice = 0;
    explicit Inputs(int m) : bounds(m), pool(std::size_t{kValues} * kSlices), index(kValues) {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (auto& b : bounds) b = u(rng);
        std::sort(bounds.begin(), bounds.end());
        for (auto& v : pool) v = u(rng) * 1.02 - 0.01;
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

void report(benchmark::State& state, double mine, double peer) {
    const double iters = static_cast<double>(state.iterations());
    state.counters["ns_per_value"] = mine / iters;
    state.counters["peer_ns_per_value"] = peer / iters;
    state.counters["peer_over_ours"] = peer / mine;
}

// The export (order check included) and the peer, alternating on each slice.
void BM_IndxBetweenVsLowerBound(benchmark::State& state) {
    Inputs in(static_cast<int>(state.range(0)));
    double mine = 0, peer = 0;
    for (auto _ : state) {
        double* values = const_cast<double*>(in.next());
        double m = static_cast<double>(in.bounds.size()), n = kValues;
        const double t = nsPerValue(
            [&] { dll_IndxBetween(&m, &n, in.bounds.data(), values, in.index.data()); }, kValues);
        benchmark::DoNotOptimize(in.index.data());
        const double tp =
            nsPerValue([&] { lowerBound(in.bounds, values, kValues, in.index.data()); }, kValues);
        benchmark::DoNotOptimize(in.index.data());
        state.SetIterationTime(t * kValues * 1e-9);
        mine += t;
        peer += tp;
    }
    report(state, mine, peer);
}
BENCHMARK(BM_IndxBetweenVsLowerBound)
    ->Arg(10)->Arg(1000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// The linear scan that unsorted bounds still take, for scale, on 10^4 values.
void BM_LinearScanVsLowerBound(benchmark::State& state) {
    constexpr int n = 10000;
    Inputs in(static_cast<int>(state.range(0)));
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
    report(state, mine, peer);
}
BENCHMARK(BM_LinearScanVsLowerBound)->Arg(10)->Arg(100)->Arg(1000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

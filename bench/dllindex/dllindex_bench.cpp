// Interval positions for 4096 values among m ascending bounds, against std::lower_bound
// and against the plain linear scan on the same inputs. Counters: ns per value of ours
// and of the peer, and peer time / our time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "dllindex.h"
#include "indexing.h"

namespace {

constexpr int kValues = 4096;

struct Inputs {
    std::vector<double> bounds, values, index;
    explicit Inputs(int m) : bounds(m), values(kValues), index(kValues) {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (auto& b : bounds) b = u(rng);
        std::sort(bounds.begin(), bounds.end());
        for (auto& v : values) v = u(rng) * 1.02 - 0.01;
    }
};

template <class F>
double nsPerValue(F f, benchmark::IterationCount iters) {
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iters; ++i) f();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / (static_cast<double>(iters) * kValues);
}

void lowerBound(Inputs& in) {
    const double* b = in.bounds.data();
    const double* e = b + in.bounds.size();
    for (int i = 0; i < kValues; ++i) {
        const double v = in.values[i];
        in.index[i] = static_cast<double>(std::lower_bound(b, e, v) - b) + 1.0;
    }
    benchmark::DoNotOptimize(in.index.data());
}

void ours(Inputs& in) {
    double m = static_cast<double>(in.bounds.size()), n = kValues;
    dll_IndxBetween(&m, &n, in.bounds.data(), in.values.data(), in.index.data());
    benchmark::DoNotOptimize(in.index.data());
}

void report(benchmark::State& state, double mine, double peer) {
    state.counters["ns_per_value"] = mine;
    state.counters["peer_ns_per_value"] = peer;
    state.counters["peer_over_ours"] = peer / mine;
}

void BM_IndxBetweenVsLowerBound(benchmark::State& state) {
    Inputs in(static_cast<int>(state.range(0)));
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) ours(in);
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    const double mine = dt.count() / (static_cast<double>(state.iterations()) * kValues);
    report(state, mine, nsPerValue([&] { lowerBound(in); }, state.iterations()));
}
BENCHMARK(BM_IndxBetweenVsLowerBound)->RangeMultiplier(10)->Range(10, 100000);

// The linear scan that unsorted bounds still take, for scale.
void BM_LinearScanVsLowerBound(benchmark::State& state) {
    Inputs in(static_cast<int>(state.range(0)));
    const int m = static_cast<int>(in.bounds.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dllindex::indxBetweenLinear(m, kValues, in.bounds.data(), in.values.data(),
                                    in.index.data());
        benchmark::DoNotOptimize(in.index.data());
    }
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    const double mine = dt.count() / (static_cast<double>(state.iterations()) * kValues);
    report(state, mine, nsPerValue([&] { lowerBound(in); }, state.iterations()));
}
BENCHMARK(BM_LinearScanVsLowerBound)->RangeMultiplier(10)->Range(10, 10000);

}  // namespace

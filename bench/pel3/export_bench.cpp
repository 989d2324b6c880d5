// Draws through the exports of the shared library, as a host makes them, against
// std::minstd_rand turned into doubles in (0, 1) in the same iterations: single draws (one
// call per deviate, the seed passed back each time) and vector draws of 4096. Counters: ns
// per deviate of ours and of the peer, and our time / the peer's (the factor a host pays
// over the plain generator).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "pel3.h"

namespace {

constexpr int kDraws = 4096;

template <class F>
double nsPerDeviate(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / kDraws;
}

// The peer one deviate at a time, as a host's loop would call it.
void minstdPeer(std::minstd_rand& g, std::vector<double>& v) {
    for (auto& x : v) x = static_cast<double>(g()) * (1.0 / 2147483647.0);
    benchmark::DoNotOptimize(v.data());
}

// Each iteration times 4096 of our deviates and then 4096 of the peer's, so that both
// meet the same load on a shared machine.
template <class Ours>
void againstMinstd(benchmark::State& state, Ours ours) {
    std::vector<double> v(kDraws);
    std::minstd_rand peer(1);
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        const double t = nsPerDeviate([&] { ours(v); });
        benchmark::DoNotOptimize(v.data());
        theirs += nsPerDeviate([&] { minstdPeer(peer, v); });
        state.SetIterationTime(t * kDraws * 1e-9);
        mine += t;
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["ns_per_deviate"] = mine / iters;
    state.counters["peer_ns_per_deviate"] = theirs / iters;
    state.counters["ours_over_peer"] = mine / theirs;
}

template <int (*Draw)(double*, double*)>
void singleDraws(benchmark::State& state) {
    double seed = -1;
    againstMinstd(state, [&](std::vector<double>& v) {
        for (auto& x : v) Draw(&seed, &x);
    });
}

template <int (*Draw)(double*, double*, double*, double*)>
void vectorDraws(benchmark::State& state) {
    double seed = -1, n = kDraws, out = 0;
    againstMinstd(state, [&](std::vector<double>& v) { Draw(&seed, v.data(), &n, &out); });
}

BENCHMARK(singleDraws<_dllrnd1>)->Name("BM_Rnd1ExportVsMinstd")->UseManualTime();
BENCHMARK(singleDraws<_dllrnd2>)->Name("BM_Rnd2ExportVsMinstd")->UseManualTime();
BENCHMARK(vectorDraws<_dllrndu1>)->Name("BM_Rndu1ExportVsMinstd")->UseManualTime();
BENCHMARK(vectorDraws<_dllrndu2>)->Name("BM_Rndu2ExportVsMinstd")->UseManualTime();

}  // namespace

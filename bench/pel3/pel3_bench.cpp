// Vector draws of both generators against std::minstd_rand turned into doubles in (0, 1),
// and Sobol points against a plain Gray-code loop over the same direction numbers.
// The cost of the locks: single draws and Sobol points through the locked calls against
// the same calls without the lock. Counters: ns per deviate (per coordinate for Sobol,
// per call for the lock) of ours and of the peer, and peer time / our time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "state.h"

namespace {

// Times the generator and Sobol calls on one state object at a time and sets a peer beside each
// figure. Our side runs inside the benchmark loop, with one pair of clock reads around the whole
// loop. Once it ends, nsEach runs the peer for the same number of iterations, and report turns
// both times into counters. The peer's time is therefore not part of the time Google Benchmark
// prints. Seeds and states carry on between iterations, except in the comparison with PlainSobol,
// where both sides start over in every iteration.
constexpr int kDraws = 4096;

// per is the number of units one call of f produces: 10 iterations of 4096 deviates divide the
// elapsed time by 40960. iters must be above zero.
template <class F>
double nsEach(F f, benchmark::IterationCount iters, int per) {
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iters; ++i) f();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / (static_cast<double>(iters) * per);
}

// A ratio above 1 means ours is faster. In the lock benchmarks the peer is the unlocked call, so
// 20 ns locked against 5 ns unlocked gives 0.25.
void report(benchmark::State& state, double mine, double peer, const char* unit) {
    state.counters[std::string("ns_per_") + unit] = mine;
    state.counters[std::string("peer_ns_per_") + unit] = peer;
    state.counters["peer_over_ours"] = peer / mine;
}

double minstdPeer(std::minstd_rand& g, std::vector<double>& v) {
    // minstd_rand yields 1 to 2147483646, so scaling by its modulus 2147483647 reaches neither 0
    // nor 1.
    for (auto& x : v) x = static_cast<double>(g()) * (1.0 / 2147483647.0);
    benchmark::DoNotOptimize(v.data());
    return v.back();
}

template <class G, class Draw>
void vectorDraws(benchmark::State& state, Draw draw) {
    G g;
    double seed = -1, out = 0;
    std::vector<double> v(kDraws);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        draw(g, &seed, v.data(), double(kDraws), &out);
        benchmark::DoNotOptimize(v.data());
    }
    // Read the clock before the peer runs; state.iterations() holds the full count only once the
    // loop is over.
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    std::minstd_rand peer(1);
    report(state, dt.count() / (double(state.iterations()) * kDraws),
           nsEach([&] { minstdPeer(peer, v); }, state.iterations(), kDraws), "deviate");
}

void BM_Rndu1VsMinstd(benchmark::State& state) {
    vectorDraws<pel3::Gen1>(state, pel3::rndu1);
}
BENCHMARK(BM_Rndu1VsMinstd);

void BM_Rndu2VsMinstd(benchmark::State& state) {
    vectorDraws<pel3::Gen2>(state, pel3::rndu2);
}
BENCHMARK(BM_Rndu2VsMinstd);

// One thread, no contention: what the lock adds to a call that draws one deviate.
template <class G, class Locked, class Unlocked>
void lockCost(benchmark::State& state, Locked locked, Unlocked unlocked) {
    G g;
    double seed = -1;
    std::vector<double> v(kDraws);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& x : v) locked(g, &seed, &x);
        benchmark::DoNotOptimize(v.data());
    }
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    // The unlocked pass goes on from the g and seed that the locked pass left, so it makes as many
    // draws but not the same ones.
    const double free = nsEach(
        [&] {
            for (auto& x : v) unlocked(g, &seed, &x);
            benchmark::DoNotOptimize(v.data());
        },
        state.iterations(), kDraws);
    report(state, dt.count() / (double(state.iterations()) * kDraws), free, "call");
}

void BM_Rnd1LockedVsUnlocked(benchmark::State& state) {
    lockCost<pel3::Gen1>(state, pel3::rnd1, pel3::nolock::rnd1);
}
BENCHMARK(BM_Rnd1LockedVsUnlocked);

void BM_Rnd2LockedVsUnlocked(benchmark::State& state) {
    lockCost<pel3::Gen2>(state, pel3::rnd2, pel3::nolock::rnd2);
}
BENCHMARK(BM_Rnd2LockedVsUnlocked);

void BM_SobolLockedVsUnlocked(benchmark::State& state) {
    lockCost<pel3::Sobol>(
        state,
        [](pel3::Sobol& s, double*, double* x) {
            // The destination is a single double of v, so the count has to stay at 1 here. The
            // seed argument is there only to fit the call in lockCost.
            double count = 1;
            pel3::sobol(s, &count, x);
        },
        [](pel3::Sobol& s, double*, double* x) {
            double count = 1;
            pel3::nolock::sobol(s, &count, x);
        });
}
BENCHMARK(BM_SobolLockedVsUnlocked);

// The reference: the same Gray-code update with no host conversions or checks.
struct PlainSobol {
    // Has no initial value: the direction numbers must be copied in before the first next().
    std::uint32_t dir[pel3::kSobolBits * pel3::kSobolDims];
    std::uint32_t acc[pel3::kSobolDims] = {};
    std::uint32_t counter = 0;
    void next(double* x) {
        // The trailing ones of the old counter pick the row: counters 0, 1, 2, 3 give c = 1, 2, 1,
        // 3. The 4096 points of a pass end at counter 4095, whose 12 trailing ones select row
        // index 12.
        const int c = 1 + std::countr_one(counter++);
        const std::uint32_t* v = dir + (c - 1) * pel3::kSobolDims;
        for (int k = 0; k < pel3::kSobolDims; ++k) x[k] = (acc[k] ^= v[k]) * (1.0 / (1 << 30));
    }
};

void BM_SobolVsPlainLoop(benchmark::State& state) {
    pel3::Sobol s;
    double count = -1, x[pel3::kSobolDims];
    pel3::sobol(s, &count, x);
    PlainSobol plain;
    // Taken after the call with count -1 above, so that both sides work from the table that call
    // leaves in s.
    std::copy(std::begin(s.dir), std::end(s.dir), plain.dir);
    std::vector<double> pts(kDraws * pel3::kSobolDims);
    const int perCall = kDraws * pel3::kSobolDims;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Matches the peer's clearing of counter and acc below. This extra call is timed too, one
        // for every 4096 points.
        count = -1;
        pel3::sobol(s, &count, x);
        for (int i = 0; i < kDraws; ++i) {
            count = pel3::kSobolDims;
            pel3::sobol(s, &count, &pts[i * pel3::kSobolDims]);
        }
        benchmark::DoNotOptimize(pts.data());
    }
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    const double peer = nsEach(
        [&] {
            // Counter and accumulators must be cleared together, since each point is the previous
            // one with a single row XORed in.
            plain.counter = 0;
            for (auto& a : plain.acc) a = 0;
            for (int i = 0; i < kDraws; ++i) plain.next(&pts[i * pel3::kSobolDims]);
            benchmark::DoNotOptimize(pts.data());
        },
        state.iterations(), perCall);
    report(state, dt.count() / (double(state.iterations()) * perCall), peer, "coordinate");
}
BENCHMARK(BM_SobolVsPlainLoop);

}  // namespace

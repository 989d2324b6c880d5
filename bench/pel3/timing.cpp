// Plain timing of the generators against std::minstd_rand, for builds without Google
// Benchmark (the Windows DLL builds): vector draws of both generators and of the peer,
// single draws with and without the lock, Sobol points with and without the lock, all in
// the same run. Prints medians over rounds in ns per deviate (per point for Sobol).
// Usage: pel3_timing [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "state.h"

namespace {

// Runs nine timed cases in every round and prints the median of each over the rounds. Having all
// cases in each round spreads a slow spell of the machine over them, and the median drops the odd
// outlier. The generators, their seeds and the Sobol state live in main and are shared by the
// vector, locked and unlocked cases, so the draws continue from case to case.
constexpr int kDraws = 4096;
constexpr int kRepeats = 100;  // vectors per round
// A store to a volatile must be carried out, which keeps the compiler from dropping the work
// behind the stored value.
volatile double sink;

// One sample covers kRepeats calls: with per = 4096 the elapsed time is divided by 409600.
template <class F>
double nsPer(F f, int per) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRepeats; ++r) f();
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / (double(kRepeats) * per);
}

// Sorts its own copy, so the samples keep their order. 21 rounds give index 10, the middle; an
// even number gives the upper of the two middle values. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the clamp to 1 leaves median at least one
    // sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    pel3::Gen1 g1;
    pel3::Gen2 g2;
    pel3::Sobol sob;
    std::minstd_rand peer(1);
    double s1 = -1, s2 = -1, out = 0, count = -1, x[pel3::kSobolDims];
    pel3::sobol(sob, &count, x);
    std::vector<double> v(kDraws);

    // kCount comes last and so equals the number of cases; it sizes both t and m. A new case goes
    // before it.
    enum { kGen1, kGen2, kPeer, kOne1, kOne1Free, kOne2, kOne2Free, kSob, kSobFree, kCount };
    std::vector<double> t[kCount];
    for (int r = 0; r < rounds; ++r) {
        t[kGen1].push_back(nsPer([&] { pel3::rndu1(g1, &s1, v.data(), kDraws, &out); }, kDraws));
        t[kGen2].push_back(nsPer([&] { pel3::rndu2(g2, &s2, v.data(), kDraws, &out); }, kDraws));
        t[kPeer].push_back(nsPer(
            [&] {
                for (auto& d : v) d = static_cast<double>(peer()) * (1.0 / 2147483647.0);
                sink = v.back();
            },
            kDraws));
        const auto singles = [&](auto draw, auto& g, double& s) {
            return nsPer([&] { for (auto& d : v) draw(g, &s, &d); }, kDraws);
        };
        t[kOne1].push_back(singles(pel3::rnd1, g1, s1));
        t[kOne1Free].push_back(singles(pel3::nolock::rnd1, g1, s1));
        t[kOne2].push_back(singles(pel3::rnd2, g2, s2));
        t[kOne2Free].push_back(singles(pel3::nolock::rnd2, g2, s2));
        const auto points = [&](auto draw) {
            return nsPer(
                [&] {
                    for (int i = 0; i < kDraws; ++i) {
                        // The first call of each repeat passes -1 and the other 4095 ask for a
                        // full point. c is set anew each time because the call receives its
                        // address.
                        double c = i == 0 ? -1 : pel3::kSobolDims;
                        draw(sob, &c, x);
                    }
                    sink = x[0];
                },
                kDraws);
        };
        t[kSob].push_back(points(pel3::sobol));
        t[kSobFree].push_back(points(pel3::nolock::sobol));
    }
    sink = out;

    double m[kCount];
    for (int k = 0; k < kCount; ++k) m[k] = median(t[k]);
    std::printf("pel3 timing: median of %d rounds of %d x %d, ns per deviate"
                " (per point for Sobol)\n",
                rounds, kRepeats, kDraws);
    // Here a ratio above 1 means our generator is faster than the peer.
    std::printf("vector  generator 1 %6.2f  generator 2 %6.2f  std::minstd_rand %6.2f\n",
                m[kGen1], m[kGen2], m[kPeer]);
    std::printf("        minstd / generator 1 %.2f  minstd / generator 2 %.2f\n",
                m[kPeer] / m[kGen1], m[kPeer] / m[kGen2]);
    // The last figure runs the other way, ours over the peer's: 12 locked, 8 unlocked and 4 for
    // minstd print lock +4.00 and 3.00 x minstd.
    std::printf("single  generator 1 %6.2f locked %6.2f unlocked (lock %+.2f, %.2f x minstd)\n",
                m[kOne1], m[kOne1Free], m[kOne1] - m[kOne1Free], m[kOne1] / m[kPeer]);
    std::printf("single  generator 2 %6.2f locked %6.2f unlocked (lock %+.2f, %.2f x minstd)\n",
                m[kOne2], m[kOne2Free], m[kOne2] - m[kOne2Free], m[kOne2] / m[kPeer]);
    std::printf("Sobol 6 dims        %6.2f locked %6.2f unlocked (lock %+.2f)\n", m[kSob],
                m[kSobFree], m[kSob] - m[kSobFree]);
    return 0;
}

// Long check of the integer arithmetic against the double-precision arithmetic it
// replaced: each congruential step and generator 2's table slot over every input they
// can get, then vector draws of both generators against single reference draws.
// Usage: pel3_check [draws per generator, default 1e8] [threads, default 4]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reference.h"
#include "state.h"
#include "sync.h"

namespace {

constexpr std::uint64_t kTwo31 = 1ull << 31;

// Mismatches of f over s = 0..last, split over the pool.
template <class F>
std::uint64_t everyInput(numlib::Pool& pool, std::uint64_t last, F f) {
    constexpr std::uint64_t kChunk = 1u << 22;
    const std::size_t chunks = static_cast<std::size_t>(last / kChunk + 1);
    std::vector<std::uint64_t> bad(chunks, 0);
    pool.run(chunks, [&](std::size_t c, int) {
        const std::uint64_t end = std::min<std::uint64_t>(last + 1, (c + 1) * kChunk);
        for (std::uint64_t s = c * kChunk; s < end; ++s)
            bad[c] += !f(static_cast<std::uint32_t>(s));
    });
    std::uint64_t total = 0;
    for (auto b : bad) total += b;
    return total;
}

// Vector draws of the integer generator, in calls of 10^6 continuing the seed, against
// one reference draw at a time; restarts at every 10^7 draws with a new seed.
template <class G, class R, class Many, class One>
std::uint64_t draws(std::uint64_t n, Many many, One one) {
    constexpr std::uint64_t kCall = 1000000, kRestart = 10000000;
    G g;
    R r;
    std::vector<double> v(kCall);
    double seed = 0, rseed = 0, out = 0, rout = 0;
    std::uint64_t bad = 0;
    for (std::uint64_t done = 0; done < n;) {
        if (done % kRestart == 0) seed = rseed = -1.0 - static_cast<double>(done / kRestart * 7919);
        const std::uint64_t k = std::min(kCall, n - done);
        many(g, &seed, v.data(), static_cast<double>(k), &out);
        for (std::uint64_t i = 0; i < k; ++i) {
            one(r, &rseed, &rout);
            bad += v[i] != rout;
        }
        bad += seed != rseed;
        done += k;
    }
    return bad;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    numlib::Pool pool(argc > 2 ? std::atoi(argv[2]) : 4);
    struct Row {
        const char* what;
        std::uint64_t checked, bad;
    };
    std::vector<Row> rows;
    rows.push_back({"16807 s mod 2^31-1, s in 0..2^31", kTwo31 + 1,
                    everyInput(pool, kTwo31, [](std::uint32_t s) {
                        return pel3::step1(s) == pel3ref::schrage(pel3ref::kGen1, s);
                    })});
    rows.push_back({"40014 s mod 2147483563, s in 0..2^31", kTwo31 + 1,
                    everyInput(pool, kTwo31, [](std::uint32_t s) {
                        return pel3::step2(s) == pel3ref::schrage(pel3ref::kGen2a, s);
                    })});
    rows.push_back({"40692 s mod 2147483399, s in 0..2^31-1", kTwo31,
                    everyInput(pool, kTwo31 - 1, [](std::uint32_t s) {
                        const std::int32_t ref = pel3ref::schrage2(static_cast<std::int32_t>(s));
                        return pel3::step2b(s) == static_cast<std::uint32_t>(ref);
                    })});
    rows.push_back({"slot h div 67108862, h in 0..2147483562", 2147483563ull,
                    everyInput(pool, 2147483562ull, [](std::uint32_t h) {
                        return pel3::slot2(h) == h / 67108862u;
                    })});
    rows.push_back({"generator 1 draws and seeds", n,
                    draws<pel3::Gen1, pel3ref::Gen1>(n, pel3::rndu1, pel3ref::rnd1)});
    rows.push_back({"generator 2 draws and seeds", n,
                    draws<pel3::Gen2, pel3ref::Gen2>(n, pel3::rndu2, pel3ref::rnd2)});

    int failed = 0;
    for (const Row& r : rows) {
        std::printf("%-44s %12llu checked %llu mismatches\n", r.what,
                    static_cast<unsigned long long>(r.checked),
                    static_cast<unsigned long long>(r.bad));
        failed += r.bad != 0;
    }
    std::printf("%d passed, %d failed\n", static_cast<int>(rows.size()) - failed, failed);
    return failed != 0;
}

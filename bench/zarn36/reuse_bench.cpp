// Sample reuse on small data: a fit with 10-fold cross-validation (nxv 10: ten trial fits
// and the final one) at 8 workers against the same fit at one worker, timed in the same
// run; counter vs_1 is the one-worker time over this one. Each case also checks that the
// record is the one-worker record, bit for bit.
//
// Data: bench::synthetic, p = 10, nk 21, mi 2, speed 4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <vector>

#include "entry.h"
#include "state.h"
#include "synthetic.h"

namespace {

using namespace zarn36;

constexpr int kNk = 21, kMi = 2;

struct Result {
    int status = -1;
    std::vector<double> rmodel, imodel;
    bool operator==(const Result&) const = default;
};

Result fit(const bench::Data& d, int threads, int nxv) {
    State st;
    st.workers.threads = threads;
    Result r;
    r.rmodel.resize(static_cast<std::size_t>(3 + 5 * kNk + kNk * (5 * kMi + 1) + 2 * d.p + 1));
    r.imodel.resize(static_cast<std::size_t>(21 + kNk * (8 + 3 * kMi)));
    const std::vector<double> x(d.x.begin(), d.x.end()), y(d.y.begin(), d.y.end()),
        w(d.w.begin(), d.w.end()), lx(d.lx.begin(), d.lx.end());
    const double n = d.n, p = d.p, nk = kNk, mi = kMi, lr = static_cast<double>(r.rmodel.size()),
                 li = static_cast<double>(r.imodel.size()), zero = 0, speed = 4, df = 3,
                 dnxv = nxv, seed = 4711;
    r.status = fit_entry(st, &n, &p, x.data(), y.data(), w.data(), &nk, &mi, lx.data(),
                         r.rmodel.data(), r.imodel.data(), &lr, &li, &zero, &zero, &zero, &speed,
                         &zero, &df, &dnxv, &seed, &zero, &zero, &zero);
    return r;
}

// Args: n, workers, nxv.
void BM_ReuseSmall(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0)), threads = static_cast<int>(bs.range(1));
    const int nxv = static_cast<int>(bs.range(2));
    const bench::Data d = bench::synthetic(n);
    const Result one = fit(d, 1, nxv);
    if (!(fit(d, threads, nxv) == one)) {
        bs.SkipWithError("the record differs from the one-worker record");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double ours = 0, serial = 0;
    for (auto _ : bs) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(fit(d, threads, nxv));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(fit(d, 1, nxv));
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        serial += std::chrono::duration<double>(t2 - t1).count();
    }
    const double it = static_cast<double>(bs.iterations());
    bs.counters["s_per_fit"] = ours / it;
    bs.counters["s_per_fit_1"] = serial / it;
    bs.counters["vs_1"] = serial / ours;
}

BENCHMARK(BM_ReuseSmall)
    ->Args({2000, 8, 10})
    ->Args({8000, 2, 10})
    ->Args({8000, 4, 10})
    ->Args({8000, 8, 10})
    ->Args({8000, 8, 5})
    ->Args({8000, 8, -3})
    ->Args({20000, 8, 10})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

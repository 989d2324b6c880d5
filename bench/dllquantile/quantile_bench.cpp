// Beta quantiles and tails against Boost.Math on the same inputs, in the same run.
// Counters: per-second rates of both, ratio = Boost time / our time (> 1: we are faster),
// and the largest relative difference between the two results (quantiles above 1e-40,
// tails above 1e-280, where neither side's absolute limits decide).
// Threads: a call split over 2, 4 or 8 workers against the same call on one, beside a
// loop of pure arithmetic split the same way (the speedup the machine allows right now).
#include <benchmark/benchmark.h>

#include <boost/math/special_functions/beta.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "betaratio.h"
#include "dllquantile.h"
#include "entry.h"
#include "sync.h"

namespace {

constexpr int kCount = 100000;

struct Inputs {
    std::vector<double> p, q, a, b, x;
};

// Shapes log-uniform on [1e-2, 1e3]; p uniform on (0, 1) with one in eight in the far tails.
const Inputs& inputs() {
    static Inputs in = [] {
        Inputs r;
        std::mt19937_64 g(20261221);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < kCount; ++i) {
            double p = u(g);
            if (i % 8 == 0) p = std::pow(10.0, -1.0 - 14.0 * u(g));
            if (i % 16 == 1) p = 1.0 - std::pow(10.0, -1.0 - 14.0 * u(g));
            r.p.push_back(p);
            r.q.push_back(1.0 - p);
            r.a.push_back(std::pow(10.0, -2.0 + 5.0 * u(g)));
            r.b.push_back(std::pow(10.0, -2.0 + 5.0 * u(g)));
            r.x.push_back(u(g));
        }
        return r;
    }();
    return in;
}

using boost_no_promote = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

template <class F>
double seconds(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double reldiff(double u, double v) {
    double m = std::max(std::fabs(u), std::fabs(v));
    return m > 0 ? std::fabs(u - v) / m : 0.0;
}

void report(benchmark::State& st, double ours, double peer, double diff) {
    st.counters["ours_per_s"] = benchmark::Counter(kCount / ours);
    st.counters["boost_per_s"] = benchmark::Counter(kCount / peer);
    st.counters["ratio"] = peer / ours;
    st.counters["max_rel_diff"] = diff;
}

// The export over 1e5 elements against boost::math::ibeta_inv (default and double policies).
template <class Policy>
void Quantiles(benchmark::State& st) {
    const Inputs& in = inputs();
    std::vector<double> x(kCount), xb(kCount);
    double ours = 0, peer = 0, diff = 0;
    for (auto _ : st) {
        double t = seconds([&] {
            double n = kCount;
            dllquantile(&n, const_cast<double*>(in.p.data()), const_cast<double*>(in.q.data()),
                        const_cast<double*>(in.a.data()), const_cast<double*>(in.b.data()), x.data());
        });
        double tb = seconds([&] {
            for (int i = 0; i < kCount; ++i) xb[i] = boost::math::ibeta_inv(in.a[i], in.b[i], in.p[i], Policy());
        });
        st.SetIterationTime(t);
        ours += t;
        peer += tb;
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(xb.data());
    }
    // Compare the unknown the search fixed (x when p <= q, else 1 - x), above the search's
    // absolute tolerance of 1e-50.
    for (int i = 0; i < kCount; ++i) {
        bool lower = in.p[i] <= in.q[i];
        double u = lower ? x[i] : 1 - x[i], ub = lower ? xb[i] : 1 - xb[i];
        if (u > 1e-40) diff = std::max(diff, reldiff(u, ub));
    }
    report(st, ours / st.iterations(), peer / st.iterations(), diff);
}

// Both tails at 1e5 points against boost::math::ibeta and ibetac.
template <class Policy>
void Tails(benchmark::State& st) {
    const Inputs& in = inputs();
    std::vector<double> w(kCount), wb(kCount);
    double ours = 0, peer = 0, diff = 0;
    for (auto _ : st) {
        double t = seconds([&] {
            for (int i = 0; i < kCount; ++i) {
                double lo, up, y = 1.0 - in.x[i];
                dq::betatails(in.x[i], y, in.a[i], in.b[i], lo, up);
                w[i] = lo < up ? lo : up;
            }
        });
        double tb = seconds([&] {
            for (int i = 0; i < kCount; ++i) {
                double lo = boost::math::ibeta(in.a[i], in.b[i], in.x[i], Policy());
                wb[i] = lo < 0.5 ? lo : boost::math::ibetac(in.a[i], in.b[i], in.x[i], Policy());
            }
        });
        st.SetIterationTime(t);
        ours += t;
        peer += tb;
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(wb.data());
    }
    for (int i = 0; i < kCount; ++i)
        if (w[i] > 1e-280) diff = std::max(diff, reldiff(w[i], wb[i]));
    report(st, ours / st.iterations(), peer / st.iterations(), diff);
}

// Arithmetic only, a task as long as a task of quantiles: one dependent chain (bound by
// latency), or four independent ones (bound by the core's arithmetic throughput, which a
// sibling hardware thread shares).
template <int Chains>
void calibration(int tasks, int threads, std::vector<double>& sink) {
    numlib::Pool pool(threads);
    pool.run(static_cast<std::size_t>(tasks), [&](std::size_t t, int) {
        double v[Chains];
        for (int c = 0; c < Chains; ++c) v[c] = 1.0 + static_cast<double>(t + c) * 1e-9;
        for (int k = 0; k < 200000; ++k)
            for (int c = 0; c < Chains; ++c) v[c] = v[c] * 0.999999 + 1e-6;
        double sum = 0;
        for (int c = 0; c < Chains; ++c) sum += v[c];
        sink[t] = sum;
    });
}

// The first elements of the inputs on 1 and on range(0) workers, then the calibration loop
// on as many tasks at 1 and range(0) workers; all timed in every iteration.
void QuantileThreads(benchmark::State& st) {
    constexpr int n = 20000;
    const int threads = static_cast<int>(st.range(0));
    const Inputs& in = inputs();
    std::vector<double> x1(n), xt(n);
    const int tasks = (n - 1) / dq::kTask + 1;
    std::vector<double> sink(tasks);
    double one = 0, many = 0, cone = 0, cmany = 0, tone = 0, tmany = 0;
    for (auto _ : st) {
        auto solve = [&](std::vector<double>& x, int t) {
            return seconds([&] {
                dq::quantiles(n, in.p.data(), in.q.data(), in.a.data(), in.b.data(), x.data(), t);
            });
        };
        one += solve(x1, 1);
        const double t = solve(xt, threads);
        many += t;
        cone += seconds([&] { calibration<1>(tasks, 1, sink); });
        cmany += seconds([&] { calibration<1>(tasks, threads, sink); });
        tone += seconds([&] { calibration<4>(tasks, 1, sink); });
        tmany += seconds([&] { calibration<4>(tasks, threads, sink); });
        st.SetIterationTime(t);
        benchmark::DoNotOptimize(sink.data());
    }
    if (std::memcmp(x1.data(), xt.data(), n * sizeof(double)) != 0)
        st.SkipWithError("threaded results differ from the serial ones");
    st.counters["speedup"] = one / many;
    st.counters["calibration_speedup"] = cone / cmany;
    st.counters["calibration4_speedup"] = tone / tmany;
    st.counters["serial_us_per_element"] = one / st.iterations() / n * 1e6;
}

BENCHMARK(QuantileThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(Quantiles, boost::math::policies::policy<>)->Name("Quantiles/boost_default")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Quantiles, boost_no_promote)->Name("Quantiles/boost_double")
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Tails, boost::math::policies::policy<>)->Name("Tails/boost_default")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Tails, boost_no_promote)->Name("Tails/boost_double")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

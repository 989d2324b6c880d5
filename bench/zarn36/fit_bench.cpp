// Whole fits on generated data, y = 10 sin(pi x1 x2) + 20 (x3 - 0.5)^2 + 10 x4 + 5 x5 +
// noise over 10 uniform predictors. Each fit reports its peer ratio against an ordinary
// weighted least-squares fit of the same rows on all 10 predictors (timed in the same
// run), the heap the fit itself allocates beyond its working arrays, and the knot
// search's cost per (observation x orthonormal column) it visits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <vector>

#include "driver/fit.h"
#include "driver/scaling.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "settings.h"
#include "state.h"
#include "synthetic.h"

// Heap accounting: bytes live and the peak since the last reset.
namespace {
// Both counts hold the sizes callers asked for, without the 16-byte headers. BM_Fit sets g_peak
// back to g_live just before a fit, so their later difference is what that fit added at its
// highest point.
std::size_t g_live = 0, g_peak = 0;
}  // namespace

// Each block starts with a 16-byte header that stores its size, so that delete can subtract the
// same amount. Sixteen bytes rather than eight keep the returned pointer on the 16-byte alignment
// malloc gives on 64-bit platforms. The default array forms forward here and are counted too.
void* operator new(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    g_live += n;
    if (g_live > g_peak) g_peak = g_live;
    return static_cast<char*>(p) + 16;
}
// Steps back over the header to the pointer malloc returned; free must get that one. Null has no
// header, hence the early return.
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    char* base = static_cast<char*>(p) - 16;
    g_live -= *reinterpret_cast<std::size_t*>(base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace zarn36;

using bench::Data;

Data make(int n) { return bench::synthetic(n); }

// Ordinary weighted least squares on all predictors: normal equations, Gaussian elimination.
double wls(const Data& d) {
    const int k = d.p + 1;
    // The normal equations as a row-major k by k + 1 matrix with the right-hand side in the last
    // column: for p = 10, k is 11 and a has 11 * 12 = 132 entries. row is one observation: the
    // intercept's 1, the predictors, then y.
    std::vector<double> a(static_cast<std::size_t>(k) * (k + 1), 0.0), row(k + 1);
    for (int i = 0; i < d.n; ++i) {
        row[0] = 1.0;
        for (int j = 1; j <= d.p; ++j) row[j] = d.x[static_cast<std::size_t>(j - 1) * d.n + i];
        row[k] = d.y[i];
        for (int r = 0; r < k; ++r) {
            const double wr = d.w[i] * row[r];
            // Only the upper triangle and the right-hand side are summed. The matrix is symmetric,
            // so the lower half is copied afterwards, before elimination reads it.
            for (int c = r; c <= k; ++c) a[r * (k + 1) + c] += wr * row[c];
        }
    }
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < r; ++c) a[r * (k + 1) + c] = a[c * (k + 1) + r];
    }
    // Elimination without row swaps: each pivot divides, so it must not be zero. That needs
    // linearly independent columns, and so at least k rows.
    for (int c = 0; c < k; ++c) {
        for (int r = c + 1; r < k; ++r) {
            const double f = a[r * (k + 1) + c] / a[c * (k + 1) + c];
            for (int j = c; j <= k; ++j) a[r * (k + 1) + j] -= f * a[c * (k + 1) + j];
        }
    }
    // After elimination the last row has one unknown left, the last predictor's coefficient, here
    // a[131] / a[130]. The other coefficients are not solved for; returning this one gives the
    // caller a result that depends on the whole computation.
    double b = a[(k - 1) * (k + 1) + k] / a[(k - 1) * (k + 1) + k - 1];
    return b;
}

double seconds_of(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Fit(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0));
    const int nk = static_cast<int>(bs.range(1));
    const int mi = static_cast<int>(bs.range(2));
    const int level = static_cast<int>(bs.range(3));
    // The rows are kept between cases. FitArgs varies n slowest, so consecutive cases with the
    // same n share one data set.
    static int cached_n = 0;
    static Data data;
    if (cached_n != n) {
        data = make(n);
        cached_n = n;
    }
    State st;
    print(st, 0);
    speed(st, level);
    const FitNeeds need = fitneeds(st, n, data.p, data.x.data(), nk, mi, data.lx.data());
    // Allocated before the baseline is taken, so these arrays count in work_MB and not in
    // extra_heap_B.
    std::vector<float> rmodel(need.rmodel), rwork(need.rwork);
    std::vector<int> imodel(need.imodel), iwork(need.iwork);
    std::vector<double> dwork(need.dwork);
    double fit_s = 0, peer_s = 0;
    std::size_t extra = 0;
    for (auto _ : bs) {
        bs.PauseTiming();
        // The fit gets writable pointers, so each iteration works on fresh copies; data itself
        // stays unchanged for wls and the next iteration.
        std::vector<float> x = data.x, y = data.y, w = data.w;
        std::fill(rmodel.begin(), rmodel.end(), 0.0f);
        std::fill(imodel.begin(), imodel.end(), 0);
        // Comes after the copies, which therefore belong to the baseline. A fit that allocates
        // nothing leaves extra at 0.
        g_peak = g_live;
        const std::size_t base = g_live;
        bs.ResumeTiming();
        fit_s += seconds_of([&] {
            benchmark::DoNotOptimize(zarn(st, n, data.p, x.data(), y.data(), w.data(), nk, mi,
                                          data.lx.data(), rmodel.data(), imodel.data(),
                                          rwork.data(), dwork.data(), iwork.data()));
        });
        bs.PauseTiming();
        // The peak must be read before wls runs, because its own vectors also pass through
        // operator new and could raise it.
        extra = std::max(extra, g_peak - base);
        peer_s += seconds_of([&] { benchmark::DoNotOptimize(wls(data)); });
        bs.ResumeTiming();
    }
    const double work_bytes = 4.0 * need.rwork + 8.0 * need.dwork + 4.0 * need.iwork +
                              4.0 * need.rmodel + 4.0 * need.imodel;
    bs.counters["peer_ratio"] = fit_s / peer_s;
    bs.counters["work_MB"] = work_bytes / 1e6;
    bs.counters["extra_heap_B"] = static_cast<double>(extra);
}

// The forward and backward passes alone, on the scaled data, counting the knot search.
void BM_KnotSearch(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0));
    const int nk = static_cast<int>(bs.range(1));
    const int mi = static_cast<int>(bs.range(2));
    const int level = static_cast<int>(bs.range(3));
    // A private copy, not the cached one in BM_Fit, because atoscl rescales d.x in place.
    Data d = make(n);
    State st;
    speed(st, level);
    std::vector<int> order(d.x.size());
    for (int j = 0; j < d.p; ++j) {
        int* a = order.data() + static_cast<std::size_t>(j) * n;
        // Column j of the order table starts as the row numbers 1..n, counted from 1, and psort
        // arranges them by that predictor's values. atoscl and the passes both read the table, so
        // it is built first.
        std::iota(a, a + n, 1);
        psort(d.x.data() + static_cast<std::size_t>(j) * n, a, 1, n);
    }
    std::vector<float> centre(d.p), scale(d.p), ctab(2 * d.p + 1), tb(5 * nk);
    atoscl(st, n, d.p, d.w.data(), d.x.data(), d.lx.data(), order.data(), centre.data(),
           scale.data(), ctab.data());
    std::vector<float> bx(static_cast<std::size_t>(n) * (nk + 1));
    // The second size wins only for very few rows: with nk = 21 it is 22 * 22 = 484, more than 21
    // n up to n = 23.
    std::vector<double> q(std::max<std::size_t>(static_cast<std::size_t>(n) * nk, (nk + 1) * (nk + 1)));
    std::vector<double> proj(4 * nk + 1);
    PassCounters total;
    double pass_s = 0;
    for (auto _ : bs) {
        PassCounters c;
        float lin0 = 0;
        const PassInput in{n, d.p, nk, mi, d.x.data(), d.y.data(), d.w.data(), d.lx.data(),
                           order.data(), 0, 3.0f, 0.0f};
        pass_s += seconds_of([&] {
            zarngo(st, in, lin0, tb.data(), ctab.data(), PassWork{bx.data(), q.data(), proj.data()},
                   nullptr, &c);
        });
        total.knot_cells += c.knot_cells;
        total.knot_obs += c.knot_obs;
        total.knot_ns += c.knot_ns;
    }
    bs.counters["cells"] = static_cast<double>(total.knot_cells) / bs.iterations();
    // A ratio of two totals, so unlike cells it needs no division by the iteration count.
    bs.counters["ns_per_cell"] = static_cast<double>(total.knot_ns) / total.knot_cells;
    bs.counters["knot_share"] = total.knot_ns * 1e-9 / pass_s;
}

void FitArgs(benchmark::internal::Benchmark* b) {
    // 3 * 2 * 2 * 2 = 24 cases; the two added below run a million rows only at nk 21 and level 4.
    for (int n : {1000, 10000, 100000}) {
        for (int nk : {21, 41}) {
            for (int mi : {1, 2}) {
                for (int level : {1, 4}) b->Args({n, nk, mi, level});
            }
        }
    }
    b->Args({1000000, 21, 1, 4});
    b->Args({1000000, 21, 2, 4});
}

BENCHMARK(BM_Fit)->Apply(FitArgs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KnotSearch)
    ->Args({10000, 21, 2, 1})
    ->Args({10000, 41, 2, 4})
    ->Args({100000, 21, 2, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

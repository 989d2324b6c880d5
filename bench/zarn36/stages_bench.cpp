// Cost of the stages beyond the linear search, each against a peer in the same run:
// categorical predictors with 3, 10 and 30 categories against the same columns taken as
// ordinal; the cubic stage (family tables and cubic fit) against the passes it follows;
// sample reuse with nxv folds against the plain fit (expected ratio about nxv + 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "cubic/cubic.h"
#include "cubic/family.h"
#include "driver/fit.h"
#include "driver/scaling.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "model/record.h"
#include "settings.h"
#include "state.h"
#include "synthetic.h"

namespace {

using namespace zarn36;

using bench::Data;
using bench::synthetic;

double seconds_of(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One whole fit of d with nk = 21, mi = 2 at speed 4.
double fit_seconds(State& st, const Data& d, const std::vector<int>& lx) {
    const int nk = 21, mi = 2;
    const FitNeeds need = fitneeds(st, d.n, d.p, d.x.data(), nk, mi, lx.data());
    std::vector<float> rmodel(need.rmodel, 0.0f), rwork(need.rwork);
    std::vector<int> imodel(need.imodel, 0), iwork(need.iwork);
    std::vector<double> dwork(need.dwork);
    std::vector<float> x = d.x, y = d.y, w = d.w;
    return seconds_of([&] {
        benchmark::DoNotOptimize(zarn(st, d.n, d.p, x.data(), y.data(), w.data(), nk, mi,
                                      lx.data(), rmodel.data(), imodel.data(), rwork.data(),
                                      dwork.data(), iwork.data()));
    });
}

State host_state(int nxv) {
    State st;
    print(st, 0);
    speed(st, 4);
    xvalid(st, nxv);
    return st;
}

// Categorical x9, x10 with nc categories; peer: the same codes taken as ordinal.
void BM_Categorical(benchmark::State& bs) {
    const int nc = static_cast<int>(bs.range(0));
    const Data d = synthetic(10000, nc, 4242);
    std::vector<int> cat = d.lx;
    cat[8] = cat[9] = -1;
    double fit_s = 0, peer_s = 0;
    for (auto _ : bs) {
        State a = host_state(0), b = host_state(0);
        fit_s += fit_seconds(a, d, cat);
        bs.PauseTiming();
        peer_s += fit_seconds(b, d, d.lx);
        bs.ResumeTiming();
    }
    bs.counters["fit_s"] = fit_s / bs.iterations();
    bs.counters["peer_ratio"] = fit_s / peer_s;
}
BENCHMARK(BM_Categorical)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Family tables and cubic fit after the passes, on the scaled data; peer: the passes.
void BM_CubicShare(benchmark::State& bs) {
    const int n = static_cast<int>(bs.range(0));
    const int nk = 21, mi = 2;
    Data d = synthetic(n, 10, 4242);
    d.lx[8] = d.lx[9] = -1;
    State st = host_state(0);
    std::vector<int> order(d.x.size());
    for (int j = 0; j < d.p; ++j) {
        int* a = order.data() + static_cast<std::size_t>(j) * n;
        std::iota(a, a + n, 1);
        psort(d.x.data() + static_cast<std::size_t>(j) * n, a, 1, n);
    }
    const Layout lay{nk, mi};
    const FitNeeds need = fitneeds(st, n, d.p, d.x.data(), nk, mi, d.lx.data());
    std::vector<float> rmodel(need.rmodel, 0.0f);
    std::vector<int> imodel(need.imodel, 0);
    std::vector<float> centre(d.p), scale(d.p);
    float* tb = rmodel.data() + lay.tb() - 1;
    float* ctab = rmodel.data() + lay.ctab() - 1;
    atoscl(st, n, d.p, d.w.data(), d.x.data(), d.lx.data(), order.data(), centre.data(),
           scale.data(), ctab);
    std::vector<float> bx(static_cast<std::size_t>(n) * (nk + 1)), range(2 * d.p);
    std::vector<double> q(std::max<std::size_t>(static_cast<std::size_t>(n) * nk, (nk + 1) * (nk + 1)));
    std::vector<double> proj(4 * nk + 1 + (nk + 2) * 11), normal(nk * (2 * nk + 3));
    std::vector<int> iscr(std::max<std::size_t>(ccollneeds(nk, mi), 2 * 10));
    double pass_s = 0, cubic_s = 0;
    for (auto _ : bs) {
        float lin0 = 0;
        const PassInput in{n, d.p, nk, mi, d.x.data(), d.y.data(), d.w.data(), d.lx.data(),
                           order.data(), 0, 3.0f, 0.0f};
        pass_s += seconds_of([&] {
            zarngo(st, in, lin0, tb, ctab, PassWork{bx.data(), q.data(), proj.data()});
        });
        int* fam = imodel.data() + lay.fam() - 1;
        int* fcat = imodel.data() + lay.fcat() - 1;
        int* fsub = imodel.data() + lay.fsub() - 1;
        int* fvar = imodel.data() + lay.fvar() - 1;
        cubic_s += seconds_of([&] {
            ccoll(nk, mi, tb, ctab, fam, fcat, fsub, fvar, iscr.data());
            cubic(st, n, d.p, d.x.data(), d.y.data(), d.w.data(), nk, mi, tb, ctab, fam, fcat,
                  fsub, fvar, rmodel.data() + lay.cub0() - 1, rmodel.data() + lay.cub() - 1,
                  CubicWork{bx.data(), range.data(), iscr.data(), normal.data()});
        });
    }
    bs.counters["cubic_share"] = cubic_s / (cubic_s + pass_s);
    bs.counters["peer_ratio"] = cubic_s / pass_s;
}
BENCHMARK(BM_CubicShare)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Sample reuse with nxv folds; peer: the same fit without it.
void BM_SampleReuse(benchmark::State& bs) {
    const int nxv = static_cast<int>(bs.range(0));
    const Data d = synthetic(10000, 0, 4242);
    double fit_s = 0, peer_s = 0;
    for (auto _ : bs) {
        State a = host_state(nxv), b = host_state(0);
        fit_s += fit_seconds(a, d, d.lx);
        bs.PauseTiming();
        peer_s += fit_seconds(b, d, d.lx);
        bs.ResumeTiming();
    }
    bs.counters["fit_s"] = fit_s / bs.iterations();
    bs.counters["peer_ratio"] = fit_s / peer_s;
}
BENCHMARK(BM_SampleReuse)->Arg(10)->Arg(-4)->Unit(benchmark::kMillisecond);

}  // namespace

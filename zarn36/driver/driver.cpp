// The fit driver: lays out the model record, orders, codes and standardizes the data,
// runs the fitting stages and restores the data.
#include "driver/driver.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "cubic/cubic.h"
#include "cubic/family.h"
#include "driver/fit.h"
#include "driver/scaling.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "forward/queue.h"
#include "logistic/logit.h"
#include "model/eval.h"
#include "model/record.h"
#include "reuse/cvzarn.h"
#include "status.h"
#include "sync.h"
#include "view.h"

namespace zarn36 {

namespace {

using u64 = unsigned long long;
constexpr u64 kLimit = static_cast<u64>(INT32_MAX);

std::size_t clip(u64 v) {
    return v > static_cast<u64>(SIZE_MAX) ? SIZE_MAX : static_cast<std::size_t>(v);
}

// Distinct values of every categorical column: total count and largest count.
void categories(int n, int p, const float* x, const int* lx, u64& total, u64& nc_max) {
    total = 0;
    nc_max = 0;
    std::vector<float> col;
    for (int j = 0; j < p; ++j) {
        if (lx[j] >= 0) continue;
        const float* xj = x + static_cast<std::ptrdiff_t>(j) * n;
        col.assign(xj, xj + n);
        std::sort(col.begin(), col.end());
        const u64 nc = static_cast<u64>(std::unique(col.begin(), col.end()) - col.begin());
        total += nc;
        nc_max = std::max(nc_max, nc);
    }
}

}  // namespace

Partition partition(long long n_, long long p_, long long nk_, long long ncmax_, bool reuse) {
    const u64 n = static_cast<u64>(std::max(n_, 0LL));
    const u64 p = static_cast<u64>(std::max(p_, 0LL));
    const u64 nk = static_cast<u64>(std::max(nk_, 0LL));
    const u64 ncm = static_cast<u64>(std::max(ncmax_, 0LL));
    u64 a = std::max(n * (nk + 1), 2 * n);
    if (reuse) a = std::max(a, (nk + 1) * (nk + 1) + 4);
    const u64 s2 = n + std::max({3 * n + 5 * nk, 2 * p, 4 * n, 2 * n + 5 * nk + p});
    const u64 b = a + 1 + s2;
    const u64 rlen = a + s2 + 2 * p + (reuse ? 2 * n + 4 * nk : 0);
    const u64 c = std::max(n * nk, (nk + 1) * (nk + 1));
    const u64 dlen =
        std::max(c + std::max(4 * nk + 1, 2 * nk + (nk + 2) * (ncm + 1)), nk * (2 * nk + 3));
    const u64 ilen = n * p + 2 * ncm;
    return Partition{1, clip(a + 1), clip(b), clip(b + p), clip(b + 2 * p), clip(rlen),
                     clip(c + 1), clip(dlen), clip(ilen)};
}

int lcm(int p, int nk, const float* tb_, const float* ctab_) {
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    auto ncat = [&](int v) { return decode(ctab(2 * v + 1)) - decode(ctab(2 * v)) + 1; };
    int best = -1;
    int len = 0;
    for (int m = 1; m <= nk; ++m) {
        const int v = decode_var(tb(2, m));
        if (v < 1 || v > p || !(ctab(2 * v) > 0.0f)) continue;
        const int s = decode(tb(3, m));
        if (s > best) {
            best = s;
            len = s + ncat(v);
        }
    }
    if (best >= 0) return len;
    int total = 0;
    for (int v = 1; v <= p; ++v) {
        if (ctab(2 * v) > 0.0f) total += ncat(v);
    }
    return 2 * p + 1 + total;
}

FitNeeds fitneeds(const State& st, int n, int p, const float* x, int nk, int mi, const int* lx) {
    u64 total = 0, ncm = 0;
    categories(n, p, x, lx, total, ncm);
    const bool reuse = st.driver.nxv != 0 || st.pass.xvflag != 0;
    const Partition part = partition(n, p, nk, static_cast<long long>(ncm), reuse);
    const u64 un = static_cast<u64>(n), up = static_cast<u64>(p);
    const u64 unk = static_cast<u64>(nk), umi = static_cast<u64>(mi);
    // Subset vectors: at most one per term, plus the working vector of a search.
    const u64 ctab = 2 * up + 1 + total + (unk + 2) * ncm;
    const u64 ctab_pos = 5 * unk + 3 + unk * (5 * umi + 1);
    const u64 rmodel = ctab_pos + ctab - 1;
    const u64 imodel = 21 + unk * (8 + 3 * umi);
    // After the passes iwork also holds the family tables' scratch.
    const u64 ilen = std::max<u64>(part.ilen, ccollneeds(nk, mi));
    FitNeeds need{part.rlen, part.dlen, clip(ilen), clip(rmodel), clip(imodel)};
    // Every position of the record and of the work arrays must be an int.
    if (rmodel > kLimit || imodel > kLimit || un * up > kLimit || part.rlen > kLimit ||
        part.dlen > kLimit || part.ilen > kLimit) {
        need = FitNeeds{SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX};
    }
    return need;
}

namespace {

// Whether the pass ended without a term because y varies too widely for its criteria:
// every candidate's criterion is its residual mean square (at most the variance of y)
// times its new-variable factor, and one at or above kNoCandidate cannot qualify. A
// response whose variance reaches it leaves a model without terms that says nothing.
bool too_wide(const PassSummary& pass, float fv, int nk, const float* tb_) {
    Mat1<const float> tb(tb_, 5);
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) != 0.0f) return false;
    }
    const double factor = std::max(1.0, 1.0 + static_cast<double>(fv));
    return !(pass.var * factor < static_cast<double>(kNoCandidate));
}

}  // namespace

int fit_workers(const State& st, int n, int nk) {
    const int threads =
        st.workers.threads > 0 ? st.workers.threads : numlib::env_threads("ZARN36_THREADS");
    // Sample reuse repeats the passes once per trial.
    const double fits = 1.0 + static_cast<double>(trial_fits(st.driver.nxv, n));
    return static_cast<double>(n) * nk * fits >= st.workers.min_work ? std::max(threads, 1) : 1;
}

namespace {

int zarn1(State& st, int n, int p, float* x, float* y, float* w, int nk, int mi, const int* lx,
          float& lin0, float* tb, float* ctab, int* fam, int* fcat, int* fsub,
          int* fvar, float& cub0, float* cub, float* rwork, double* dwork, int* iwork) {
    // The positions used here do not depend on the category counts.
    const Partition part = partition(n, p, nk, 0, st.driver.nxv != 0 || st.pass.xvflag != 0);
    float* centre = rwork + (part.centre - 1);
    float* scale = rwork + (part.scale - 1);
    const int threads = fit_workers(st, n, nk);
    std::optional<numlib::Pool> pool;
    if (threads > 1) pool.emplace(threads);
    numlib::Pool* workers = pool ? &*pool : nullptr;

    psortcols(n, p, x, iwork, workers);
    atoscl(st, n, p, w, x, lx, iwork, centre, scale, ctab, workers);

    const PassWork wk{rwork, dwork, dwork + (part.proj - 1), workers};
    if (st.driver.nxv != 0) {
        // Estimates df from held-out data; the trial fits' models are overwritten below.
        const PassInput trial{n, p, nk, mi, x, y, w, lx, iwork,
                              st.driver.ms, st.driver.df, st.driver.fv};
        float* folds = rwork + (part.folds - 1);
        cvzarn(st, trial, lin0, tb, ctab, wk, folds, folds + 2 * static_cast<std::ptrdiff_t>(n));
    }

    const PassInput in{n, p, nk, mi, x, y, w, lx, iwork, st.driver.ms, st.driver.df, st.driver.fv};
    PassSummary pass;
    int status = zarngo(st, in, lin0, tb, ctab, wk, &pass);
    if (status == kOk && too_wide(pass, st.driver.fv, nk, tb)) status = kSpreadTooLarge;
    if (st.driver.nxv != 0) {
        // Columns past the final pass's terms may still hold a trial fit's: they go, so
        // that the record (and the size of ctab taken from it) is the final model's alone.
        Mat1<float> t(tb, 5);
        for (int m = pass.kf + 1; m <= nk; ++m) t(2, m) = t(3, m) = t(4, m) = 0.0f;
    }

    // The refits' design (n (nk + 3)) and product (n) run on into the scratch area,
    // which ends before centre.
    const int il = st.driver.il;
    const std::ptrdiff_t a = static_cast<std::ptrdiff_t>(part.scratch) - 1;
    if (il > 0) logitl(st, n, x, y, w, nk, il, &lin0, tb, ctab, rwork, dwork);
    ccoll(nk, mi, tb, ctab, fam, fcat, fsub, fvar, iwork);
    cubic(st, n, p, x, y, w, nk, mi, tb, ctab, fam, fcat, fsub, fvar, &cub0, cub,
          CubicWork{rwork, rwork + a, iwork, dwork, workers});
    if (il > 0) {
        logitc(st, n, x, y, w, nk, il, ctab, fam, fcat, fsub, fvar, &cub0, cub, rwork,
               rwork + static_cast<std::ptrdiff_t>(n) * (nk + 3), dwork);
    }

    orgpl(centre, scale, p, nk, tb, ctab);
    orgpc(centre, scale, fsub, fvar, cub);
    sclato(st, n, p, x, centre, scale, ctab, workers);
    return status;
}

}  // namespace

int zarn(State& st, int n, int p, float* x, float* y, float* w, int nk, int mi, const int* lx,
         float* rmodel, int* imodel_, float* rwork, double* dwork, int* iwork) {
    const Layout lay{nk, mi};
    Vec1<int> im(imodel_);
    im(kIlen) = lay.ilen();
    im(kN) = n;
    im(kP) = p;
    im(kNk) = nk;
    im(kMi) = mi;
    im(kFamPos) = lay.fam();
    im(kFcatPos) = lay.fcat();
    im(kFsubPos) = lay.fsub();
    im(kFvarPos) = lay.fvar();
    im(kLin0Pos) = lay.lin0();
    im(kTbPos) = lay.tb();
    im(kCub0Pos) = lay.cub0();
    im(kCubPos) = lay.cub();
    im(kCtabPos) = lay.ctab();
    float* tb = rmodel + (lay.tb() - 1);
    float* ctab = rmodel + (lay.ctab() - 1);
    const int status = zarn1(st, n, p, x, y, w, nk, mi, lx, rmodel[lay.lin0() - 1], tb, ctab,
                             im.ptr(lay.fam()), im.ptr(lay.fcat()), im.ptr(lay.fsub()),
                             im.ptr(lay.fvar()), rmodel[lay.cub0() - 1], rmodel + (lay.cub() - 1),
                             rwork, dwork, iwork);
    im(kRlen) = lay.ctab() + lcm(p, nk, tb, ctab) - 1;
    freepar(st);
    return status;
}

void dropcubic(int n, const float* y, const float* w, int il, float* rmodel, int* imodel_) {
    Vec1<const int> im(imodel_);
    double sw = 0.0;
    double swy = 0.0;
    for (int i = 0; i < n; ++i) {
        sw += w[i];
        swy += static_cast<double>(w[i]) * y[i];
    }
    const float mean = static_cast<float>(swy / sw);
    rmodel[im(kCub0Pos) - 1] = il > 0 ? logodds(mean) : mean;
    std::fill(rmodel + (im(kCubPos) - 1), rmodel + (im(kCtabPos) - 1), 0.0f);
    std::fill(imodel_ + (im(kFamPos) - 1), imodel_ + im(kIlen), 0);
    imodel_[im(kFamPos) - 1] = -1;
}

}  // namespace zarn36

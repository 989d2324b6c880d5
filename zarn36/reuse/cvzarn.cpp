#include "reuse/cvzarn.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "model/eval.h"
#include "reuse/rnms.h"
#include "settings.h"
#include "status.h"
#include "view.h"

namespace zarn36 {

std::int32_t fold_obs(const float* folds, int n, int i) {
    std::int32_t obs;
    std::memcpy(&obs, folds + n + (i - 1), sizeof obs);
    return obs;
}

void set_fold_obs(float* folds, int n, int i, std::int32_t obs) {
    std::memcpy(folds + n + (i - 1), &obs, sizeof obs);
}

void shuffle(State& st, int n, const float* w, float* folds) {
    for (int i = 1; i <= n; ++i) {
        folds[i - 1] = w[i - 1];
        set_fold_obs(folds, n, i, i);
    }
    for (int i = 1; i <= n; ++i) {
        const float u = std::fabs(rnms1(st.seed));
        const double kd = std::trunc(static_cast<double>(n - i + 1) * u + i);
        const int k = kd > n ? n : static_cast<int>(kd);
        const std::int32_t a = fold_obs(folds, n, i);
        set_fold_obs(folds, n, i, fold_obs(folds, n, k));
        set_fold_obs(folds, n, k, a);
    }
}

int holdout(float* folds, int n, long long r, long long nd, const float* w, bool out) {
    int count = 0;
    for (long long i = r; i <= n; i += nd) {
        const int o = fold_obs(folds, n, static_cast<int>(i));
        folds[o - 1] = out ? 0.0f : w[o - 1];
        ++count;
    }
    return count;
}

float breakeven(int m, float a, float b, float var, float neff, float f) {
    const float rho = b / var <= 1.0e-6f ? 1.0f : std::sqrt(a / b);
    const float fm = static_cast<float>(m);
    return ((neff - 1.0f) * (1.0f - rho) / (fm - rho * (fm - 1.0f)) - 1.0f) / f;
}

Selection seldf(int nk, const float* acc, float null_err, float df) {
    Mat1<const float> a(acc, nk);
    float best = null_err;
    int size = 0;
    float runmax = -9.9e30f;
    float prev = a(nk, 1);
    for (int m = nk; m >= 1; --m) {
        if (!(a(m, 1) > runmax)) continue;
        runmax = a(m, 1);
        const float cand = 0.5f * (a(m, 1) + prev);
        prev = a(m, 1);
        if (a(m, 3) <= best) {
            best = a(m, 3);
            df = cand;
            size = m;
        }
    }
    if (null_err <= best) {
        df = runmax;
        size = 0;
    }
    return {df, size};
}

void cvmod(int o, int n, const float* x_, const float* y, const float* w, int nk, int kf,
           const float* tb_, const float* ctab_, const float* rec, float& null_err, float* acc) {
    Mat1<const float> x(x_, n);
    Mat1<const float> tb(tb_, 5);
    Vec1<const float> ctab(ctab_);
    Vec1<const float> r(rec);
    Mat1<float> a(acc, nk);
    for (int j = 1; j <= kf; ++j) {
        const int v = decode_var(tb(2, j));
        const bool neg = tb(2, j) < 0.0f;
        float u;
        if (ctab(2 * v) > 0.0f) {
            const int c = decode(x(o, v));
            const int nc = decode(ctab(2 * v + 1)) - decode(ctab(2 * v)) + 1;
            u = (c >= 1 && c <= nc) ? ctab(decode(tb(3, j)) + c) : 0.0f;
            if (neg) u = u == 0.0f ? 1.0f : 0.0f;
        } else {
            u = x(o, v) - tb(3, j);
            if (neg) u = -u;
            u = std::max(0.0f, u);
        }
        const int par = decode(tb(4, j));
        if (par > 0 && par < j) u *= a(par, 4);
        a(j, 4) = u;
    }
    const float yo = y[o - 1];
    const float wo = w[o - 1];
    const float e0 = yo - r(4);
    null_err += wo * (e0 * e0);
    const std::ptrdiff_t row = nk + 1;
    for (int s = 1; s <= nk; ++s) {
        const std::ptrdiff_t base = s * row + 4;
        float pred = r(base);
        for (int j = 1; j <= kf; ++j) pred += a(j, 4) * r(base + j);
        const float e = yo - pred;
        a(s, 3) += wo * (e * e);
    }
}

void addrepeat(int nk, float* acc, const float* c, long long times) {
    for (long long t = 0; t < times; ++t) {
        bool changed = false;
        for (int m = 0; m < nk; ++m) {
            const float s = acc[m] + c[m];
            changed = changed || s != acc[m];
            acc[m] = s;
        }
        if (!changed) break;
    }
}

namespace {

// Switches the passes' sample-reuse record on for the trial fits.
class RecordOn {
public:
    explicit RecordOn(State& st) : st_(st), saved_(st.pass.xvflag) { st.pass.xvflag = 1; }
    ~RecordOn() { st_.pass.xvflag = saved_; }
    RecordOn(const RecordOn&) = delete;
    RecordOn& operator=(const RecordOn&) = delete;

private:
    State& st_;
    int saved_;
};

enum class Trial { kSkipped, kErrorsOnly, kFull, kFailed };

}  // namespace

ReuseResult cvzarn(State& st, const PassInput& in, float& lin0, float* tb, float* ctab,
                   const PassWork& wk, float* folds, float* acc) {
    ReuseResult res;
    res.df = in.df;
    const int nxv = st.driver.nxv;
    if (nxv == 0) return res;
    const int n = in.n;
    const int nk = in.nk;
    const long long nr = nxv > 0 ? nxv : 1;
    const long long nd = nxv > 0 ? nxv : -static_cast<long long>(nxv);

    shuffle(st, n, in.w, folds);
    Vec1<float> fw(folds);
    Mat1<float> a(acc, nk);
    for (int m = 1; m <= nk; ++m) a(m, 1) = a(m, 2) = a(m, 3) = 0.0f;
    float null_err = 0.0f;
    float heldout = 0.0f;
    long long trials = 0;

    RecordOn record(st);
    PassInput tin = in;
    tin.w = folds;
    Vec1<const float> rec(wk.bx);
    const std::ptrdiff_t kf_pos = static_cast<std::ptrdiff_t>(nk + 1) * (nk + 1) + 4;

    // One trial fit with the weights now in column 1 (the caller holds out and restores);
    // the observations at order positions r, r + nd, ... are scored and the trial's
    // charges are left in accumulator column 2.
    auto run = [&](long long r) -> Trial {
        double tw = 0.0;
        for (int i = 1; i <= n; ++i) tw += fw(i);
        if (!(tw > 0.0)) return Trial::kSkipped;
        if (zarngo(st, tin, lin0, tb, ctab, wk) != kOk) return Trial::kFailed;
        const float f = rec(1);
        const float neff = rec(2);
        const float var = rec(3);
        const int kf = std::clamp(decode(rec(kf_pos)), 0, nk);
        for (long long i = r; i <= n; i += nd) {
            const int o = fold_obs(folds, n, static_cast<int>(i));
            heldout += in.w[o - 1];
            cvmod(o, n, in.x, in.y, in.w, nk, kf, tb, ctab, wk.bx, null_err, acc);
        }
        bool finite = true;
        for (int m = 1; m <= nk; ++m) {
            const float b = m > 1 ? rec(3 + m) : var;
            a(m, 2) = breakeven(m, rec(4 + m), b, var, neff, f);
            finite = finite && std::isfinite(a(m, 2));
        }
        return finite ? Trial::kFull : Trial::kErrorsOnly;
    };

    // Parts 1..min(nr, n) hold out something; parts past n hold out nothing and are all
    // the same trial, fitted once and counted nr - n times.
    const long long held = std::min(nr, static_cast<long long>(n));
    for (long long r = 1; r <= held; ++r) {
        holdout(folds, n, r, nd, in.w, true);
        const Trial t = run(r);
        holdout(folds, n, r, nd, in.w, false);
        if (t == Trial::kFailed) return res;
        if (t == Trial::kFull) {
            for (int m = 1; m <= nk; ++m) a(m, 1) += a(m, 2);
            ++trials;
        }
    }
    if (nr > held) {
        const Trial t = run(static_cast<long long>(n) + 1);
        if (t == Trial::kFailed) return res;
        if (t == Trial::kFull) {
            addrepeat(nk, a.col(1), a.col(2), nr - held);
            trials += nr - held;
        }
    }

    res.trials = static_cast<int>(std::min<long long>(trials, INT32_MAX));
    res.heldout = heldout;
    if (trials == 0 || heldout == 0.0f || !std::isfinite(heldout)) return res;
    const float fr = static_cast<float>(trials);
    for (int m = 1; m <= nk; ++m) {
        a(m, 1) /= fr;
        a(m, 3) /= heldout;
    }
    null_err /= heldout;
    res.null_err = null_err;
    const Selection sel = seldf(nk, acc, null_err, in.df);
    if (!std::isfinite(sel.df)) return res;
    setdf(st, sel.df);
    res.estimated = true;
    res.df = sel.df;
    res.size = sel.size;
    return res;
}

}  // namespace zarn36

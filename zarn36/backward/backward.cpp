// The backward pass: fits all forward terms by ridge least squares through the sweep
// operator, removes them one at a time (least RSS increase first) and keeps the model of
// smallest generalized cross-validation, each term charged its share of the knots.
#include <cstddef>

#include "backward/backward.h"
#include "backward/lsq.h"
#include "forward/pass.h"
#include "view.h"

namespace zarn36 {

namespace {

double gcv(double rss, double wsum, float cpar, double neff) {
    const double den = 1.0 - cpar / neff;
    return (rss / wsum) / (den * den);
}

}  // namespace

void backward(State& st, const PassInput& in, int kf, int it, float charge, float mean_rel,
              double wsum, double ybar, double neff, double var, double g0, float& lin0,
              float* tb_, const PassWork& wk) {
    const int nk = in.nk;
    const int m = kf + 1;
    Mat1<float> tb(tb_, 5);
    Vec1<double> mu(wk.proj);
    Vec1<double> coef(wk.proj + nk);
    Vec1<double> diag(wk.proj + 2 * static_cast<std::ptrdiff_t>(nk));
    double* scratch = wk.proj + 3 * static_cast<std::ptrdiff_t>(nk);
    double* a = wk.q;
    const double alpha = st.pass.alr;

    for (int k = kf + 1; k <= nk; ++k) tb(1, k) = 0.0f;
    sscp(in.n, m, wk.bx, in.y, in.w, ybar, var, wsum, a, mu.ptr(1),
         static_cast<double>(in.n) * m >= st.workers.min_work ? wk.pool : nullptr);
    double rss = 0.0, a0 = 0.0;
    lsf1(a, m, mu.ptr(1), ybar, alpha, rss, coef.ptr(1), a0, diag.ptr(1), scratch);

    int r0 = 0;
    for (int i = 1; i <= kf; ++i) r0 += coef(i) != 0.0 ? 1 : 0;
    const float total = static_cast<float>(r0) + static_cast<float>(it) * charge;
    float cpar = total + 1.0f;
    const float cterm = r0 > 0 ? total / static_cast<float>(r0) : 0.0f;
    for (int k = 1; k <= nk; ++k) tb(5, k) = cterm;

    double best = gcv(rss, wsum, cpar, neff);
    lin0 = static_cast<float>(a0);
    for (int k = 1; k <= kf; ++k) tb(1, k) = static_cast<float>(coef(k));

    // Sample-reuse record: the backward sequence's RSS/W and coefficient rows.
    const bool record = st.pass.xvflag != 0;
    Vec1<float> rec(wk.bx);
    auto put_row = [&](int row) {
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(row) * (nk + 1) + 4;
        rec(base) = static_cast<float>(a0);
        for (int j = 1; j <= nk; ++j) rec(base + j) = j <= kf ? static_cast<float>(coef(j)) : 0.0f;
    };
    int rho = r0;
    if (record) {
        rec(1) = r0 > 0 ? static_cast<float>(it) * mean_rel / static_cast<float>(r0) : 0.0f;
        rec(2) = static_cast<float>(neff);
        rec(3) = static_cast<float>(var);
        rec(4) = static_cast<float>(ybar);
        // Rows from max(r0, 1) on hold the full fit; row 0 would overlap the header.
        for (int k = r0 > 0 ? r0 : 1; k <= nk; ++k) {
            rec(4 + k) = static_cast<float>(rss / wsum);
            put_row(k);
        }
        rec(static_cast<std::ptrdiff_t>(nk + 1) * (nk + 1) + 4) = static_cast<float>(kf);
    }

    for (int step = 2; step <= r0; ++step) {
        int k = 0;
        bkstp(a, m, mu.ptr(1), ybar, alpha, rss, coef.ptr(1), a0, k, diag.ptr(1), scratch);
        if (k == 0) break;
        if (record) {
            rec(rho + 3) = static_cast<float>(rss / wsum);
            --rho;
            put_row(rho);
        }
        cpar -= cterm;
        const double g = gcv(rss, wsum, cpar, neff);
        if (g < best) {
            best = g;
            lin0 = static_cast<float>(a0);
            for (int j = 1; j <= kf; ++j) tb(1, j) = static_cast<float>(coef(j));
        }
    }
    if (best >= g0) {
        lin0 = static_cast<float>(ybar);
        for (int k = 1; k <= nk; ++k) tb(1, k) = 0.0f;
    }
}

}  // namespace zarn36

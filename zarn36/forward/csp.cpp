/*
 * Searches greedily for the subset of a categorical variable's categories that best splits a
 * parent basis function. One pass over the rows gathers sums per category; after that each
 * candidate subset is scored from sums alone, because categories share no rows and their sums
 * simply add. Each round moves the best category into the merged set, and the best subset of all
 * rounds is written to ctab as 0/1 flags with its criterion in tb(1, m).
 */
#include "forward/csp.h"

#include <cstddef>

#include "model/eval.h"
#include "view.h"

namespace zarn36 {

namespace {

// Stands for "no admissible subset": tb(1, m) keeps this value when no candidate passes the tests.
constexpr float kBig = 9.9e30f;

}  // namespace

// Returns how many candidates were scored. The caller provides (r + 3) * (nc + 1) doubles in sums
// and 2 * nc ints in iscr.
int csp(int v, int nc, int m, int n, const float* x_, const float* y_, const float* w_, int nk,
        float* tb_, float* ctab_, int s, double ybar, const double* d_, int r, int np,
        double wsum, int me, const float* parent, const double* q, double* sums, int* iscr) {
    Mat1<float> tb(tb_, 5);
    int count = 0;
    if (nc <= 1) {
        tb(1, m) = kBig;
        return 0;
    }
    Vec1<float> ctab(ctab_);
    Vec1<const double> d(d_);
    // Per-category sums, one column per category and column nc + 1 for the merged set:
    // rows W_k, Y_k, S_k, then P_k1..P_kr.
    const int ld = r + 3;
    Mat1<double> sm(sums, ld);
    Vec1<int> order(iscr);      // order list L
    Vec1<int> cnt(iscr + nc);   // N_k
    for (int k = 1; k <= nc + 1; ++k) {
        for (int row = 1; row <= ld; ++row) sm(row, k) = 0.0;
    }
    for (int k = 1; k <= nc; ++k) cnt(k) = 0;
    const float* xv = x_ + static_cast<std::ptrdiff_t>(v - 1) * n;
    for (int i = 0; i < n; ++i) {
        const float b = parent[i];
        // Rows skipped here also stay out of cnt, so the support limits count only rows with
        // positive weight and parent value.
        if (!(b > 0.0f && w_[i] > 0.0f)) continue;
        const int k = decode(xv[i]);
        if (k < 1 || k > nc) continue;
        const double wb = static_cast<double>(w_[i]) * b;
        ++cnt(k);
        sm(1, k) += wb;
        sm(2, k) += wb * (y_[i] - ybar);
        sm(3, k) += wb * b;
        const double* qi = q + static_cast<std::ptrdiff_t>(i) * nk;
        for (int j = 1; j <= r; ++j) sm(3 + j, k) += wb * qi[j - 1];
    }

    const int mg = nc + 1;
    int nmerged = 0;
    for (int k = 1; k <= nc; ++k) order(k) = k;
    int jact = nc;
    float b0 = kBig;
    int ns = 0;
    for (;;) {
        float b1 = kBig;
        int js = 0;
        for (int j = 1; j <= jact; ++j) {
            const int k = order(j);
            const int nt = nmerged + cnt(k);
            // Both sides of the split need more than me rows: with np = 20 and me = 5, nt must lie
            // in 6..14.
            if (cnt(k) == 0 || nt <= me || np - nt <= me) continue;
            const double a = sm(1, mg) + sm(1, k);
            const double dd = (sm(3, mg) + sm(3, k)) - a * a / wsum;
            if (dd > 0.0) {
                double pa = 0.0;
                double pp = 0.0;
                for (int h = 1; h <= r; ++h) {
                    const double ph = sm(3 + h, mg) + sm(3 + h, k);
                    pa += ph * d(h);
                    pp += ph * ph;
                }
                const double bn = dd - pp;
                // Rejects a candidate that the first r columns of q already explain almost fully,
                // where the division by bn would be unstable.
                if (bn > 1.0e-4 * dd) {
                    ++count;
                    const double e = (sm(2, mg) + sm(2, k)) - pa;
                    // Lower is better: e = 3 and bn = 4.5 give -2.
                    const double crit = -(e * e) / bn;
                    if (crit < b1) {
                        b1 = static_cast<float>(crit);
                        js = j;
                    }
                    if (crit < b0) {
                        b0 = static_cast<float>(crit);
                        // The winner of this round is swapped to position jact below, so
                        // order(ns..nc) will be exactly the best subset, even after later rounds
                        // reorder the front.
                        ns = jact;
                    }
                }
            }
            if (nc == 2) break;  // the one subset of two categories
        }
        if (js == 0) break;
        const int kb = order(js);
        order(js) = order(jact);
        order(jact) = kb;
        nmerged += cnt(kb);
        for (int row = 1; row <= ld; ++row) sm(row, mg) += sm(row, kb);
        --jact;
        // Another round would leave a single category outside the merged set, a split the first
        // round already considered from the other side.
        if (jact <= 2) break;
    }

    tb(1, m) = b0;
    tb(3, m) = static_cast<float>(s);
    for (int c = 1; c <= nc; ++c) ctab(s + c) = 0.0f;
    if (ns > 0) {
        for (int j = ns; j <= nc; ++j) ctab(s + order(j)) = 1.0f;
    }
    return count;
}

}  // namespace zarn36

// Logistic refit by iteratively reweighted least squares.
#include "logistic/logit.h"

#include <cmath>
#include <cstdlib>

#include "cubic/cubic.h"
#include "cubic/solve.h"
#include "fmath.h"
#include "model/eval.h"
#include "state.h"
#include "view.h"

namespace zarn36 {

namespace {

// IRLS on k design columns: each pass computes the probabilities, the working weights
// and response, then solves the centred weighted normal equations with lsf. Starts from
// the coefficients in normal column k + 3 and the constant a0 and leaves the kept ones
// there. Returns the passes made.
int irls(const State& st, int n, const float* y, const float* w, int nk, int il, int k,
         float* design_, double* normal, double& a0) {
    Mat1<float> d(design_, n);
    Mat1<double> a(normal, nk);
    double* coef = a.col(k + 3);
    float* prob = d.col(k + 1);
    float* wt = d.col(k + 2);
    float* wr = d.col(k + 3);
    int pass = 0;
    for (;;) {
        ++pass;
        double change = 0.0;
        double sw = 0.0;
        double z = 0.0;
        for (int i = 1; i <= n; ++i) {
            double eta = a0;
            for (int j = 1; j <= k; ++j) eta += d(i, j) * coef[j - 1];
            const float es = static_cast<float>(eta);
            const float p = es < -80.0f ? 0.0f
                                        : static_cast<float>(1.0 / (1.0 + numlib::fexp(-double(es))));
            float v = p * (1.0f - p);
            if (v < 1.0e-4f) v = 1.0e-4f;
            const float r = (y[i - 1] - p) / v + es;
            wr[i - 1] = r;
            if (il == 2) v = v * v;
            v = w[i - 1] * v;
            wt[i - 1] = v;
            sw += v;
            z += static_cast<double>(v) * r;
            if (pass > 1) change += std::fabs(p - prob[i - 1]);
            prob[i - 1] = p;
        }
        if (pass > 30) break;
        if (pass > 1 && change / n < 1.0e-4) break;
        z /= sw;
        for (int j = 1; j <= k; ++j) {
            const float* cj = d.col(j);
            double s = 0.0;
            for (int i = 0; i < n; ++i) s += static_cast<double>(cj[i]) * wt[i];
            const double mj = s / sw;
            a(j, k + 2) = mj;
            for (int h = 1; h < j; ++h) {
                const float* ch = d.col(h);
                double t = 0.0;
                for (int i = 0; i < n; ++i) t += (cj[i] - mj) * wt[i] * ch[i];
                a(h, j) = t;
            }
            double dj = 0.0;
            double rj = 0.0;
            for (int i = 0; i < n; ++i) {
                const double c = cj[i] - mj;
                dj += wt[i] * (c * c);
                rj += c * wt[i] * wr[i];
            }
            a(j, j) = dj;
            a(j, k + 1) = rj;
        }
        solvenormal(st, nk, k, k + 1, z, normal, coef, a0, a.col(k + 4));
    }
    return pass;
}

}  // namespace

float logodds(float c) {
    return static_cast<float>(numlib::flog(double(c) / (1.0 - double(c))));
}

// Columns are phi of the active terms in row order; start and result in tb field 1.
int logitl(const State& st, int n, const float* x, const float* y, const float* w, int nk,
           int il, float* lin0, float* tb_, const float* ctab, float* design_, double* normal) {
    Mat1<float> tb(tb_, 5);
    Mat1<float> d(design_, n);
    Mat1<double> a(normal, nk);
    int k = 0;
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) == 0.0f) continue;
        ++k;
        for (int i = 1; i <= n; ++i) d(i, k) = phi(m, i, n, x, tb_, ctab);
    }
    if (k == 0) {
        *lin0 = logodds(*lin0);
        return 0;
    }
    double* coef = a.col(k + 3);
    int j = 0;
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) != 0.0f) coef[j++] = tb(1, m);
    }
    double a0 = *lin0;
    const int passes = irls(st, n, y, w, nk, il, k, design_, normal, a0);
    *lin0 = static_cast<float>(a0);
    j = 0;
    for (int m = 1; m <= nk; ++m) {
        if (tb(1, m) != 0.0f) tb(1, m) = static_cast<float>(coef[j++]);
    }
    return passes;
}

// Columns are the cubic stage's, rebuilt with que over the existing knot blocks; start
// and result at each column's cub position.
int logitc(const State& st, int n, const float* x, const float* y, const float* w, int nk,
           int il, const float* ctab, const int* fam_, const int* fcat, const int* fsub_,
           const int* fvar_, float* cub0, float* cub_, float* design_, float* product,
           double* normal) {
    Mat1<const int> fam(fam_, 5);
    Mat1<const int> fsub(fsub_, 3);
    Vec1<const int> fvar(fvar_);
    Vec1<float> cub(cub_);
    Mat1<float> d(design_, n);
    Mat1<double> a(normal, nk);

    // Visits the columns in the order the cubic stage made them: column c, the cub
    // position of its coefficient, and (for a cubic function) its subfamily and row.
    auto columns = [&](auto&& visit) {
        int c = 0;
        int e = 1;
        int k = 1;
        for (int g = 1; fam(1, g) >= 0; ++g) {
            if (fam(3, g) > 0) {
                for (int s = 0; s < fam(3, g); ++s, ++e) {
                    const int l = fsub(1, e);
                    const int nt = fsub(3, e);
                    const int b = k + 5 * l * nt - 1;
                    for (int j = 1; j <= nt; ++j) visit(++c, b + j, g, e, k, j);
                    k = b + nt + 1;
                }
            } else if (fam(1, g) > 0 && fam(3, g) < 0) {
                visit(++c, -fam(3, g), g, 0, 0, 0);
            }
        }
        return c;
    };

    int lastg = 0;
    const int k = columns([&](int c, int, int g, int e, int kb, int j) {
        if (g != lastg) {
            catprod(g, n, x, ctab, fam_, fcat, product);
            lastg = g;
        }
        float* col = d.col(c);
        for (int i = 0; i < n; ++i) col[i] = product[i];
        if (e > 0) {
            que(j, fsub(1, e), fsub(3, e), fvar.ptr(fsub(2, e)), n, x, cub.ptr(kb), col);
        }
    });
    if (k == 0) {
        *cub0 = logodds(*cub0);
        return 0;
    }
    double* coef = a.col(k + 3);
    columns([&](int c, int pos, int, int, int, int) { coef[c - 1] = cub(pos); });
    double a0 = *cub0;
    const int passes = irls(st, n, y, w, nk, il, k, design_, normal, a0);
    *cub0 = static_cast<float>(a0);
    columns([&](int c, int pos, int, int, int, int) { cub(pos) = static_cast<float>(coef[c - 1]); });
    return passes;
}

}  // namespace zarn36

// Least-squares kernels.
#include "backward/lsq.h"

#include <cmath>
#include <algorithm>
#include <cstddef>

#include "sync.h"
#include "view.h"

namespace zarn36 {

void sscp(int n, int m, float* b_, const float* y_, const float* w_, double ybar, double v,
          double wsum, double* a_, double* mu_, numlib::Pool* pool) {
    Mat1<float> b(b_, n);
    Vec1<const float> y(y_), w(w_);
    Mat1<double> a(a_, m);
    Vec1<double> mu(mu_);
    // Each column is centred before any product reads it; every sum keeps its row order,
    // so the columns may be taken on several workers.
    auto centre = [&](std::size_t k, int) {
        const int i = static_cast<int>(k) + 1;
        float* bi = b.col(i);
        double s = 0.0;
        for (int r = 0; r < n; ++r) s += static_cast<double>(w(r + 1)) * bi[r];
        mu(i) = s / wsum;
        // The centred value is rounded back to float, and the products are formed from these
        // rounded values.
        for (int r = 0; r < n; ++r) bi[r] = static_cast<float>(bi[r] - mu(i));
    };
    auto products = [&](std::size_t k, int) {
        // Column i costs i + 1 sums, so the expensive ones start first: with m = 5, i runs 4, 3,
        // 2, 1. Each item writes only a(1..i, i) and a(i, m), so no two items touch the same
        // element.
        const int i = m - 1 - static_cast<int>(k);  // longest first
        const float* bi = b.col(i);
        for (int j = 1; j <= i; ++j) {
            const float* bj = b.col(j);
            double c = 0.0;
            for (int r = 0; r < n; ++r) c += static_cast<double>(w(r + 1)) * bj[r] * bi[r];
            a(j, i) = c;
        }
        double c = 0.0;
        for (int r = 0; r < n; ++r) c += static_cast<double>(w(r + 1)) * bi[r] * (y(r + 1) - ybar);
        a(i, m) = c;
    };
    const std::size_t cols = m > 1 ? static_cast<std::size_t>(m - 1) : 0;
    numlib::run(pool, cols, centre);
    numlib::run(pool, cols, products);
    a(m, m) = v * wsum;
}

// Lifts row and column k out of the triangle into t, then subtracts the outer product of t over
// the pivot, which must not be zero. A pivot of 4 swept in becomes -0.25, and sweeping it out with
// s = 1 brings back 4. The negative diagonal is how the other routines recognise a term that is in
// the model.
void sweep(double* a_, int m, int k, double s, double* t_) {
    Mat1<double> a(a_, m);
    Vec1<double> t(t_);
    const double pivot = a(k, k);
    for (int i = 1; i <= k; ++i) {
        t(i) = a(i, k);
        a(i, k) = 0.0;
    }
    for (int j = k; j <= m; ++j) {
        t(j) = a(k, j);
        a(k, j) = 0.0;
    }
    // Set only after both copies, since the second loop has just overwritten t(k) with the zeroed
    // pivot.
    t(k) = s;
    for (int j = 1; j <= m; ++j) {
        for (int i = 1; i <= j; ++i) a(i, j) -= t(i) * t(j) / pivot;
    }
}

namespace {

// Coefficients of the swept-in columns, the constant and the unridged rss.
void solution(const Mat1<double>& a, int m, Vec1<const double> mu, double ybar, double alpha,
              double& rss, Vec1<double> c, double& a0, Vec1<const double> d) {
    double sum = 0.0;
    double ridge = 0.0;
    for (int i = 1; i < m; ++i) {
        c(i) = a(i, i) < 0.0 ? a(i, m) : 0.0;
        sum += mu(i) * c(i);
        ridge += c(i) * c(i) * d(i);
    }
    a0 = ybar - sum;
    // After the sweeps a(m, m) is the rss plus the ridge penalty alpha * sum c^2 d, so the penalty
    // is taken off.
    rss = a(m, m) - alpha * ridge;
}

}  // namespace

void lsf1(double* a_, int m, const double* mu, double ybar, double alpha, double& rss,
          double* c, double& a0, double* d_, double* t) {
    Mat1<double> a(a_, m);
    Vec1<double> d(d_);
    for (int i = 1; i < m; ++i) {
        // The original diagonal is kept because the penalty, the entry test and later bkstp calls
        // are all scaled by it.
        d(i) = a(i, i);
        a(i, i) = (1.0 + alpha) * a(i, i);
    }
    for (int i = 1; i < m; ++i) {
        // Written as a negation so that a NaN is skipped along with constant columns; d(i) is a
        // divisor below.
        if (!(d(i) > 0.0)) continue;
        double s = d(i);
        for (int j = 1; j < i; ++j) {
            if (a(j, j) < 0.0) s += a(j, i) * a(j, i) * d(j);
        }
        // For swept-in j, a(j, i) is the coefficient of column i on column j, so a(i, i) - alpha *
        // s is the variation of column i the model does not yet explain, without the ridge. The
        // first column scores 1; a near copy of an earlier one scores about 0, stays out and gets
        // coefficient 0.
        if ((a(i, i) - alpha * s) / d(i) >= 1.0e-4) sweep(a_, m, i, -1.0, t);
    }
    solution(a, m, Vec1<const double>(mu), ybar, alpha, rss, Vec1<double>(c), a0,
             Vec1<const double>(d_));
}

void bkstp(double* a_, int m, const double* mu, double ybar, double alpha, double& rss,
           double* c, double& a0, int& k, const double* d_, double* t) {
    Mat1<double> a(a_, m);
    Vec1<const double> d(d_);
    double best = 9.9e30;
    k = 0;
    for (int i = 1; i < m; ++i) {
        if (!(a(i, i) < 0.0)) continue;
        double s = 0.0;
        for (int j = 1; j < m; ++j) {
            if (j == i || !(a(j, j) < 0.0)) continue;
            const double aij = j < i ? a(j, i) : a(i, j);
            // Coefficient j as it would be after removing term i, found without sweeping, so a is
            // unchanged until the choice is made.
            const double e = a(j, m) - a(i, m) * aij / a(i, i);
            s += e * e * d(j);
        }
        // a(i, i) is negative here, so the quotient raises the rss: 10 with a(i, m) = 2 and a(i,
        // i) = -0.5 gives 18 before the penalty. On a tie the later term is removed.
        const double u = a(m, m) - a(i, m) * a(i, m) / a(i, i) - alpha * s;
        if (u <= best) {
            best = u;
            k = i;
        }
    }
    if (k > 0) sweep(a_, m, k, 1.0, t);
    solution(a, m, Vec1<const double>(mu), ybar, alpha, rss, Vec1<double>(c), a0, d);
}

void array(int l, int n, int& i, int& j) {
    // With n = 3, l = 7 gives row 1, column 3; l = 6 leaves remainder 0, which means row 3, column
    // 2.
    i = l % n;
    if (i == 0) i = n;
    j = (l - i) / n + 1;
}

void lsf(int ld, int m, int rhs, double ybar, const double* a_, double* coef_, double& a0,
         double& g, double* f_, int k1, double eps) {
    Mat1<const double> a(a_, ld);
    Mat1<double> f(f_, ld);
    Vec1<double> coef(coef_);
    g = 9.9e30;
    if (a(m, m) <= 0.0) return;
    // Reusing the columns before k1 requires that they and eps are the same as in the call that
    // factored them.
    for (int j = k1; j <= m; ++j) {
        for (int i = 1; i <= j; ++i) f(i, j) = a(i, j);
        f(j, j) = (1.0 + eps) * f(j, j);
    }
    for (int i = 1; i <= m; ++i) coef(i) = a(i, rhs);
    int info = k1;
    spofa(f_, ld, m, info);
    // On this path coef already holds the right-hand side and a0 is unset, so the caller must test
    // g before using either.
    if (info != 0) return;
    sposl(f_, ld, m, coef_);
    double s = 0.0;
    double r = 0.0;
    for (int i = 1; i <= m; ++i) {
        s += a(i, rhs + 1) * coef(i);
        r += coef(i) * (a(i, rhs) + eps * a(i, i) * coef(i));
    }
    a0 = ybar - s;
    g = -r;
}

void spofa(double* a_, int ld, int m, int& info) {
    Mat1<double> a(a_, ld);
    // Column j needs only the columns before it, which is what lets the factoring resume at info.
    // The matrix with diagonal 4, 5 and off-diagonal 2 gives the factor 2, 1, 2.
    for (int j = std::max(info, 1); j <= m; ++j) {
        double s = 0.0;
        for (int k = 1; k < j; ++k) {
            double dot = 0.0;
            for (int i = 1; i < k; ++i) dot += a(i, k) * a(i, j);
            const double t = (a(k, j) - dot) / a(k, k);
            a(k, j) = t;
            s += t * t;
        }
        s = a(j, j) - s;
        if (s <= 0.0) {
            info = j;
            return;
        }
        a(j, j) = std::sqrt(s);
    }
    info = 0;
}

void sposl(const double* a_, int ld, int m, double* b_) {
    Mat1<const double> a(a_, ld);
    Vec1<double> b(b_);
    // Forward solve with R', then back substitution with R; with that factor, b = (8, 12) becomes
    // (4, 4) and then x = (1, 2).
    for (int k = 1; k <= m; ++k) {
        double t = 0.0;
        for (int i = 1; i < k; ++i) t += a(i, k) * b(i);
        b(k) = (b(k) - t) / a(k, k);
    }
    for (int k = m; k >= 1; --k) {
        b(k) /= a(k, k);
        const double t = -b(k);
        if (t == 0.0) continue;
        for (int i = 1; i < k; ++i) b(i) += t * a(i, k);
    }
}

}  // namespace zarn36

// Small fit fixtures for the fit stages' tests: generated data, a direct call of the
// fit driver with the sizes it asks for, and a dense least-squares reference.
#ifndef ZARN36_TESTS_FIT_DATA_H
#define ZARN36_TESTS_FIT_DATA_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/fit.h"
#include "model/record.h"
#include "state.h"
#include "view.h"

namespace zarn36::testing {

// Deterministic uniform deviates on (0, 1).
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : s_(seed) {}
    float next() {
        s_ = s_ * 1664525u + 1013904223u;
        return (static_cast<float>(s_ >> 8) + 0.5f) / 16777216.0f;
    }

private:
    std::uint32_t s_;
};

struct Data {
    int n = 0, p = 0;
    std::vector<float> x, y, w;  // x column-major n x p
    std::vector<int> lx;
    float& at(int i, int j) { return x[static_cast<std::size_t>(j - 1) * n + (i - 1)]; }
};

inline Data uniform(int n, int p, std::uint32_t seed) {
    Data d;
    d.n = n;
    d.p = p;
    Lcg g(seed);
    d.x.resize(static_cast<std::size_t>(n) * p);
    for (auto& v : d.x) v = g.next();
    d.y.assign(n, 0.0f);
    d.w.assign(n, 1.0f);
    d.lx.assign(p, 1);
    return d;
}

struct Model {
    int status = -1;
    int nk = 0, mi = 0;
    std::vector<float> rmodel;
    std::vector<int> imodel;
    std::vector<float> x;  // the working x after the fit
    float lin0() const { return rmodel[0]; }
    Mat1<const float> tb() const { return Mat1<const float>(rmodel.data() + 1, 5); }
    float tbv(int f, int m) const { return rmodel[1 + 5 * (m - 1) + (f - 1)]; }
};

inline Model fit(State& st, const Data& d, int nk, int mi) {
    Model m;
    m.nk = nk;
    m.mi = mi;
    m.x = d.x;
    std::vector<float> y = d.y, w = d.w;
    const FitNeeds need = fitneeds(st, d.n, d.p, m.x.data(), nk, mi, d.lx.data());
    m.rmodel.assign(need.rmodel, 0.0f);
    m.imodel.assign(need.imodel, 0);
    std::vector<float> rwork(need.rwork);
    std::vector<double> dwork(need.dwork);
    std::vector<int> iwork(need.iwork);
    m.status = zarn(st, d.n, d.p, m.x.data(), y.data(), w.data(), nk, mi, d.lx.data(),
                    m.rmodel.data(), m.imodel.data(), rwork.data(), dwork.data(), iwork.data());
    return m;
}

// Weighted least squares with an intercept: columns cols (each n values), returns the
// intercept followed by the coefficients, by Gaussian elimination on the normal equations.
inline std::vector<double> wls(const std::vector<std::vector<double>>& cols,
                               const std::vector<float>& y, const std::vector<float>& w) {
    const std::size_t k = cols.size() + 1;
    const std::size_t n = y.size();
    auto col = [&](std::size_t j, std::size_t i) { return j == 0 ? 1.0 : cols[j - 1][i]; };
    std::vector<double> a(k * (k + 1), 0.0);
    for (std::size_t r = 0; r < k; ++r) {
        for (std::size_t c = 0; c < k; ++c) {
            double s = 0;
            for (std::size_t i = 0; i < n; ++i) s += w[i] * col(r, i) * col(c, i);
            a[r * (k + 1) + c] = s;
        }
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) s += w[i] * col(r, i) * y[i];
        a[r * (k + 1) + k] = s;
    }
    for (std::size_t c = 0; c < k; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < k; ++r) {
            if (std::fabs(a[r * (k + 1) + c]) > std::fabs(a[piv * (k + 1) + c])) piv = r;
        }
        for (std::size_t j = 0; j <= k; ++j) std::swap(a[c * (k + 1) + j], a[piv * (k + 1) + j]);
        for (std::size_t r = 0; r < k; ++r) {
            if (r == c) continue;
            const double f = a[r * (k + 1) + c] / a[c * (k + 1) + c];
            for (std::size_t j = c; j <= k; ++j) a[r * (k + 1) + j] -= f * a[c * (k + 1) + j];
        }
    }
    std::vector<double> b(k);
    for (std::size_t r = 0; r < k; ++r) b[r] = a[r * (k + 1) + k] / a[r * (k + 1) + r];
    return b;
}

// Residual sum of squares of the weighted least-squares fit on cols.
inline double wrss(const std::vector<std::vector<double>>& cols, const std::vector<float>& y,
                   const std::vector<float>& w) {
    const std::vector<double> b = wls(cols, y, w);
    double s = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        double f = b[0];
        for (std::size_t j = 0; j < cols.size(); ++j) f += b[j + 1] * cols[j][i];
        s += w[i] * (y[i] - f) * (y[i] - f);
    }
    return s;
}

// Value of basis function m of an ordinal-only tb at row i of x (n rows), in the units
// of x: the product of the hinge factors on m's chain.
inline double basis(Mat1<const float> tb, int m, const float* x, int n, int i) {
    double v = 1.0;
    for (int r = m; r > 0; r = static_cast<int>(tb(4, r) + 0.1f)) {
        const float s = tb(2, r);
        const int var = static_cast<int>(std::fabs(s) + 0.1f);
        const double xv = x[static_cast<std::size_t>(var - 1) * n + (i - 1)];
        const double t = tb(3, r);
        v *= std::max(0.0, s > 0 ? xv - t : t - xv);
    }
    return v;
}

}  // namespace zarn36::testing

#endif

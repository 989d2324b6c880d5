// Least-squares kernels against direct solves: the sweep fit and its backward steps,
// the ridge Cholesky solver and its factor/solve pair.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "backward/lsq.h"
#include "fit_data.h"

namespace zarn36 {
namespace {

// One weighted regression problem. Column j, counted from 0, starts at b[j * n]; wsum, ybar and
// var are the weight sum, the weighted mean of y and its weighted variance with divisor wsum.
struct System {
    int n, k;  // rows, columns
    std::vector<float> b;  // n x k basis values
    std::vector<float> y, w;
    double wsum = 0, ybar = 0, var = 0;
};

// Builds repeatable data from the seed. The slope of column j is j + 1, so with k = 4 the terms
// carry slopes 1, 2, 3 and 4 and differ in what their removal costs.
System make_system(int n, int k, std::uint32_t seed) {
    System s{n, k, std::vector<float>(static_cast<std::size_t>(n) * k), std::vector<float>(n),
             std::vector<float>(n)};
    testing::Lcg g(seed);
    for (auto& v : s.b) v = g.next();
    for (int i = 0; i < n; ++i) {
        double f = 0.5;
        for (int j = 0; j < k; ++j) f += (j + 1) * s.b[static_cast<std::size_t>(j) * n + i];
        s.y[i] = static_cast<float>(f + 0.3 * g.next());
        s.w[i] = 0.5f + g.next();
    }
    double wy = 0;
    for (int i = 0; i < n; ++i) {
        s.wsum += s.w[i];
        wy += s.w[i] * s.y[i];
    }
    s.ybar = wy / s.wsum;
    // Needs the finished mean, hence a second pass over the rows after ybar is set.
    for (int i = 0; i < n; ++i) s.var += s.w[i] * (s.y[i] - s.ybar) * (s.y[i] - s.ybar);
    s.var /= s.wsum;
    return s;
}

// Copies the chosen columns to double for the direct solves. The numbers in use count from 1, as
// bkstp reports them, so column 1 starts at b[0].
std::vector<std::vector<double>> columns(const System& s, const std::vector<int>& use) {
    std::vector<std::vector<double>> cols;
    for (int j : use) {
        std::vector<double> c(s.n);
        for (int i = 0; i < s.n; ++i) c[i] = s.b[static_cast<std::size_t>(j - 1) * s.n + i];
        cols.push_back(c);
    }
    return cols;
}

TEST(Sweep, FullFitAndEveryBackwardStepMatchDirectSolves) {
    System s = make_system(80, 4, 5);
    // sscp centres the columns of s.b in place, so the direct solves need this copy of the
    // uncentred values.
    const std::vector<float> raw = s.b;
    const int m = s.k + 1;
    std::vector<double> a(m * m), mu(s.k), c(s.k), d(s.k), t(m);
    sscp(s.n, m, s.b.data(), s.y.data(), s.w.data(), s.ybar, s.var, s.wsum, a.data(), mu.data());
    double rss = 0, a0 = 0;
    const double alpha = 0.0;
    lsf1(a.data(), m, mu.data(), s.ybar, alpha, rss, c.data(), a0, d.data(), t.data());
    // The centred columns are stored in single precision: agreement to about 1e-7.
    constexpr double tol = 1e-6;
    System ref = s;
    ref.b = raw;
    std::vector<int> in = {1, 2, 3, 4};
    // wls returns the constant first, so the coefficient of term j (from 0) is b[j + 1].
    std::vector<double> b = testing::wls(columns(ref, in), s.y, s.w);
    EXPECT_NEAR(a0, b[0], tol);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(c[j], b[j + 1], tol);
    EXPECT_NEAR(rss, testing::wrss(columns(ref, in), s.y, s.w), tol);
    // Each step removes the term whose removal raises the rss least.
    for (int step = 0; step < 3; ++step) {
        double best = 1e300;
        int expect = 0;
        for (std::size_t r = 0; r < in.size(); ++r) {
            std::vector<int> rest = in;
            rest.erase(rest.begin() + r);
            const double v = testing::wrss(columns(ref, rest), s.y, s.w);
            // On a tie the later candidate wins, which is the higher index, the same choice that
            // bkstp is expected to make.
            if (v <= best) {
                best = v;
                expect = in[r];
            }
        }
        int k = 0;
        // Works on the a, rss and coefficients that lsf1 or the previous step left behind, so the
        // steps have to run in this order on the same arrays. The number of the removed term comes
        // back in k.
        bkstp(a.data(), m, mu.data(), s.ybar, alpha, rss, c.data(), a0, k, d.data(), t.data());
        // A mismatch must stop the test: the erase below needs k to be present in the list, which
        // equality with expect ensures.
        ASSERT_EQ(k, expect) << "step " << step;
        in.erase(std::find(in.begin(), in.end(), k));
        EXPECT_NEAR(rss, best, tol) << "step " << step;
        b = testing::wls(columns(ref, in), s.y, s.w);
        EXPECT_NEAR(a0, b[0], tol);
        // The removed term's slot stays in c and is set to exactly zero, so positions keep
        // matching the original column numbers.
        EXPECT_EQ(c[k - 1], 0.0);
    }
}

TEST(Sweep, CollinearColumnGetsCoefficientZero) {
    System s = make_system(50, 3, 9);
    // The difference is rounded to float, so the dependence holds only up to rounding. That is why
    // lsf1 gets 1.0e-7 below and not the 0.0 of the other sweep tests.
    for (int i = 0; i < s.n; ++i) s.b[2 * s.n + i] = s.b[i] - 2.0f * s.b[s.n + i];  // b3 = b1 - 2 b2
    const int m = 4;
    std::vector<double> a(m * m), mu(3), c(3), d(3), t(m);
    sscp(s.n, m, s.b.data(), s.y.data(), s.w.data(), s.ybar, s.var, s.wsum, a.data(), mu.data());
    double rss = 0, a0 = 0;
    lsf1(a.data(), m, mu.data(), s.ybar, 1.0e-7, rss, c.data(), a0, d.data(), t.data());
    EXPECT_NE(c[0], 0.0);
    EXPECT_NE(c[1], 0.0);
    // The dependent column comes last, after the two it is made of, and is the one left out of the
    // fit.
    EXPECT_EQ(c[2], 0.0);
}

TEST(Sweep, EqualRemovalCostsRemoveTheHigherIndex) {
    // Two orthogonal centred columns that explain y equally.
    const int n = 4;
    // The columns are (1, -1, 1, -1) and (1, 1, -1, -1), and y is their sum. Both coefficients are
    // therefore 1, the rss is 0, and removing either one raises it to 4.
    std::vector<float> b = {1, -1, 1, -1, 1, 1, -1, -1};
    std::vector<float> y = {2, 0, 0, -2}, w(n, 1.0f);
    const int m = 3;
    std::vector<double> a(m * m), mu(2), c(2), d(2), t(m);
    // The mean, variance and weight sum are given directly: y sums to 0, its squares to 8, and 8 /
    // 4 gives 2.
    sscp(n, m, b.data(), y.data(), w.data(), 0.0, 2.0, 4.0, a.data(), mu.data());
    double rss = 0, a0 = 0;
    lsf1(a.data(), m, mu.data(), 0.0, 0.0, rss, c.data(), a0, d.data(), t.data());
    // The tie has to be exact; otherwise rounding, and not the tie rule, would pick the removed
    // term.
    ASSERT_EQ(c[0], c[1]);
    int k = 0;
    bkstp(a.data(), m, mu.data(), 0.0, 0.0, rss, c.data(), a0, k, d.data(), t.data());
    EXPECT_EQ(k, 2);
}

TEST(Cholesky, SolvesAndReportsTheFailingColumn) {
    // A = R'R with R upper triangular, b = A x for x = (1, -2, 3).
    const int ld = 4, m = 3;
    const double r[3][3] = {{2, 1, -1}, {0, 3, 0.5}, {0, 0, 1.5}};
    std::vector<double> a(ld * m, 0.0);
    for (int i = 0; i < m; ++i) {
        for (int j = i; j < m; ++j) {
            double s = 0;
            // The sum can stop at row i because R has zeros below its diagonal. For example, entry
            // (1, 2) is 2 * 1 = 2 and entry (2, 2) is 1 + 9 = 10.
            for (int k = 0; k <= i; ++k) s += r[k][i] * r[k][j];
            // Only the upper triangle is stored, by columns ld apart. With ld = 4 and m = 3 the
            // fourth slot of each column is padding.
            a[j * ld + i] = s;
        }
    }
    const double x[3] = {1, -2, 3};
    std::vector<double> rhs(m, 0.0);
    for (int i = 0; i < m; ++i) {
        // Swapping to (min, max) reads the missing lower triangle from its mirror image in the
        // upper one.
        for (int j = 0; j < m; ++j) rhs[i] += a[std::max(i, j) * ld + std::min(i, j)] * x[j];
    }
    // Starts nonzero, so a 0 afterwards shows that spofa set it.
    int info = 1;
    spofa(a.data(), ld, m, info);
    ASSERT_EQ(info, 0);
    for (int i = 0; i < m; ++i) {
        for (int j = i; j < m; ++j) EXPECT_NEAR(a[j * ld + i], r[i][j], 1e-12);
    }
    // Needs the factor that spofa left in a, and replaces the right-hand side with the solution.
    sposl(a.data(), ld, m, rhs.data());
    for (int i = 0; i < m; ++i) EXPECT_NEAR(rhs[i], x[i], 1e-12);

    // After the first column is eliminated, the second pivot is 1 - 1 * 1 = 0, so the
    // factorisation stops at column 2.
    std::vector<double> sing = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};  // second column = first
    info = 1;
    spofa(sing.data(), ld, m, info);
    EXPECT_EQ(info, 2);
}

TEST(Lsf, RidgeSolveMatchesDirectFitAndFlagsSingularSystems) {
    System s = make_system(60, 3, 13);
    const std::vector<float> raw = s.b;
    // Normal equations: cross products of the centred columns, rhs in column 4, means in 5.
    const int m = 3, ld = 3;
    std::vector<double> a(ld * 5, 0.0), f(ld * m, 0.0), coef(m);
    std::vector<double> mean(m);
    for (int j = 0; j < m; ++j) {
        double sw = 0;
        for (int i = 0; i < s.n; ++i) sw += s.w[i] * raw[j * s.n + i];
        mean[j] = sw / s.wsum;
    }
    for (int j = 0; j < m; ++j) {
        // Fills the upper triangle only, column j at a[j * ld], the same storage as in the
        // Cholesky test.
        for (int k = 0; k <= j; ++k) {
            double c = 0;
            for (int i = 0; i < s.n; ++i) {
                c += s.w[i] * (raw[k * s.n + i] - mean[k]) * (raw[j * s.n + i] - mean[j]);
            }
            a[j * ld + k] = c;
        }
        double c = 0;
        for (int i = 0; i < s.n; ++i) c += s.w[i] * (raw[j * s.n + i] - mean[j]) * (s.y[i] - s.ybar);
        a[3 * ld + j] = c;
        a[4 * ld + j] = mean[j];
    }
    double a0 = 0, g = 0;
    // The last argument is the ridge; at 0.0 the result must equal the plain weighted fit.
    lsf(ld, m, 4, s.ybar, a.data(), coef.data(), a0, g, f.data(), 1, 0.0);
    const std::vector<double> b = testing::wls(columns(s, {1, 2, 3}), s.y, s.w);
    EXPECT_NEAR(a0, b[0], 1e-7);
    for (int j = 0; j < m; ++j) EXPECT_NEAR(coef[j], b[j + 1], 1e-7);
    // The variance times the weight sum is the total sum of squares about the mean. The fit lowers
    // it by -g, so g is the negated gain.
    const double tss = s.var * s.wsum;
    EXPECT_NEAR(-g, tss - testing::wrss(columns(s, {1, 2, 3}), s.y, s.w), 1e-8);
    // With the default ridge the solution moves only slightly.
    lsf(ld, m, 4, s.ybar, a.data(), coef.data(), a0, g, f.data(), 1, 1.0e-5);
    // The second solve reads the same a, so this also needs the first call to have left the matrix
    // intact.
    for (int j = 0; j < m; ++j) EXPECT_NEAR(coef[j], b[j + 1], 1e-3 * std::fabs(b[j + 1]));

    std::vector<double> zero(ld * 5, 0.0);
    a0 = 42.0;
    lsf(ld, m, 4, s.ybar, zero.data(), coef.data(), a0, g, f.data(), 1, 1.0e-5);
    // A failed solve is reported through g alone, as this large value; the preset 42 shows that a0
    // was not written.
    EXPECT_EQ(g, 9.9e30);
    EXPECT_EQ(a0, 42.0);
}

TEST(Array, FlatIndexToRowAndColumn) {
    // Each case is index, row count, expected row, expected column, counted from 1 and running
    // down the columns. Index 4 with 3 rows gives row 3 % 3 + 1 = 1 and column 3 / 3 + 1 = 2.
    const int cases[][4] = {{1, 3, 1, 1}, {3, 3, 3, 1}, {4, 3, 1, 2}, {9, 3, 3, 3}, {7, 1, 1, 7}};
    for (const auto& c : cases) {
        int i = 0, j = 0;
        array(c[0], c[1], i, j);
        EXPECT_EQ(i, c[2]) << c[0];
        EXPECT_EQ(j, c[3]) << c[0];
    }
}

}  // namespace
}  // namespace zarn36

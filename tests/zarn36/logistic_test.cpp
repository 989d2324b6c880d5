// Logistic refit of the linear and cubic forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "cubic_model.h"
#include "fmath.h"
#include "logistic/logit.h"

namespace zarn36 {
namespace {

using test::Data;
using test::Fit;
using test::Model;

// Uniform deviates in [0, 1) from a fixed linear congruential stream.
struct Stream {
    std::uint32_t s;
    double next() {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
        s = s * 1664525u + 1013904223u;
        // Keeps the upper 24 bits and divides by 2^24, so the largest result is 16777215/16777216,
        // just below 1.
        return (s >> 8) / 16777216.0;
    }
};

// Solves a x = b by elimination and back substitution. Both arguments are copies, so the caller's
// arrays survive. Rows are not exchanged, so each pivot must be nonzero; newton's matrix meets
// this when its columns are linearly independent over the weighted rows.
std::vector<double> gauss(std::vector<std::vector<double>> a, std::vector<double> b) {
    const std::size_t k = b.size();
    for (std::size_t c = 0; c < k; ++c) {
        for (std::size_t r = c + 1; r < k; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t j = c; j < k; ++j) a[r][j] -= f * a[c][j];
            b[r] -= f * b[c];
        }
    }
    // The test compares before it decrements, so the body sees r = k - 1 down to 0 and the
    // unsigned counter ends the loop without another pass.
    for (std::size_t r = k; r-- > 0;) {
        for (std::size_t j = r + 1; j < k; ++j) b[r] -= a[r][j] * b[j];
        b[r] /= a[r][r];
    }
    return b;
}

// Maximum-likelihood logistic fit with a constant by Newton's method, to convergence.
std::vector<double> newton(const std::vector<std::vector<double>>& cols, const Data& d) {
    // One extra coefficient for the constant: beta[0] is the constant and beta[j] belongs to
    // cols[j - 1].
    const std::size_t k = cols.size() + 1;
    std::vector<double> beta(k, 0.0);
    for (int it = 0; it < 100; ++it) {
        std::vector<std::vector<double>> h(k, std::vector<double>(k, 0.0));
        std::vector<double> g(k, 0.0);
        for (int i = 0; i < d.n; ++i) {
            std::vector<double> row(k, 1.0);
            for (std::size_t j = 1; j < k; ++j) row[j] = cols[j - 1][static_cast<std::size_t>(i)];
            double eta = 0.0;
            for (std::size_t j = 0; j < k; ++j) eta += beta[j] * row[j];
            const double p = 1.0 / (1.0 + std::exp(-eta));
            for (std::size_t r = 0; r < k; ++r) {
                // g is the gradient of the weighted log-likelihood and h the negative of its
                // second derivative, so the solved step is added to beta. At the zero start p is
                // 0.5 on each row, and p * (1 - p) is 0.25.
                g[r] += d.w[i] * (d.y[i] - p) * row[r];
                for (std::size_t c = 0; c < k; ++c) h[r][c] += d.w[i] * p * (1 - p) * row[r] * row[c];
            }
        }
        const std::vector<double> step = gauss(h, g);
        double size = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            beta[j] += step[j];
            size = std::max(size, std::fabs(step[j]));
        }
        // Stops once the largest coefficient change is negligible; the loop bound caps the work at
        // 100 steps.
        if (size < 1e-12) break;
    }
    return beta;
}

// A hinge pair at 0.2 on one ordinal variable; 0/1 responses drawn from a steep
// logistic curve, so the classes overlap only near the knot.
struct HingeCase {
    Model m{3, 1, {0}};
    Data d{200, 1};
    std::vector<float> design;
    std::vector<double> normal;

    HingeCase() {
        m.term(1, 0.3f, +1, 0.2f, 0);
        m.term(2, -0.2f, -1, 0.2f, 0);
        // The third term slot gets a zero coefficient, which marks it as inactive; the refit must
        // leave it so.
        m.T(1, 3) = 0.0f;
        Stream r{12345u};
        // Each row draws twice, first x and then the response. Changing that order changes the
        // data set.
        for (int i = 1; i <= d.n; ++i) {
            const double x = -2.0 + 4.0 * r.next();
            d.X(i, 1) = static_cast<float>(x);
            // The true curve has its knot where the terms have theirs. At x = 0.2 eta is -0.5, and
            // at x = 1.2 it is -0.5 + 2.5 = 2.
            const double eta = -0.5 + 2.5 * std::max(0.0, x - 0.2) - 1.5 * std::max(0.0, 0.2 - x);
            d.y[i - 1] = r.next() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0f : 0.0f;
            // The weights cycle through 2, 3, 1, so a refit that ignored them would miss the
            // reference fit.
            d.w[i - 1] = 1.0f + static_cast<float>(i % 3);
        }
        design.assign(static_cast<std::size_t>(d.n * (m.nk + 3)), 0.0f);
        normal.assign(static_cast<std::size_t>(m.nk * (2 * m.nk + 3)), 0.0);
    }
    // lin0 and the coefficients in m are both start and result, so a second call continues from
    // the first one's answer. The State is new each time. The return value is the pass count.
    int refit(int il, float& lin0) {
        State st;
        return logitl(st, d.n, d.x.data(), d.y.data(), d.w.data(), m.nk, il, &lin0, m.tb.data(),
                      m.ctab.data(), design.data(), normal.data());
    }
    std::vector<std::vector<double>> columns() {
        std::vector<std::vector<double>> c(2, std::vector<double>(static_cast<std::size_t>(d.n)));
        for (int i = 0; i < d.n; ++i) {
            const double x = d.x[static_cast<std::size_t>(i)];
            // Evaluated in single precision with the terms' own knot 0.2f. The column order
            // follows terms 1 and 2, which lets the tests pair b[1] and b[2] with their
            // coefficients.
            c[0][static_cast<std::size_t>(i)] = std::max(0.0f, static_cast<float>(x) - 0.2f);
            c[1][static_cast<std::size_t>(i)] = std::max(0.0f, 0.2f - static_cast<float>(x));
        }
        return c;
    }
    // Design column j (1-based) of the last pass.
    float D(int i, int j) const { return design[static_cast<std::size_t>((j - 1) * d.n + i - 1)]; }
};

TEST(LogisticRefit, NoTermGivesLogOddsOfTheMean) {
    struct Case {
        float mean, expect;
    } cases[] = {
        {0.25f, static_cast<float>(std::log(1.0 / 3.0))},
        {0.0f, -std::numeric_limits<float>::infinity()},
        {1.0f, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        Model m(2, 1, {0});
        Data d(4, 1);
        std::vector<float> design(static_cast<std::size_t>(d.n * 5));
        std::vector<double> normal(2 * 7);
        State st;
        // On entry the constant holds the mean response; on return it holds the log odds. A mean
        // of 0.25 gives log(0.25 / 0.75) = log(1/3), about -1.0986, and means of 0 and 1 give the
        // infinities. With no term to fit, no pass is made.
        float lin0 = c.mean;
        EXPECT_EQ(logitl(st, d.n, d.x.data(), d.y.data(), d.w.data(), 2, 1, &lin0, m.tb.data(),
                         m.ctab.data(), design.data(), normal.data()),
                  0);
        EXPECT_FLOAT_EQ(lin0, c.expect);
        // The leading -1 ends the family list at once, so the cubic form is empty too.
        const int fam[5] = {-1, 0, 0, 0, 0};
        const int fsub[3] = {0, 0, 0}, fcat[2] = {0, 0}, fvar[2] = {0, 0};
        float cub0 = c.mean;
        std::vector<float> product(4), cub(12);
        EXPECT_EQ(logitc(st, d.n, d.x.data(), d.y.data(), d.w.data(), 2, 1, m.ctab.data(), fam,
                         fcat, fsub, fvar, &cub0, cub.data(), design.data(),
                         product.data(), normal.data()),
                  0);
        EXPECT_FLOAT_EQ(cub0, c.expect);
    }
}

TEST(LogisticRefit, LinearFormMatchesMaximumLikelihood) {
    HingeCase h;
    float lin0 = 0.4f;
    const int passes = h.refit(1, lin0);
    EXPECT_GT(passes, 2);
    EXPECT_LE(passes, 31);
    // The reference is an independent Newton fit on the same rows and weights.
    const std::vector<double> b = newton(h.columns(), h.d);
    EXPECT_NEAR(lin0, b[0], 2e-3);
    EXPECT_NEAR(h.m.T(1, 1), b[1], 2e-3);
    EXPECT_NEAR(h.m.T(1, 2), b[2], 2e-3);
    EXPECT_EQ(h.m.T(1, 3), 0.0f) << "an inactive term stays out";

    // Restarted from its own result the refit stops after one solve.
    EXPECT_EQ(h.refit(1, lin0), 2);
    EXPECT_NEAR(lin0, b[0], 2e-3);
}

TEST(LogisticRefit, ProbabilityScaleWeightsSquareTheFlooredVariance) {
    HingeCase h;
    // Changed before the refit and before columns() is called, so the fit and the score check
    // below see the same row.
    h.d.X(1, 1) = 60.0f;  // far out: p rounds to 1
    h.d.y[0] = 1.0f;
    float lin0 = 0.4f;
    h.refit(2, lin0);
    // Counts active terms, not the three slots: the fitted p follows in column k + 1 and the
    // working weight in column k + 2.
    const int k = 2;
    int floored = 0;
    for (int i = 1; i <= h.d.n; ++i) {
        const float p = h.D(i, k + 1);
        float v = std::max(p * (1.0f - p), 1.0e-4f);
        if (p * (1.0f - p) < 1.0e-4f) ++floored;
        // An exact comparison, so the grouping matters: (w * v) * v could round differently from w
        // * (v * v).
        EXPECT_EQ(h.D(i, k + 2), h.d.w[i - 1] * (v * v)) << "row " << i;
    }
    EXPECT_GT(floored, 0);
    // Row 1 has p = 1, so its variance is 0 and the floor applies. Its weight is 2, giving about
    // 2e-8.
    EXPECT_EQ(h.D(1, k + 2), h.d.w[0] * (1.0e-4f * 1.0e-4f));

    // At the result the least-squares score on the probability scale vanishes.
    const auto cols = h.columns();
    double g[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    for (int i = 0; i < h.d.n; ++i) {
        const double eta = lin0 + h.m.T(1, 1) * cols[0][i] + h.m.T(1, 2) * cols[1][i];
        const double p = 1.0 / (1.0 + std::exp(-eta));
        // Differentiating w * (y - p)^2 with respect to eta brings in the factor p * (1 - p),
        // which the likelihood score does not have.
        const double r = h.d.w[i] * p * (1 - p) * (h.d.y[i] - p);
        const double row[3] = {1.0, cols[0][i], cols[1][i]};
        for (int j = 0; j < 3; ++j) {
            g[j] += r * row[j];
            scale[j] += h.d.w[i] * std::fabs(row[j]);
        }
    }
    // Dividing by the weighted column size makes the bound independent of the column's scale and
    // of the total weight.
    for (int j = 0; j < 3; ++j) EXPECT_LT(std::fabs(g[j]) / scale[j], 1e-3) << "score " << j;
}

TEST(LogisticRefit, FailedSolveKeepsStartAndCutsBelowMinus80) {
    // Term 1 is 0 on every row of positive weight, so the factorization breaks down at
    // its column; two rows of weight 0 put the linear predictor at -80 and -80.5.
    Model m(2, 1, {0, 0});
    m.term(1, -1.0f, +1, 0.0f, 0);
    m.term(2, 0.5f, +2, 0.0f, 0);
    Data d(6, 2);
    const float x1[6] = {-1.0f, -0.5f, 0.0f, -2.0f, 80.0f, 80.5f};
    const float x2[6] = {0.5f, 1.0f, 1.5f, 2.0f, -1.0f, -1.0f};
    for (int i = 1; i <= 6; ++i) {
        d.X(i, 1) = x1[i - 1];
        d.X(i, 2) = x2[i - 1];
        d.y[i - 1] = static_cast<float>(i % 2);
        // Weight 0 keeps rows 5 and 6 out of the solve, but their fitted probabilities are still
        // written and checked below.
        d.w[i - 1] = i <= 4 ? 1.0f : 0.0f;
    }
    std::vector<float> design(static_cast<std::size_t>(d.n * 5));
    std::vector<double> normal(2 * 7);
    State st;
    float lin0 = 0.0f;
    EXPECT_EQ(logitl(st, d.n, d.x.data(), d.y.data(), d.w.data(), 2, 1, &lin0, m.tb.data(),
                     m.ctab.data(), design.data(), normal.data()),
              2);
    // The coefficients must equal the start values exactly, since nothing from the failed solve
    // may be stored.
    EXPECT_EQ(lin0, 0.0f);
    EXPECT_EQ(m.T(1, 1), -1.0f);
    EXPECT_EQ(m.T(1, 2), 0.5f);
    const float* p = design.data() + 2 * d.n;  // column k + 1
    // Row 1 has x1 below its knot and x2 = 0.5, so its linear predictor is 0.5 * 0.5 = 0.25.
    EXPECT_EQ(p[0], static_cast<float>(1.0 / (1.0 + std::exp(-0.25))));
    EXPECT_EQ(p[4], static_cast<float>(1.0 / (1.0 + std::exp(80.0))));
    EXPECT_GT(p[4], 0.0f);
    // At -80.5 the true probability is about 1.1e-35, still representable in single precision, so
    // the zero comes from the cut and not from underflow. Row 5, at exactly -80, is not cut.
    EXPECT_EQ(p[5], 0.0f);
}

TEST(LogisticRefit, CubicFormScoreVanishesForEveryColumn) {
    // Hinge pair on x1 and a category subset on x2, fitted first by least squares.
    Model m(4, 1, {0, 3});
    m.term(1, 0.3f, +1, 0.2f, 0);
    m.term(2, -0.2f, -1, 0.2f, 0);
    m.term(3, 0.4f, +2, static_cast<float>(m.subset({0, 1, 1})), 0);
    Data d(240, 2);
    Stream r{777u};
    for (int i = 1; i <= d.n; ++i) {
        const double x = -2.0 + 4.0 * r.next();
        // Codes cycle through 2, 3, 1. The subset holds codes 2 and 3, which matches the code != 1
        // effect in eta.
        const int code = 1 + i % 3;
        d.X(i, 1) = static_cast<float>(x);
        d.X(i, 2) = static_cast<float>(code);
        const double eta = -0.3 + 2.0 * std::max(0.0, x - 0.2) - 1.2 * std::max(0.0, 0.2 - x) +
                           (code != 1 ? 0.8 : 0.0);
        d.y[i - 1] = r.next() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0f : 0.0f;
        d.w[i - 1] = 1.0f + 0.5f * static_cast<float>(i % 2);
    }
    // The model and data are moved into the fit, so everything after this reads them through f.
    Fit f(std::move(m), std::move(d));
    f.run();
    ASSERT_EQ(f.status, 0);
    // Columns: the subset's family (cub position -fam(3, 1)), then the two cubic
    // functions of the hinge subfamily.
    const int pos[3] = {-f.t.Fam(3, 1), 11, 12};
    // The hinge subfamily's two coefficients sit at 11 and 12, so the category coefficient follows
    // at 13. A different layout would make the column extraction below overwrite the wrong
    // entries.
    ASSERT_EQ(pos[0], 13);

    std::vector<float> design(static_cast<std::size_t>(f.d.n * (f.m.nk + 3)));
    std::vector<float> product(static_cast<std::size_t>(f.d.n));
    std::vector<double> normal(static_cast<std::size_t>(f.m.nk * (2 * f.m.nk + 3)));
    const int passes =
        logitc(f.st, f.d.n, f.d.x.data(), f.d.y.data(), f.d.w.data(), f.m.nk, 1, f.m.ctab.data(),
               f.t.fam.data(), f.t.fcat.data(), f.t.fsub.data(), f.t.fvar.data(), &f.cub0,
               f.cub.data(), design.data(), product.data(), normal.data());
    EXPECT_GT(passes, 2);

    // Each column as the evaluator sees it: the form with that coefficient 1, the rest 0.
    const std::vector<float> saved = f.cub;
    const float cub0 = f.cub0;
    std::vector<std::vector<float>> cols;
    for (int c : pos) {
        f.cub = saved;
        for (int o : pos) f.cub[static_cast<std::size_t>(o - 1)] = o == c ? 1.0f : 0.0f;
        // With the constant at 0 the prediction is the bare column; the constant's own column is
        // the 1.0 in row[0].
        f.cub0 = 0.0f;
        cols.push_back(f.predict());
    }
    // Both parts go back before the next prediction, which needs the complete refitted form.
    f.cub = saved;
    f.cub0 = cub0;
    const std::vector<float> eta = f.predict();
    double g[4] = {0, 0, 0, 0}, scale[4] = {0, 0, 0, 0};
    for (int i = 0; i < f.d.n; ++i) {
        const double p = 1.0 / (1.0 + std::exp(-static_cast<double>(eta[static_cast<std::size_t>(i)])));
        const double row[4] = {1.0, cols[0][i], cols[1][i], cols[2][i]};
        for (int j = 0; j < 4; ++j) {
            // The likelihood score uses the plain residual y - p. It vanishes at the maximum for
            // the constant and for each of the three columns.
            g[j] += f.d.w[i] * (f.d.y[i] - p) * row[j];
            scale[j] += f.d.w[i] * std::fabs(row[j]);
        }
    }
    for (int j = 0; j < 4; ++j) EXPECT_LT(std::fabs(g[j]) / scale[j], 1e-3) << "score " << j;
}

}  // namespace
}  // namespace zarn36

namespace zarn36 {
namespace {

// The library computes its logarithms and exponentials itself, so that no C library can
// change a result; rounded to single, as every use rounds them, they are the platform's
// (checked once for every single-precision argument; here on a spread of them).
TEST(OwnFunctions, SingleResultsOfThePlatformFunctions) {
    std::uint32_t s = 17;
    for (int k = 0; k < 300000; ++k) {
        s = s * 1664525u + 1013904223u;
        // 0x7f800000 is the bit pattern of single-precision infinity, so the remainder is below it
        // and infinities and NaNs can't occur. Very small subnormal values can.
        const std::uint32_t bits = s % 0x7f800000u;  // a positive finite single
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const double d = v;
        EXPECT_EQ(static_cast<float>(numlib::flog(d)), static_cast<float>(std::log(d))) << v;
        // The odds v / (1 - v) need v below 1; at 1 the division would be by zero.
        if (v < 1.0f) {
            EXPECT_EQ(logodds(v), static_cast<float>(std::log(d / (1.0 - d)))) << v;
        }
        // Odd k tests the positive argument and even k the negative one.
        const float es = k % 2 ? v : -v;
        if (es >= -80.0f && es <= 89.0f) {
            EXPECT_EQ(static_cast<float>(1.0 / (1.0 + numlib::fexp(-double(es)))),
                      static_cast<float>(1.0 / (1.0 + std::exp(-double(es)))))
                << es;
        }
    }
}

}  // namespace
}  // namespace zarn36

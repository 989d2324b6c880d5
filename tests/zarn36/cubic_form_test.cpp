// The piecewise-cubic form: side knots, cubic pieces and the refit of its coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <vector>

#include "cubic/cubic.h"
#include "cubic/family.h"
#include "cubic_model.h"
#include "model/eval.h"

namespace zarn36 {
namespace {

using test::Data;
using test::Fit;
using test::Model;
using test::Tables;
using test::weighted_mean;

// Weighted least squares with a constant: returns (constant, coefficients...).
std::vector<double> wls(const std::vector<std::vector<double>>& cols, const Data& d) {
    // Solves the normal equations in long double, so that the reference is more exact than the
    // float results it is compared with. Column k of each row holds the right-hand side.
    const std::size_t k = cols.size() + 1;
    std::vector<std::vector<long double>> a(k, std::vector<long double>(k + 1, 0.0L));
    for (int i = 0; i < d.n; ++i) {
        std::vector<long double> row(k);
        row[0] = 1.0L;
        for (std::size_t j = 1; j < k; ++j) row[j] = cols[j - 1][static_cast<std::size_t>(i)];
        for (std::size_t r = 0; r < k; ++r) {
            for (std::size_t c = 0; c < k; ++c) a[r][c] += d.w[i] * row[r] * row[c];
            a[r][k] += d.w[i] * row[r] * d.y[i];
        }
    }
    for (std::size_t c = 0; c < k; ++c) {
        // Eliminates without exchanging rows. The matrix is symmetric and has positive pivots
        // while the columns are independent; a collinear column would lead to a division by zero.
        for (std::size_t r = c + 1; r < k; ++r) {
            const long double f = a[r][c] / a[c][c];
            for (std::size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
        }
    }
    std::vector<double> b(k);
    // Tests before decrementing, so the unsigned index visits k - 1 down to 0 and the loop still
    // ends.
    for (std::size_t r = k; r-- > 0;) {
        long double s = a[r][k];
        for (std::size_t j = r + 1; j < k; ++j) s -= a[r][j] * b[j];
        b[r] = static_cast<double>(s / a[r][r]);
    }
    return b;
}

// The piece is q (x - a)^2 + k (x - a)^3, which is zero with zero slope at a for any q and k, so
// only the conditions at b need checking. For a = 0, t = 0.5, b = 1 they read q + k = 0.5 and 2 q
// + 3 k = 1, giving q = 0.5 and k = 0.
TEST(CubicPieces, MeetZeroAndLinearPieceWithMatchingSlopes) {
    struct Case {
        float a, t, b;
    } cases[] = {
        {0.0f, 0.5f, 1.0f}, {-1.0f, 0.2f, 0.3f}, {-0.25f, 1.0f, 2.0f},  // right hinges
        {1.0f, 0.5f, 0.0f}, {0.3f, 0.2f, -1.0f}, {2.0f, 1.75f, 1.0f},   // left hinges
    };
    for (const Case& c : cases) {
        float q, k;
        pr(c.a, c.t, c.b, q, k);
        // A left hinge has b below a and falls with slope -1, so both the value and the slope at b
        // change sign.
        const double s = c.b < c.a ? -1.0 : 1.0;
        const double d = c.b - c.a;
        EXPECT_NEAR(d * d * q + d * d * d * k, s * (c.b - c.t), 1e-5) << c.a << " " << c.t << " " << c.b;
        EXPECT_NEAR(2 * d * q + 3 * d * d * k, s, 1e-5) << c.a << " " << c.t << " " << c.b;
    }
}

// Block entries (j, col) of one factor h of an l-factor block with nt rows.
struct Factor {
    // t is the central knot, a the end where the function is zero and b the end where the linear
    // piece takes over.
    float t, a, b;
};
Factor factor(const std::vector<float>& block, int l, int nt, int j, int h) {
    // The block is stored by columns of nt entries, with j and col counted from 1. Its first l
    // columns hold the central knots, the next l the a values and the next l the b values. With l
    // = 1 and nt = 2, a of function 2 is block[3].
    auto at = [&](int col) { return block[static_cast<std::size_t>((col - 1) * nt + j - 1)]; };
    return {at(h), at(l + h), at(2 * l + h)};
}

TEST(CubicSideKnots, MidpointsToNeighbourKnotsOrRange) {
    // The midpoints follow from this range. A single knot at 1 gets (-1 + 1) / 2 = 0 and (1 + 3) /
    // 2 = 2, and a left hinge has the two swapped. With a second knot at 0.5 the lower side knot
    // of the knot at 1 becomes 0.75.
    const std::vector<float> range = {-1.0f, 3.0f};  // lo, hi of variable 1
    const int vars[] = {1};
    struct Case {
        const char* what;
        std::vector<float> knots, signs;
        std::vector<Factor> expect;  // t, a, b per function
    } cases[] = {
        {"single right hinge", {1.0f}, {1}, {{1.0f, 0.0f, 2.0f}}},
        {"single left hinge", {1.0f}, {-1}, {{1.0f, 2.0f, 0.0f}}},
        {"equal knots ignore each other, a nearer knot is the neighbour",
         {1.0f, 1.0f, 0.5f},
         {1, -1, 1},
         {{1.0f, 0.75f, 2.0f}, {1.0f, 2.0f, 0.75f}, {0.5f, -0.25f, 0.75f}}},
        {"knot at the maximum", {3.0f}, {1}, {{3.0f, 1.0f, 3.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nt = static_cast<int>(c.knots.size());
        std::vector<float> block(static_cast<std::size_t>(5 * nt), 0.0f);
        for (int j = 0; j < nt; ++j) {
            block[static_cast<std::size_t>(j)] = c.knots[static_cast<std::size_t>(j)];
            // The hinge signs come in through the second column, which side then overwrites with
            // the a values.
            block[static_cast<std::size_t>(nt + j)] = c.signs[static_cast<std::size_t>(j)];
        }
        side(1, nt, vars, range.data(), block.data());
        for (int j = 1; j <= nt; ++j) {
            const Factor f = factor(block, 1, nt, j, 1);
            const Factor& e = c.expect[static_cast<std::size_t>(j - 1)];
            EXPECT_EQ(f.t, e.t);
            // Exact comparison works because these midpoints are exact binary fractions.
            EXPECT_EQ(f.a, e.a) << "function " << j;
            EXPECT_EQ(f.b, e.b) << "function " << j;
        }
    }
}

TEST(CubicSideKnots, KnotAtMinimumKeepsLinearFactor) {
    const std::vector<float> range = {-1.0f, 3.0f};
    const int vars[] = {1};
    std::vector<float> block = {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    // Presets the last two entries, so the zeros expected below must have been written by side.
    block[3] = block[4] = 7.0f;
    side(1, 1, vars, range.data(), block.data());
    // With the knot at the range's minimum there is no room for a cubic piece on its left. The
    // three knots coincide, the cubic coefficients are 0 and the factor stays x - t.
    EXPECT_EQ(block, (std::vector<float>{-1.0f, -1.0f, -1.0f, 0.0f, 0.0f}));
    for (float x : {-1.0f, -0.5f, 0.0f, 2.5f}) {
        EXPECT_FLOAT_EQ(cue(x, block[1], block[0], block[2], block[3], block[4]), x + 1.0f);
    }
}

// One categorical predictor (3 categories), two ordinal ones: a hinge pair on x2 sharing
// a knot, x2 times x3, the subset {1, 3} alone and times a hinge on x2.
Fit mixed_fit() {
    Model m(8, 2, {3, 0, 0});
    const int s = m.subset({1, 0, 1});
    m.term(1, 1.5f, +2, 0.3f, 0);
    m.term(2, -0.7f, -2, 0.3f, 0);
    m.term(3, 0.8f, +1, static_cast<float>(s), 0);
    // Zero coefficient: the term is inactive and must not lead to a family for the complement {2}.
    m.term(4, 0.0f, -1, static_cast<float>(s), 0);
    m.term(5, 0.9f, +3, -0.2f, 1);
    m.term(6, 1.1f, +2, 0.0f, 3);
    Data d(60, 3);
    for (int i = 1; i <= d.n; ++i) {
        d.X(i, 1) = static_cast<float>(1 + i % 3);
        // The fractional parts of multiples of an irrational number spread the points evenly
        // without a random generator; x2 falls in [-1, 1.2).
        d.X(i, 2) = static_cast<float>(-1.0 + 2.2 * std::fmod(i * 0.6180339887, 1.0));
        d.X(i, 3) = static_cast<float>(-0.8 + 1.7 * std::fmod(i * 0.4142135623, 1.0));
        const double x2 = d.X(i, 2), x3 = d.X(i, 3);
        // Rows with i % 3 == 1 have code 2, so the step of 0.5 lies just outside the subset {1,
        // 3}.
        d.y[i - 1] = static_cast<float>(std::sin(2 * x2) + x2 * x3 + (i % 3 == 1 ? 0.5 : 0.0) +
                                        0.05 * std::cos(7.0 * i));
        d.w[i - 1] = 0.5f + 0.25f * static_cast<float>(i % 4);
    }
    // Row 8 has weight zero and must not influence the means or the coefficients.
    d.w[7] = 0.0f;
    return Fit(std::move(m), std::move(d));
}

TEST(CubicFit, LayoutOfBlocksAndCoefficients) {
    Fit f = mixed_fit();
    f.run();
    ASSERT_EQ(f.status, 0);
    // Front {1, 3} (term 3), the family without categorical factors with subfamilies
    // {x2} (terms 1, 2) and {x2, x3} (term 5), then {1, 3} again with {x2} (term 6).
    EXPECT_EQ(f.t.Fam(3, 1), -30);
    // A purely categorical family has no block, so its start is 0. The two functions of x2 take 10
    // numbers and 2 coefficients from 1, the product takes 10 and 1 from 13, and the last block
    // takes 5 and 1 from 24. That leaves 30 for the pure family's coefficient, which its third
    // field holds negated.
    EXPECT_EQ(f.t.Fam(5, 1), 0);
    EXPECT_EQ(f.t.Fam(5, 2), 1);
    EXPECT_EQ(f.t.Fam(5, 3), 24);
    EXPECT_EQ(f.t.Fam(1, 4), -1);
    // Central knots and hinge directions (a < t < b right, b < t < a left).
    EXPECT_EQ(f.B(1, 2, 1, 1), 0.3f);
    EXPECT_EQ(f.B(1, 2, 2, 1), 0.3f);
    EXPECT_LT(f.B(1, 2, 1, 2), f.B(1, 2, 1, 3));
    EXPECT_GT(f.B(1, 2, 2, 2), f.B(1, 2, 2, 3));
    // A block with two factors has its knots in columns 1 and 2, ordered by variable: x2 with 0.3
    // from the parent term, then x3 with -0.2.
    EXPECT_EQ(f.B(13, 1, 1, 1), 0.3f);
    EXPECT_EQ(f.B(13, 1, 1, 2), -0.2f);
    EXPECT_EQ(f.B(24, 1, 1, 1), 0.0f);
    // Equal knots ignore each other: both side knots are midpoints to x2's range.
    float lo = 9e9f, hi = -9e9f;
    for (int i = 1; i <= f.d.n; ++i) {
        lo = std::min(lo, f.d.X(i, 2));
        hi = std::max(hi, f.d.X(i, 2));
    }
    // Computed in float, like the stored knot, so that the two can match exactly.
    EXPECT_EQ(f.B(1, 2, 1, 2), 0.5f * (0.3f + lo));
    EXPECT_EQ(f.B(1, 2, 1, 3), 0.5f * (0.3f + hi));
}

TEST(CubicFit, CoefficientsAreWeightedLeastSquaresOfTheDesignColumns) {
    Fit f = mixed_fit();
    f.run();
    ASSERT_EQ(f.status, 0);
    const Data& d = f.d;
    // Each cubic function: its factors' truncated cubics read from the block.
    auto func = [&](int k, int l, int nt, int j, const std::vector<int>& vars, int i) {
        // Multiplies the factors of one function. cue takes a before t, so column l + h is passed
        // ahead of column h; the last two groups of columns hold the quadratic and cubic
        // coefficients.
        double u = 1.0;
        for (int h = 1; h <= l; ++h) {
            const float x = d.x[static_cast<std::size_t>((vars[h - 1] - 1) * d.n + i)];
            u *= cue(x, f.B(k, nt, j, l + h), f.B(k, nt, j, h), f.B(k, nt, j, 2 * l + h),
                     f.B(k, nt, j, 3 * l + h), f.B(k, nt, j, 4 * l + h));
        }
        return u;
    };
    std::vector<std::vector<double>> cols(5, std::vector<double>(static_cast<std::size_t>(d.n)));
    for (int i = 0; i < d.n; ++i) {
        // The added 0.1 keeps the cast right should a code be stored slightly below its whole
        // number.
        const int code = static_cast<int>(d.x[static_cast<std::size_t>(i)] + 0.1f);
        const double subset = code != 2 ? 1.0 : 0.0;
        cols[0][i] = subset;
        cols[1][i] = func(1, 1, 2, 1, {2}, i);
        cols[2][i] = func(1, 1, 2, 2, {2}, i);
        cols[3][i] = func(13, 2, 1, 1, {2, 3}, i);
        // The mixed function is the subset's indicator times the cubic on x2, so it is 0 on rows
        // with code 2.
        cols[4][i] = subset * func(24, 1, 1, 1, {2}, i);
    }
    const std::vector<double> b = wls(cols, d);
    // Where the coefficient of each column lies in cub: a function's coefficients directly follow
    // its block, while the purely categorical one comes after all blocks even though its family is
    // listed first.
    const int pos[] = {30, 11, 12, 23, 29};
    EXPECT_NEAR(f.cub0, b[0], 1e-3);
    for (int c = 0; c < 5; ++c) EXPECT_NEAR(f.C(pos[c]), b[c + 1], 1e-3) << "column " << c + 1;

    // The evaluator reads the same form back from the tables.
    const std::vector<float> fit = f.predict();
    for (int i = 0; i < d.n; ++i) {
        double v = f.cub0;
        for (int c = 0; c < 5; ++c) v += f.C(pos[c]) * cols[c][i];
        // Tighter than the 1e-3 above, since both sides use the same stored coefficients and no
        // second solve is involved.
        EXPECT_NEAR(fit[static_cast<std::size_t>(i)], v, 1e-5) << "row " << i + 1;
    }
}

TEST(CubicFit, EveryFactorIsContinuousWithContinuousSlope) {
    Fit f = mixed_fit();
    f.run();
    struct Block {
        // Start, factor count and function count of the three blocks checked in the layout test.
        int k, l, nt;
    } blocks[] = {{1, 1, 2}, {13, 2, 1}, {24, 1, 1}};
    for (const Block& bl : blocks) {
        for (int j = 1; j <= bl.nt; ++j) {
            for (int h = 1; h <= bl.l; ++h) {
                const float t = f.B(bl.k, bl.nt, j, h), a = f.B(bl.k, bl.nt, j, bl.l + h),
                            b = f.B(bl.k, bl.nt, j, 2 * bl.l + h),
                            q = f.B(bl.k, bl.nt, j, 3 * bl.l + h),
                            c = f.B(bl.k, bl.nt, j, 4 * bl.l + h);
                SCOPED_TRACE(testing::Message() << "block " << bl.k << " row " << j << " factor " << h);
                auto u = [&](double x) { return static_cast<double>(cue(static_cast<float>(x), a, t, b, q, c)); };
                // Points from a towards b, so a + s * del lies inside the cubic piece for left and
                // right hinges alike.
                const double s = b < a ? -1.0 : 1.0;
                // Scaled to the width of the piece, so the difference quotients stay comparable
                // between wide and narrow ones.
                const double del = 1e-3 * std::fabs(b - a);
                EXPECT_EQ(u(a), 0.0);
                EXPECT_NEAR(u(a + s * del) / del, 0.0, 1e-2);
                EXPECT_NEAR(u(b), std::fabs(b - t), 1e-5);
                // Together with the next check this measures the slope on both sides of b, on the
                // cubic and on the linear piece. Both must be 1 in the direction s, or the
                // function would have a kink there.
                EXPECT_NEAR((u(b) - u(b - s * del)) / del, 1.0, 1e-2);
                EXPECT_NEAR((u(b + s * del) - u(b)) / del, 1.0, 1e-2);
            }
        }
    }
}

TEST(CubicFit, NoActiveTermGivesWeightedMeanAndWritesNothingElse) {
    Fit f = mixed_fit();
    for (int m = 1; m <= f.m.nk; ++m) f.m.T(1, m) = 0.0f;
    // A marker value, so that any write to the coefficients shows in the comparison below.
    std::fill(f.cub.begin(), f.cub.end(), 7.0f);
    f.run();
    EXPECT_EQ(f.status, 0);
    EXPECT_FLOAT_EQ(f.cub0, static_cast<float>(weighted_mean(f.d)));
    EXPECT_EQ(f.cub, std::vector<float>(f.cub.size(), 7.0f));
    EXPECT_EQ(f.t.Fam(5, 1), 0);
}

// Codes 1..3 of one categorical predictor, y an exact function of the category.
Data categorical_data(int n, const float level[3]) {
    // Row i gets code 1 + i % 3, so the codes run 2, 3, 1 and 30 rows hold ten of each.
    Data d(n, 1);
    for (int i = 1; i <= n; ++i) {
        const int code = 1 + i % 3;
        d.X(i, 1) = static_cast<float>(code);
        d.y[i - 1] = level[code - 1];
        d.w[i - 1] = 1.0f + 0.5f * static_cast<float>(i % 2);
    }
    return d;
}

TEST(CubicFit, PurelyCategoricalModelStoresOneCoefficientPerFamily) {
    const float level[3] = {7.0f, 2.0f, 5.0f};  // 5 + 2 [code 1] - 3 [code 2]
    Model m(4, 1, {3});
    m.term(1, 1.0f, +1, static_cast<float>(m.subset({1, 0, 0})), 0);
    m.term(2, 1.0f, +1, static_cast<float>(m.subset({0, 1, 0})), 0);
    Fit f(std::move(m), categorical_data(30, level));
    f.run();
    ASSERT_EQ(f.status, 0);
    // Without cubic blocks the coefficients start at position 1 of cub, and the families point to
    // them as -1 and -2.
    EXPECT_EQ(f.t.Fam(3, 1), -1);
    EXPECT_EQ(f.t.Fam(3, 2), -2);
    // Code 3 is in neither subset, so the constant is its level 5; the others follow as 7 - 5 = 2
    // and 2 - 5 = -3.
    EXPECT_NEAR(f.cub0, 5.0, 1e-3);
    EXPECT_NEAR(f.C(1), 2.0, 1e-3);
    EXPECT_NEAR(f.C(2), -3.0, 1e-3);
}

TEST(CubicFit, DroppedFamiliesStillGiveTheExactFit) {
    // Subset and complement with nk = 2: only the subset's family fits in the tables.
    const float level[3] = {4.0f, 1.0f, 1.0f};
    Model m(2, 1, {3});
    const int s = m.subset({1, 0, 0});
    m.term(1, 2.0f, +1, static_cast<float>(s), 0);
    // The complement's indicator is 1 minus the subset's, so with a constant in the model it adds
    // nothing. Losing its family still allows the exact fit 1 + 3 [code 1].
    m.term(2, -1.0f, -1, static_cast<float>(s), 0);
    Fit f(std::move(m), categorical_data(30, level));
    f.run();
    ASSERT_EQ(f.status, 0);
    EXPECT_TRUE(f.t.intact());
    const std::vector<float> fit = f.predict();
    for (int i = 0; i < f.d.n; ++i) EXPECT_NEAR(fit[static_cast<std::size_t>(i)], f.d.y[i], 1e-3);
}

TEST(CubicFit, NoRoomForAFamilyGivesWeightedMean) {
    Data d(20, 1);
    for (int i = 1; i <= d.n; ++i) {
        d.X(i, 1) = static_cast<float>(i) / 10.0f;
        d.y[i - 1] = d.X(i, 1) * d.X(i, 1);
        d.w[i - 1] = static_cast<float>(1 + i % 3);
    }
    // With nk = 1 the family table has room for the end mark alone, so the active term finds no
    // family and the model is reduced to its constant.
    Model m(1, 1, {0});
    m.term(1, 1.0f, +1, 0.1f, 0);
    Fit f(std::move(m), std::move(d));
    f.run();
    // Having no column to fit is not a failure; a failed solve gives status 1 in the next test.
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.t.Fam(1, 1), -1);
    EXPECT_FLOAT_EQ(f.cub0, static_cast<float>(weighted_mean(f.d)));
}

TEST(CubicFit, FailedSolveLeavesMeanAndZeroCoefficients) {
    // The only column is 1 on every row (no row has code 3): the centred system is 0.
    const float level[3] = {1.0f, 3.0f, 0.0f};
    Model m(3, 1, {3});
    m.term(1, 1.0f, +1, static_cast<float>(m.subset({1, 1, 0})), 0);
    Data d = categorical_data(30, level);
    for (int i = 1; i <= d.n; ++i) {
        // Recodes the rows but leaves their y at 0, so the response still varies while the subset
        // {1, 2} now covers every row.
        if (d.X(i, 1) == 3.0f) d.X(i, 1) = 1.0f;
    }
    Fit f(std::move(m), std::move(d));
    // NaN would survive in any coefficient that is not written, so the exact 0 below shows that
    // the failed solve stores its zeros.
    std::fill(f.cub.begin(), f.cub.end(), std::numeric_limits<float>::quiet_NaN());
    f.run();
    EXPECT_EQ(f.status, 1);
    EXPECT_FLOAT_EQ(f.cub0, static_cast<float>(weighted_mean(f.d)));
    // The family still points to its coefficient after the failure, so the tables stay readable
    // and describe a constant.
    EXPECT_EQ(f.t.Fam(3, 1), -1);
    EXPECT_EQ(f.C(1), 0.0f);
}

}  // namespace
}  // namespace zarn36

#include "betasolve.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "betaratio.h"
#include "refdata.h"

namespace {

using namespace dq;
constexpr double kEps = DBL_EPSILON;
// The finder's relative tolerance on its unknown (x when p <= q, else y) and its absolute
// floor; kSlack covers the error of the tails themselves near the root.
constexpr double kSearchTol = 1e-8;
constexpr double kAbsTol = 1e-50;
constexpr double kSlack = 1.001;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Solve {
    double x = -7, y = -7, limit = -7;
    int status = -99;
};

Solve solve(double p, double q, double a, double b) {
    Solve s;
    betasolve(2, p, q, s.x, s.y, a, b, s.status, s.limit);
    return s;
}

TEST(BetaSolve, QuantilesWithinTheSearchTolerance) {
    auto rows = refdata::load("quantile.tsv");
    ASSERT_GT(rows.size(), 700u);
    double worst = 0, worstx = 0, worsty = 0;
    for (const auto& r : rows) {
        double p = r.v[0], q = r.v[1], a = r.v[2], b = r.v[3], xr = r.v[4], yr = r.v[5];
        Solve s = solve(p, q, a, b);
        ASSERT_EQ(s.status, 0) << p << " " << a << " " << b;
        // The unknown of the search and its reference.
        bool lower = p <= q;
        double u = lower ? s.x : s.y, ur = lower ? xr : yr;
        double allowed = kSearchTol * ur + kAbsTol;
        double e = std::fabs(u - ur);
        worst = std::max(worst, e / allowed);
        if (ur > 1e-40) (lower ? worstx : worsty) = std::max(lower ? worstx : worsty, e / ur);
        EXPECT_LE(e, kSlack * allowed) << "p=" << p << " a=" << a << " b=" << b << " x=" << s.x
                                       << " want " << xr;
        EXPECT_EQ(s.x + s.y, 1.0);
        if (!lower) {
            EXPECT_EQ(s.x, 1.0 - s.y);  // x = 1 - y after every step
        }
    }
    std::printf("  quantiles: %zu cases, max error %.3f x the search tolerance; relative error of x "
                "(p <= q) %.3g, of y = 1 - x (p > q) %.3g\n",
                rows.size(), worst, worstx, worsty);
}

TEST(BetaSolve, TinyTargetKeepsItsBracket) {
    // Near the root both function values are about 1e-200: their product underflows, so
    // the side of the contrapoint must come from the signs.
    const double cases[][3] = {{5, 3, 5.439464428888785e-41},
                               {10, 10, 3.1874482644428436e-21},
                               {4.5, 0.5, 4.853432470936153e-45}};
    for (const auto& c : cases) {
        Solve s = solve(1e-200, 1.0, c[0], c[1]);
        EXPECT_EQ(s.status, 0) << c[0] << " " << c[1];
        EXPECT_NEAR(s.x, c[2], kSlack * kSearchTol * c[2] + kAbsTol) << c[0] << " " << c[1];
    }
}

TEST(BetaSolve, SymmetricUniformAndEndCases) {
    Solve s = solve(0.5, 0.5, 3, 3);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x, 0.5, kSearchTol * 0.5);
    EXPECT_NEAR(s.y, 0.5, kSearchTol * 0.5);
    for (double p : {1e-30, 0.01, 0.3, 0.5}) {
        s = solve(p, 1 - p, 1, 1);
        EXPECT_EQ(s.status, 0);
        EXPECT_NEAR(s.x, p, kSearchTol * p + kAbsTol) << p;
    }
    s = solve(0, 1, 2, 3);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x, 0, kSearchTol);
    s = solve(1, 0, 2, 3);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x, 1, kSearchTol);
    EXPECT_EQ(s.x, 1 - s.y);
}

TEST(BetaSolve, SkewedUpperSideIsAbsoluteOnly) {
    // p > q solves for y: x is right to about 1e-8 absolute, not relative.
    double p = 0.5911, q = 1 - p;
    Solve s = solve(p, q, 0.0614, 81.67);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x, 1.387479010038244e-06, kSearchTol);
    double lo, up;
    betatails(s.x, s.y, 0.0614, 81.67, lo, up);
    EXPECT_GT(std::fabs(lo - p), 1e-5);
}

TEST(BetaSolve, RejectedArgumentsLeaveXAndYUnwritten) {
    const struct {
        double p, q, a, b;
        int status;
        double limit;
    } cases[] = {
        {-0.1, 1.1, 2, 3, -2, 0},   {1.5, -0.5, 2, 3, -2, 1},  {kNaN, 0.5, 2, 3, -2, 0},
        {0.5, -0.1, 2, 3, -3, 0},   {0.5, 1.5, 2, 3, -3, 1},   {0.5, kNaN, 2, 3, -3, 0},
        {0.5, 0.5, 0, 3, -6, 0},    {0.5, 0.5, -1, 3, -6, 0},  {0.5, 0.5, kNaN, 3, -6, 0},
        {0.5, 0.5, 2, 0, -7, 0},    {0.5, 0.5, 2, -kInf, -7, 0}, {0.5, 0.5, 2, kNaN, -7, 0},
        {-0.1, 0.5, 0, 3, -2, 0},   // p is checked first
        {0.3, 0.3, 2, 3, 3, 1},     {0.3, 0.700000000000001, 2, 3, 3, 1},
        {0.0, 0.0, 2, 3, 3, 1},
    };
    for (const auto& c : cases) {
        Solve s = solve(c.p, c.q, c.a, c.b);
        EXPECT_EQ(s.status, c.status) << c.p << " " << c.q << " " << c.a << " " << c.b;
        EXPECT_EQ(s.limit, c.limit) << c.p << " " << c.q << " " << c.a << " " << c.b;
        EXPECT_EQ(s.x, -7);
        EXPECT_EQ(s.y, -7);
    }
    // One unit in the last place above 0.7 is within 3 eps of 1.
    EXPECT_EQ(solve(0.3, 0.7000000000000002, 2, 3).status, 0);
}

TEST(BetaSolve, TailsThatAreNotANumberEndTheSearchUnwritten) {
    // Found by fuzzing: with an infinite shape, or shapes whose sum overflows, the series and
    // continued fractions never met their stopping test. They now stop at a term limit with
    // a result that is not a number, and the search reports status 4 without writing x or y.
    const double cases[][4] = {{0.5, 0.5, 1e308, 1e308}, {0.9, 0.1, kInf, 2},
                               {0.3, 0.7, 2, kInf},       {0.3, 0.7, kInf, kInf},
                               {0.3, 0.7, 1e-300, kInf}};
    for (const auto& c : cases) {
        Solve s = solve(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(s.status, 4) << c[2] << " " << c[3];
        EXPECT_EQ(s.x, -7);
        EXPECT_EQ(s.y, -7);
    }
    // Large finite shapes still converge.
    Solve s = solve(0.3, 0.7, 1e15, 0.7e15);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x, 1 / 1.7, kSearchTol);
}

// Drives rootstep on f until it stops; returns the final status.
template <class F>
int drive(F f, double& x, double& xlo, double& xhi, int& endlow, int& fpositive, int& evals) {
    RootState st;
    rootinit(st, 0.0, 1.0, 1e-50, 1e-8);
    int status = 0;
    double fx = 0;
    evals = 0;
    rootstep(st, status, x, fx, xlo, xhi, endlow, fpositive);
    while (status == 1) {
        fx = f(x);
        ++evals;
        rootstep(st, status, x, fx, xlo, xhi, endlow, fpositive);
    }
    return status;
}

TEST(RootFinder, ConvergesToABracketOfTheTolerance) {
    double x, xlo, xhi;
    int endlow = -1, fpositive = -1, evals;
    auto f = [](double t) { return std::expm1(8 * t) - 10; };  // root ln(11)/8
    EXPECT_EQ(drive(f, x, xlo, xhi, endlow, fpositive, evals), 0);
    double root = std::log(11.0) / 8;
    EXPECT_LE(std::fabs(xhi - xlo), kSearchTol * std::fabs(xlo));
    EXPECT_TRUE((f(xlo) <= 0) != (f(xhi) < 0) || f(xlo) == 0);
    EXPECT_TRUE(x == xlo || x == xhi);
    EXPECT_NEAR(xlo, root, kSearchTol * root);
    EXPECT_LT(evals, 30);
    EXPECT_EQ(endlow, -1);  // only a start-up failure sets endlow and fpositive
}

TEST(RootFinder, StartupWithoutSignChangeFails) {
    const struct {
        double shift, slope;
        int endlow, fpositive;
    } cases[] = {
        {1, 1, 1, 1},    // f > 0 throughout, smallest at the low end
        {1, -0.5, 0, 1}, // f > 0, smallest at the high end
        {-1, -1, 1, 0},  // f < 0, closest to 0 at the low end
        {-1, 0.5, 0, 0}, // f < 0, closest to 0 at the high end
    };
    for (const auto& c : cases) {
        double x, xlo, xhi;
        int endlow = -1, fpositive = -1, evals;
        auto f = [&](double t) { return c.shift + c.slope * t; };
        EXPECT_EQ(drive(f, x, xlo, xhi, endlow, fpositive, evals), -1);
        EXPECT_EQ(evals, 2);
        EXPECT_EQ(endlow, c.endlow) << c.shift << " " << c.slope;
        EXPECT_EQ(fpositive, c.fpositive) << c.shift << " " << c.slope;
    }
}

}  // namespace

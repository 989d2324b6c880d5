/*
 * Compares the two tails computed by betaratio with a stored reference table, closed forms and its
 * own mirrored calls. The ratio helpers gather the output arguments into one Tails value,
 * including the trace of methods the call went through. The tests read that trace to check which
 * path a case takes and to charge an error to the method that ended it. Rounding allowances are
 * relative and grow for small tails, except where symmetry or exact inputs permit equality.
 */
#include "betaratio.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "refdata.h"

namespace {

using namespace dq;
using M = Method;
constexpr double kEps = DBL_EPSILON;
// Relative error allowed for a tail v, in units of 1e-15: a fixed part (the methods stop at
// 15 eps = 1.5e-14) and a part growing with |ln v|, since a far tail is e^E with |E| up to 700
// and E carries a rounding error of a few eps relative.
constexpr double kRatioTol = 30;
// For v = 0.5 the log part adds about 0.4 to the 30, giving 3.04e-14; for v = 1e-300, |ln v| is
// about 691 and the bound rises to about 4.4e-13.
constexpr double kRatioLogTol = 0.6;
double tolerance(double v) { return 1e-15 * (kRatioTol + kRatioLogTol * std::fabs(std::log(v))); }

struct Tails {
    double lower, upper;
    int err;
    Trace trace;
};

// Tails starts zeroed, so an output the call leaves unset reads as 0, which is what the rows with
// an error code expect.
Tails ratio(double a, double b, double x, double y) {
    Tails t{};
    betaratio(a, b, x, y, t.lower, t.upper, t.err, &t.trace);
    return t;
}
// 1.0 - x is rounded, but x + y stays well within the 3 eps that betaratio accepts. Tests that
// need a particular y use the four-argument form.
Tails ratio(double a, double b, double x) { return ratio(a, b, x, 1.0 - x); }

const char* name(Method m) {
    // Indexed by the enumerator's value, so the order here must follow Method, and a new method
    // needs a name here.
    static const char* names[] = {"smallb", "smalla", "series", "shift", "gamexp", "contfrac", "asymp", "ratio"};
    return names[static_cast<int>(m)];
}

TEST(BetaRatio, AgreesWithHighPrecisionReferenceOverTheWholeRange) {
    auto rows = refdata::load("betaratio.tsv");
    ASSERT_GT(rows.size(), 3000u);
    std::map<Method, double> worst;
    // Reading an absent key inserts 0, so a method that no row reaches fails the last check
    // instead of going unnoticed.
    std::map<Method, int> count;
    double worstAll = 0, worstCentral = 0;
    for (const auto& r : rows) {
        double a = r.v[0], b = r.v[1], x = r.v[2];
        Tails t = ratio(a, b, x);
        ASSERT_EQ(t.err, 0);
        // The worse of the two errors is held to the bound of the smaller tail, which is the
        // looser one because its |ln v| is larger.
        double e = std::max(refdata::relerr(t.lower, r.v[3]), refdata::relerr(t.upper, r.v[4]));
        EXPECT_LE(e, tolerance(std::min(r.v[3], r.v[4]))) << "a=" << a << " b=" << b << " x=" << x << " lower=" << t.lower
                                << " want " << r.v[3];
        // Attribute the error to the last method used; count every method reached.
        Method m = t.trace.n ? t.trace.steps[t.trace.n - 1] : M::ratio;
        worst[m] = std::max(worst[m], e);
        // Counts steps, not rows: a path of shift, shift, gamexp adds two to shift.
        for (int i = 0; i < t.trace.n; ++i) ++count[t.trace.steps[i]];
        worstAll = std::max(worstAll, e);
        if (std::min(r.v[3], r.v[4]) >= 1e-30) worstCentral = std::max(worstCentral, e);
    }
    std::printf("  betaratio: %zu cases, max rel error %.2f x 1e-15 (%.2f where both tails >= 1e-30)\n",
                rows.size(), worstAll / 1e-15, worstCentral / 1e-15);
    for (const auto& [m, e] : worst)
        std::printf("    %-9s %5d cases, max %.2f x 1e-15\n", name(m), count[m], e / 1e-15);
    // Every method is reached by the table.
    for (int m = 0; m <= static_cast<int>(M::ratio); ++m)
        EXPECT_GT(count[static_cast<Method>(m)], 0) << name(static_cast<Method>(m));
}

TEST(BetaRatio, NamedExamplesTakeTheirMethods) {
    const struct {
        double a, b, x;
        std::vector<Method> path;
    } cases[] = {
        {1e-20, 1e-20, 0.3, {M::ratio}},
        {1e-17, 2, 0.3, {M::smalla}},
        {2, 1e-17, 0.3, {M::smallb}},
        {0.5, 10, 0.2, {M::shift, M::gamexp}},
        {0.5, 50, 0.2, {M::gamexp}},
        {50, 0.5, 0.8, {M::gamexp}},  // swapped into (0.5, 50, 0.2)
        {30, 35, 0.45, {M::shift, M::series}},
        {200, 200, 0.5, {M::asymp}},
        {0.5, 3, 0.7, {M::series}},
        {5, 7, 0.05, {M::series}},
        {45, 60, 0.5, {M::contfrac}},
        {35, 5, 0.75, {M::shift, M::gamexp}},
        {12, 2, 0.75, {M::shift, M::shift, M::gamexp}},
    };
    for (const auto& c : cases) {
        Tails t = ratio(c.a, c.b, c.x);
        // The whole path is compared, so order, length and repeated steps all matter.
        std::vector<Method> got(t.trace.steps, t.trace.steps + t.trace.n);
        EXPECT_EQ(got, c.path) << c.a << " " << c.b << " " << c.x;
    }
}

TEST(BetaRatio, SwappedProblemReturnsTheTailsExchanged) {
    // 0.75 and 0.25 are exact in binary, so 1 - x is exact too and both calls describe the same
    // problem bit for bit; hence equality. With 0.8 and 0.2 the complements would differ in the
    // last bits.
    Tails s = ratio(50, 0.5, 0.75);
    Tails d = ratio(0.5, 50, 0.25);
    EXPECT_EQ(s.lower, d.upper);
    EXPECT_EQ(s.upper, d.lower);
}

TEST(BetaRatio, ClosedForms) {
    for (double x : {0x1p-30, 0.0625, 0.3, 0.5, 0.75, 1 - 0x1p-30}) {
        Tails u = ratio(1, 1, x);
        EXPECT_LE(refdata::relerr(u.lower, x), tolerance(x)) << x;
        EXPECT_LE(refdata::relerr(u.upper, 1 - x), tolerance(1 - x)) << x;
        for (double s : {0.25, 3.0, 17.5}) {
            // b = 1: x^a; a = 1: 1 - (1 - x)^b.
            double want = std::pow(x, s);
            EXPECT_LE(refdata::relerr(ratio(s, 1, x).lower, want), tolerance(want)) << s << " " << x;
            // expm1 and log1p keep the digits of a small result: for x = 2^-30 and s = 0.25 it is
            // about 2.3e-10, where 1 - pow(1 - x, s) would be good to only six or seven digits.
            want = -std::expm1(s * std::log1p(-x));
            EXPECT_LE(refdata::relerr(ratio(1, s, x).lower, want), tolerance(want)) << s << " " << x;
        }
    }
    // Both shapes below 0.001 eps: b / (a + b) whatever x.
    for (double x : {1e-6, 0.3, 0.9}) {
        EXPECT_EQ(ratio(1e-20, 1e-20, x).lower, 0.5);
        // 3e-20 / (1e-20 + 3e-20) = 0.75, compared within a few units in the last place because
        // these shapes are not exact in binary.
        EXPECT_DOUBLE_EQ(ratio(1e-20, 3e-20, x).lower, 0.75);
    }
    EXPECT_EQ(ratio(200, 200, 0.5).lower, 0.5);
    EXPECT_NEAR(ratio(7, 7, 0.5).lower, 0.5, 4 * kEps);
}

TEST(BetaRatio, ReflectionHoldsForEveryMethodPair) {
    const double cases[][3] = {{0.5, 3, 0.7},   {1e-17, 2, 0.3}, {0.5, 10, 0.2}, {0.5, 50, 0.2},
                               {30, 35, 0.45},  {200, 200, 0.4}, {45, 60, 0.5},  {20, 35, 0.8},
                               {0.1, 0.3, 0.4}, {2, 1e-17, 0.3}, {1e4, 1.5e4, 0.4}};
    for (const auto& c : cases) {
        double a = c[0], b = c[1], x = c[2], y = 1 - x;
        Tails t = ratio(a, b, x, y);
        // Passes the same y and x exchanged rather than recomputing 1 - y: for x = 0.2, 1 - 0.8
        // gives 0.19999999999999996, a slightly different problem.
        Tails r = ratio(b, a, y, x);
        // The allowance scales with the tail, so a tiny tail must agree to the same relative
        // precision as a large one.
        EXPECT_NEAR(t.lower, r.upper, 2 * kEps * t.lower) << a << " " << b << " " << x;
        EXPECT_NEAR(t.upper, r.lower, 2 * kEps * t.upper) << a << " " << b << " " << x;
    }
}

TEST(BetaRatio, ChecksAndDegenerateArguments) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Codes 1 to 7 stand for a negative shape, both shapes zero, x outside 0 to 1, y outside it, x
    // + y too far from 1, x and a both zero, and y and b both zero. The sum 1e-15 over 1 is about
    // 4.5 eps and is refused; 6e-16 is under 3 eps and passes. A single zero shape puts all the
    // weight in one tail: lower for a = 0, upper for b = 0.
    const struct {
        double a, b, x, y;
        int err;
        double lower, upper;
    } cases[] = {
        {-1, 2, 0.5, 0.5, 1, 0, 0},     {2, -1, 0.5, 0.5, 1, 0, 0},
        {0, 0, 0.5, 0.5, 2, 0, 0},      {2, 2, -0.1, 1.1, 3, 0, 0},
        {2, 2, 0.5, 1.5, 4, 0, 0},      {2, 2, 0.5, 0.5 + 1e-15, 5, 0, 0},
        {0, 2, 0, 1, 6, 0, 0},          {2, 0, 1, 0, 7, 0, 0},
        {2, 3, 0, 1, 0, 0, 1},          {2, 3, 1, 0, 0, 1, 0},
        {0, 3, 0.5, 0.5, 0, 1, 0},      {3, 0, 0.5, 0.5, 0, 0, 1},
        {2, 2, 0.5, 0.5 + 6e-16, 0, 0.5, 0.5},  // within 3 eps of 1
    };
    for (const auto& c : cases) {
        Tails t = ratio(c.a, c.b, c.x, c.y);
        EXPECT_EQ(t.err, c.err) << c.a << " " << c.b << " " << c.x << " " << c.y;
        // An absolute allowance, since many expected tails are 0 and a relative one would shrink
        // to nothing there.
        EXPECT_NEAR(t.lower, c.lower, 4 * kEps);
        EXPECT_NEAR(t.upper, c.upper, 4 * kEps);
    }
    double lo, up;
    betatails(0.0, 1.0, 2, 3, lo, up);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(up, 1.0);
    betatails(1.0, 0.0, 2, 3, lo, up);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(up, 0.0);
    // NaN in both leading arguments gives the same tails as 0 and 1, not NaN.
    betatails(nan, nan, 2, 3, lo, up);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(up, 1.0);
}

}  // namespace

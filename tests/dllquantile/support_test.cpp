/*
 * Checks the numerical support routines in three ways: fixed machine limits, a table of reference
 * values, and hand-picked points where a result is exact or an identity holds. For the table, each
 * row's first column names a routine, evaluate turns it into a call, and the relative error in
 * units of eps is held against that routine's bound in kTolEps. The remaining tests cover edges
 * such as poles, underflow and zero arguments, so most of them need no data file.
 */
#include "support.h"

#include "fmath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>

#include "refdata.h"

namespace {

using namespace dq;
using namespace numlib;
constexpr double kEps = DBL_EPSILON;  // 2^-52

TEST(MachineConstants, IeeeValues) {
    EXPECT_EQ(machreal(1), std::ldexp(1.0, -52));
    EXPECT_EQ(machreal(0), machreal(1));  // k below 1 counts as 1
    EXPECT_EQ(machreal(-5), machreal(1));
    EXPECT_EQ(machreal(2), DBL_MIN);
    EXPECT_EQ(machreal(3), DBL_MAX);
    EXPECT_EQ(machreal(7), DBL_MAX);
    EXPECT_EQ(machint(3), 2147483647);
    EXPECT_EQ(machint(8), 53);
    EXPECT_EQ(machint(9), -1021);
    // The limits are ln(2^1024) = 709.7827 and ln(2^-1022) = -708.3964, each scaled by 0.99999, so
    // e raised to either one stays a normal finite double. Argument 0 selects the upper limit; 1
    // and -3 alike select the lower.
    EXPECT_DOUBLE_EQ(explimit(0), 709.7756150662599);
    EXPECT_DOUBLE_EQ(explimit(1), -708.3893345680835);
    EXPECT_DOUBLE_EQ(explimit(-3), explimit(1));
}

// Largest relative error allowed per routine, in units of eps; digamma near its zeros and
// erfc through e^(-x^2) lose more (the forms' own error or the rounding of x^2).
const std::map<std::string, double> kTolEps = {
    {"gammam1", 16},   {"lngamma1p", 16},    {"lngamma", 8},    {"lngammasum", 8},
    {"lngamratio", 8}, {"stirlingdiff", 8},  {"lnbeta", 12},    {"erfvalue", 8},
    {"erfc", 40},     {"erfcx", 12},        {"digamma", 40},   {"lnplus1", 8},
    {"xminuslnplus1", 12}, {"expminus1", 8}, {"incgamsmall", 40}, {"incgamsmallq", 40},
    // The library's own elementary functions: within about one unit in the last place.
    {"log", 1}, {"exp", 1}, {"pow", 2}, {"sin", 1}, {"cos", 1},
};

// Takes its arguments from the front of r.v and leaves the reference at the back alone. A new
// group needs a line here as well as a bound in kTolEps, because a name that matches nothing falls
// through to incgamsmall.
double evaluate(const refdata::Row& r) {
    const std::string& f = r.group;
    const auto& v = r.v;
    if (f == "gammam1") return gammam1(v[0]);
    if (f == "lngamma1p") return lngamma1p(v[0]);
    if (f == "lngamma") return lngamma(v[0]);
    if (f == "lngammasum") return lngammasum(v[0], v[1]);
    if (f == "lngamratio") return lngamratio(v[0], v[1]);
    if (f == "stirlingdiff") return stirlingdiff(v[0], v[1]);
    if (f == "lnbeta") return lnbeta(v[0], v[1]);
    if (f == "erfvalue") return erfvalue(v[0]);
    // The first argument selects the form: 0 gives erfc(x), 1 gives e^(x^2) erfc(x), which stays
    // representable for large x where erfc underflows.
    if (f == "erfc") return erfcscaled(0, v[0]);
    if (f == "erfcx") return erfcscaled(1, v[0]);
    if (f == "digamma") return digamma(v[0]);
    if (f == "lnplus1") return lnplus1(v[0]);
    if (f == "xminuslnplus1") return xminuslnplus1(v[0]);
    if (f == "expminus1") return expminus1(v[0]);
    if (f == "log") return flog(v[0]);
    if (f == "exp") return fexp(v[0]);
    if (f == "pow") return fpow(v[0], v[1]);
    if (f == "sin") return fsin(v[0]);
    if (f == "cos") return fcos(v[0]);
    // One call yields both tails, so the two remaining groups differ only in which output is
    // compared.
    double p, q;
    incgamsmall(v[0], v[1], v[2], p, q, 1e-15);
    return f == "incgamsmall" ? p : q;
}

TEST(SpecialFunctions, AgreeWithHighPrecisionReference) {
    auto rows = refdata::load("support.tsv");
    ASSERT_GT(rows.size(), 100u);
    std::map<std::string, double> worst;
    for (const auto& r : rows) {
        double want = r.v.back();
        double got = evaluate(r);
        // An error of 2.2e-15 counts as about 10 here. Where the reference is 0, relerr returns
        // the absolute error instead.
        double err = refdata::relerr(got, want) / kEps;
        worst[r.group] = std::max(worst[r.group], err);
        // Must come before the lookup below, since at() throws on a group without a bound.
        ASSERT_TRUE(kTolEps.count(r.group)) << r.group;
        EXPECT_LE(err, kTolEps.at(r.group))
            << r.group << "(" << r.v[0] << (r.v.size() > 2 ? ", ..." : "") << ") = " << got
            << ", want " << want;
    }
    for (const auto& [name, e] : worst) std::printf("  %-14s max rel error %.2f eps\n", name.c_str(), e);
}

TEST(SpecialFunctions, ExactValuesAndSymmetries) {
    EXPECT_EQ(lnplus1(0.0), 0.0);
    EXPECT_EQ(gammam1(0.0), 0.0);
    EXPECT_EQ(gammam1(1.0), 0.0);
    EXPECT_EQ(lngamma(1.0), 0.0);
    EXPECT_EQ(lngamma(2.0), 0.0);
    EXPECT_EQ(lnbeta(1.0, 1.0), 0.0);
    EXPECT_EQ(erfvalue(0.0), 0.0);
    EXPECT_EQ(erfvalue(6.0), 1.0);
    EXPECT_EQ(erfvalue(-6.0), -1.0);
    EXPECT_EQ(erfcscaled(0, -6.0), 2.0);
    EXPECT_EQ(erfcscaled(0, 27.0), 0.0);  // erfc underflows
    EXPECT_EQ(erfcscaled(1, 0.0), 1.0);
    // Exact equality, not closeness: the sign must be applied to a result computed from |x|, or
    // rounding could differ between the two sides.
    for (double x : {0.1, 0.5, 0.7, 2.5, 4.5, 5.9}) EXPECT_EQ(erfvalue(-x), -erfvalue(x)) << x;
    for (double a : {0.3, 1.5, 3.0, 7.9, 8.0, 50.0})
        for (double b : {0.7, 2.0, 9.0, 1e4}) EXPECT_EQ(lnbeta(a, b), lnbeta(b, a)) << a << " " << b;
    // The two branches of lnplus1 meet.
    EXPECT_NEAR(lnplus1(0.375), std::log1p(0.375), 2 * kEps);
    EXPECT_NEAR(lnplus1(0.376), std::log1p(0.376), 2 * kEps);
}

TEST(SpecialFunctions, DigammaPolesAndLimits) {
    EXPECT_EQ(digamma(0.0), 0.0);
    EXPECT_EQ(digamma(-2.0), 0.0);       // pole met by the reflection
    EXPECT_EQ(digamma(-3e9), 0.0);       // too large to reduce
    // The positive zero of digamma. A relative error means nothing here, so the bound is absolute.
    EXPECT_NEAR(digamma(1.4616321449683622), 0.0, 2.2e-16);
    EXPECT_NEAR(digamma(1.0), -0.5772156649015329, 5 * kEps);
    // The reflection is digamma(x) = digamma(1 - x) - pi cot(pi x). For x = 1e-12 the cotangent
    // term differs from 1/x by about 3.3e-12, far below the 1.2e-4 spacing of doubles near 1e12,
    // so 1/x can replace it exactly.
    EXPECT_EQ(digamma(1e-12), -1.0 / 1e-12 + digamma(1.0 - 1e-12));
    EXPECT_EQ(digamma(3e9), std::log(3e9));  // at or above 2147483647: ln x alone
}

TEST(SpecialFunctions, ExpsumSplitsOnlyWhereNeeded) {
    // e^(mu + x) where x alone overflows or underflows.
    EXPECT_NEAR(expsum(-708, 720.0) / std::exp(12.0), 1.0, 4 * kEps);
    // e^-720 is about 2e-313, a subnormal with few bits left, so multiplying it by e^708 would
    // lose accuracy. Adding first gives e^-12.
    EXPECT_NEAR(expsum(708, -720.0) / std::exp(-12.0), 1.0, 4 * kEps);
    // The quotient makes the bound relative; e^-703 is so small that an absolute bound of 4 eps
    // would accept 0.
    EXPECT_NEAR(expsum(-708, 5.0) / std::exp(-703.0), 1.0, 4 * kEps);
    EXPECT_NEAR(expsum(3, -1.0) / std::exp(2.0), 1.0, 4 * kEps);
}

TEST(SpecialFunctions, IncgamsmallDegenerateAndHalfShape) {
    double p, q;
    // With x = 0 nothing lies below x, so p = 0. With shape 0, further down, all the mass sits at
    // 0 and p = 1.
    incgamsmall(0.5, 0.0, 0.0, p, q, 1e-15);
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(q, 1.0);
    incgamsmall(0.0, 2.0, 0.0, p, q, 1e-15);
    EXPECT_EQ(p, 1.0);
    EXPECT_EQ(q, 0.0);
    for (double x : {0.01, 0.2, 0.3, 4.0}) {
        incgamsmall(0.5, x, 0.0, p, q, 1e-15);
        // For shape 1/2 the lower tail is erf(sqrt(x)) and the upper one erfc(sqrt(x)).
        EXPECT_NEAR(p, std::erf(std::sqrt(x)), 8 * kEps) << x;
        EXPECT_NEAR(q, std::erfc(std::sqrt(x)), 8 * kEps) << x;
    }
}

}  // namespace

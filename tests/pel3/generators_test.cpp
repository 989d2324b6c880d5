/*
 * Checks two shuffled congruential random generators against known deviates and 64-bit integer
 * models, and checks that their single and vector calls agree. The caller owns the seed cell: a
 * zero or negative seed restarts a sequence, and the advanced state is written back there, so one
 * variable passed from call to call carries the sequence on. The table, the held value and the
 * second stream live in a state object. Templates take an operations struct and so run one check
 * on both generators. The exports take no state object, so their test restarts by seed first.
 */
#include "pel3.h"
#include "state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using pel3::Gen1;
using pel3::Gen2;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Upper limit of a deviate. With the first modulus, held values from 2147483390 up are cut to it,
// since 2147483390 / 2147483647 is just above 0.99999988.
constexpr double kClamp = 0.99999988;
// Multiplying by the reciprocal can round differently from dividing by the modulus, so the exact
// comparisons below must use this form.
constexpr double kScale1 = 1.0 / 2147483647.0;
constexpr double kScale2 = 1.0 / 2147483563.0;
// Half a unit in the eighth decimal, the precision of the stated deviates.
constexpr double k8Places = 5e-9;

// Both generators behind one interface, so one table of cases covers them.
struct Gen1Ops {
    using G = Gen1;
    static void one(G& g, double* seed, double* out) { pel3::rnd1(g, seed, out); }
    static void many(G& g, double* seed, double* v, double n, double* out) {
        pel3::rndu1(g, seed, v, n, out);
    }
};
struct Gen2Ops {
    using G = Gen2;
    static void one(G& g, double* seed, double* out) { pel3::rnd2(g, seed, out); }
    static void many(G& g, double* seed, double* v, double n, double* out) {
        pel3::rndu2(g, seed, v, n, out);
    }
};

// The seed goes by reference so that a caller can carry on from it. A negative seed restarts at
// the first of the n draws alone, because that draw writes a positive state back.
template <class Ops>
std::vector<double> draws(typename Ops::G& g, double& seed, int n) {
    std::vector<double> v(n);
    for (auto& x : v) Ops::one(g, &seed, &x);
    return v;
}

// The seed written back is the congruential state after 41 steps from 1, 40 to fill the table and
// one for the draw. The deviate comes from a table slot instead: 530511967 / 2147483647 is about
// 0.247, not 0.416.
TEST(Generator1, StatedFirstDeviatesAndSeedFromMinusOne) {
    Gen1 g;
    double seed = -1, out = 0;
    pel3::rnd1(g, &seed, &out);
    EXPECT_NEAR(out, 0.41599936, k8Places);
    EXPECT_EQ(seed, 530511967.0);
    pel3::rnd1(g, &seed, &out);
    EXPECT_NEAR(out, 0.09196489, k8Places);
    pel3::rnd1(g, &seed, &out);
    EXPECT_NEAR(out, 0.75641049, k8Places);
}

TEST(Generator2, StatedFirstDeviatesAndSeedFromMinusOne) {
    Gen2 g;
    double seed = -1, out = 0;
    pel3::rnd2(g, &seed, &out);
    EXPECT_NEAR(out, 0.28538090, k8Places);
    EXPECT_EQ(seed, 1454538876.0);
    pel3::rnd2(g, &seed, &out);
    EXPECT_NEAR(out, 0.25335819, k8Places);
    pel3::rnd2(g, &seed, &out);
    EXPECT_NEAR(out, 0.09346853, k8Places);
}

// The shuffled sequences rebuilt with plain 64-bit modular arithmetic: Schrage's
// steps must be exact over a long run.
TEST(Generators, MatchPlainModularArithmeticOverLongRuns) {
    const int n = 20000;
    {
        Gen1 g;
        double seed = -12345;
        const auto got = draws<Gen1Ops>(g, seed, n);
        std::int64_t s = 12345, table[32], held;
        // Steps 39 to 32 are discarded as warm-up, and the next 32 fill the table from slot 31
        // down to 0.
        for (int j = 39; j >= 0; --j) {
            s = s * 16807 % 2147483647;
            if (j < 32) table[j] = s;
        }
        held = table[0];
        for (int i = 0; i < n; ++i) {
            s = s * 16807 % 2147483647;
            // The divisor is 2^26, so a held value of at most 2147483646 selects a slot from 0 to
            // 31. The slot is read out before the new state replaces it.
            const int j = static_cast<int>(held / 67108864);
            held = table[j];
            table[j] = s;
            ASSERT_EQ(got[i], std::fmin(held * kScale1, kClamp)) << "draw " << i;
        }
        EXPECT_EQ(seed, static_cast<double>(s));
    }
    {
        Gen2 g;
        double seed = -777;
        const auto got = draws<Gen2Ops>(g, seed, n);
        // Both streams start at the seed's magnitude, but the second stays there while the table
        // fills and first steps at the first draw.
        std::int64_t s = 777, s2 = 777, table[32], held;
        for (int j = 39; j >= 0; --j) {
            s = s * 40014 % 2147483563;
            if (j < 32) table[j] = s;
        }
        held = table[0];
        for (int i = 0; i < n; ++i) {
            s = s * 40014 % 2147483563;
            s2 = s2 * 40692 % 2147483399;
            // 32 * 67108862 is 2147483584, above the highest held value 2147483562, so the index
            // stops at 31.
            const int j = static_cast<int>(held / 67108862);
            held = table[j] - s2;
            table[j] = s;
            // The difference can be zero or negative: 1 - 2147483398 gives -2147483397, which the
            // addition turns into 165. The result lies in 1..2147483562, so no deviate is 0.
            if (held < 1) held += 2147483562;
            ASSERT_EQ(got[i], std::fmin(held * kScale2, kClamp)) << "draw " << i;
        }
        EXPECT_EQ(seed, static_cast<double>(s));
    }
}

// Seeds that must give the same sequence as a reference seed, on a fresh state.
template <class Ops>
void expectSameSequence(double seed, double reference, const char* what) {
    typename Ops::G a, b;
    double sa = seed, sb = reference;
    EXPECT_EQ(draws<Ops>(a, sa, 50), draws<Ops>(b, sb, 50)) << what;
    EXPECT_EQ(sa, sb) << what;
}

TEST(Generators, RestartSeedsAreTruncatedAndNormalised) {
    expectSameSequence<Gen1Ops>(0, -1, "gen1 zero restarts with 1");
    expectSameSequence<Gen1Ops>(42, -1, "gen1 positive seed first after load restarts with 1");
    expectSameSequence<Gen1Ops>(-3.7, -3, "gen1 -3.7 truncates to -3");
    expectSameSequence<Gen1Ops>(1e10, -2147483648.0, "gen1 beyond range is INT32_MIN");
    expectSameSequence<Gen1Ops>(-1e10, -2147483648.0, "gen1 beyond range is INT32_MIN");
    expectSameSequence<Gen1Ops>(kNaN, -2147483648.0, "gen1 NaN is INT32_MIN");
    // 2^31 steps to 16807 like 1 does, so this restart matches seed -1.
    expectSameSequence<Gen1Ops>(1e10, -1, "gen1 restart with 2^31");
    expectSameSequence<Gen2Ops>(0, -1, "gen2 zero restarts with 1");
    expectSameSequence<Gen2Ops>(-3.7, -3, "gen2 -3.7 truncates to -3");
    // The second generator has no match with seed -1 here: 2^31 leaves 85 modulo 2147483563, not
    // 1.
    expectSameSequence<Gen2Ops>(1e10, -2147483648.0, "gen2 beyond range is INT32_MIN");
    expectSameSequence<Gen2Ops>(kNaN, -2147483648.0, "gen2 NaN is INT32_MIN");
}

TEST(Generators, TruncatedSeedIsWrittenBackAndContinues) {
    Gen1 g;
    double seed = -1, out;
    // Starts the generator, since a positive seed on a fresh Gen1 would restart from 1 and hide
    // the continuation. After it 2.9 becomes 2 and one step gives 33614, or 80028 for the second
    // generator.
    pel3::rnd1(g, &seed, &out);
    seed = 2.9;  // continues from 2
    pel3::rnd1(g, &seed, &out);
    EXPECT_EQ(seed, 2.0 * 16807);

    Gen2 g2;
    seed = -1;
    pel3::rnd2(g2, &seed, &out);
    seed = 2.9;
    pel3::rnd2(g2, &seed, &out);
    EXPECT_EQ(seed, 2.0 * 40014);
}

TEST(Generators, RestartWithSameSeedReproducesAfterOtherDraws) {
    Gen1 g1;
    Gen2 g2;
    double s = -99;
    const auto a1 = draws<Gen1Ops>(g1, s, 40);
    // The detour changes the table and the held value, so a restart that missed either would show.
    // The seed is set again each time because draws overwrites it.
    s = -5;
    draws<Gen1Ops>(g1, s, 17);
    s = -99;
    EXPECT_EQ(draws<Gen1Ops>(g1, s, 40), a1);

    s = -99;
    const auto a2 = draws<Gen2Ops>(g2, s, 40);
    s = -5;
    draws<Gen2Ops>(g2, s, 17);
    s = -99;
    EXPECT_EQ(draws<Gen2Ops>(g2, s, 40), a2);
}

// A seed whose magnitude is the modulus would make the state 0 and hand out 0.0: it
// restarts with 1, as a zero seed does, whether it comes as a restart or continuing.
template <class Ops>
void modulusSeedRestartsWithOne(double mod) {
    for (double seed : {-mod, mod}) {
        for (bool vector : {false, true}) {
            typename Ops::G g, zero;
            double s = -5, sz = -5, out = 0, outZero = 0;
            draws<Ops>(g, s, 3);  // started, so a positive seed continues
            draws<Ops>(zero, sz, 3);
            s = seed, sz = 0;
            std::vector<double> got(200), want(200);
            if (vector) {
                Ops::many(g, &s, got.data(), 200, &out);
                Ops::many(zero, &sz, want.data(), 200, &outZero);
            } else {
                got = draws<Ops>(g, s, 200);
                want = draws<Ops>(zero, sz, 200);
            }
            EXPECT_EQ(got, want) << seed << (vector ? " vector" : " single");
            EXPECT_EQ(s, sz) << seed;
            EXPECT_GT(*std::min_element(got.begin(), got.end()), 0.0) << seed;
        }
    }
}

TEST(Generators, SeedOfModulusMagnitudeRestartsWithOne) {
    modulusSeedRestartsWithOne<Gen1Ops>(2147483647);
    modulusSeedRestartsWithOne<Gen2Ops>(2147483563);
}

TEST(Generator2, PositiveSeedFirstAfterLoadDrawsFromLoadState) {
    Gen2 g;
    double seed = 5, out;
    pel3::rnd2(g, &seed, &out);
    EXPECT_EQ(seed, 5.0 * 40014);
    // Zero table, held 0: j = 0 and the combined value is 0 - s2 folded into range.
    const std::int64_t s2 = std::int64_t{123456789} * 40692 % 2147483399;
    // Here s2 is 739987727, so the held value is 1407495835 and the deviate about 0.655.
    EXPECT_EQ(out, (2147483562 - s2) * kScale2);
    EXPECT_EQ(g.second, s2);
}

TEST(Generators, HighestHeldOutputIsClampedBelowOne) {
    Gen1 g1;
    for (auto& t : g1.table) t = 2147483646;
    g1.held = 2147483646;
    double seed = 1, out;
    pel3::rnd1(g1, &seed, &out);
    EXPECT_EQ(out, 0.99999988);

    Gen2 g2;
    for (auto& t : g2.table) t = 2147483562;
    // Held 1 selects slot 0, and 2147483562 less a second stream of 0 leaves the highest value.
    g2.held = 1;
    g2.second = 0;  // stays 0 after its step
    seed = 1;
    pel3::rnd2(g2, &seed, &out);
    EXPECT_EQ(out, 0.99999988);
}

TEST(Generators, DeviatesStayInsideTheOpenInterval) {
    Gen1 g1;
    Gen2 g2;
    double s1 = -2024, s2 = -2024;
    double lo1 = 1, hi1 = 0, lo2 = 1, hi2 = 0;
    for (int i = 0; i < 200000; ++i) {
        double a, b;
        pel3::rnd1(g1, &s1, &a);
        pel3::rnd2(g2, &s2, &b);
        lo1 = std::fmin(lo1, a), hi1 = std::fmax(hi1, a);
        lo2 = std::fmin(lo2, b), hi2 = std::fmax(hi2, b);
    }
    EXPECT_GE(lo1, kScale1);
    EXPECT_LE(hi1, kClamp);
    EXPECT_GE(lo2, kScale2);
    EXPECT_LE(hi2, kClamp);
}

template <class Ops>
void vectorIsLoopOfSingleDraws() {
    typename Ops::G a, b;
    double sa = -1, sb = -1, outA = 0, outB = 0;
    // The fourth element is a guard: a count rounded up to 4 would overwrite its -7.
    std::vector<double> v(4, -7.0);
    Ops::many(a, &sa, v.data(), 3.9, &outA);  // 3 draws
    std::vector<double> single(3);
    for (auto& x : single) Ops::one(b, &sb, &outB), x = outB;
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 3), single);
    EXPECT_EQ(v[3], -7.0);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(outA, single.back());

    // Nothing drawn, nothing touched: not even the seed's truncation.
    for (double n : {0.0, -5.0, 0.9, kNaN}) {
        double seed = 2.5, out = -3.0;
        std::vector<double> w(2, -7.0);
        Ops::many(a, &seed, w.data(), n, &out);
        EXPECT_EQ(seed, 2.5);
        EXPECT_EQ(out, -3.0);
        EXPECT_EQ(w, std::vector<double>(2, -7.0));
    }
    // The untouched calls left the state alone: both go on identically.
    EXPECT_EQ(draws<Ops>(a, sa, 5), draws<Ops>(b, sb, 5));
}

TEST(Generators, VectorDrawIsALoopOfSingleDraws) {
    vectorIsLoopOfSingleDraws<Gen1Ops>();
    vectorIsLoopOfSingleDraws<Gen2Ops>();
}

// The exports share one state per process; the generators must not disturb each other.
TEST(Exports, GeneratorsKeepSeparateStateAndReturnZero) {
    double s1 = -1, out;
    std::vector<double> alone(6), mixed(6);
    for (auto& x : alone) {
        ASSERT_EQ(_dllrnd1(&s1, &out), 0);
        x = out;
    }

    // Restarting from -1 makes both runs begin alike whatever the shared state held. The other
    // sequences run between the draws, so state they had in common with the first generator would
    // show up in mixed.
    s1 = -1;
    double s2 = -1, two = 2, v[2], count = 3, x[3];
    for (auto& m : mixed) {
        ASSERT_EQ(_dllrnd1(&s1, &out), 0);
        m = out;
        ASSERT_EQ(_dllrnd2(&s2, &out), 0);
        ASSERT_EQ(_dllrndu2(&s2, v, &two, &out), 0);
        _dllsobol(&count, x);
    }
    EXPECT_EQ(mixed, alone);

    s1 = -1;
    double six = 6;
    std::vector<double> vec(6);
    ASSERT_EQ(_dllrndu1(&s1, vec.data(), &six, &out), 0);
    EXPECT_EQ(vec, alone);
}

}  // namespace

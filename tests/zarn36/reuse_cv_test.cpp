// Sample reuse: the generator, the random order and the held-out parts, the break-even
// charges, the selection of df, the held-out evaluation and the whole stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "driver/driver.h"
#include "driver/scaling.h"
#include "fit_data.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "model/eval.h"
#include "reuse/cvzarn.h"
#include "reuse/rnms.h"
#include "settings.h"
#include "status.h"

namespace zarn36 {
namespace {

// The generator's next state by integer arithmetic (the remainder keeps the sign).
std::int32_t next_state(std::int32_t s) {
    return static_cast<std::int32_t>((16807LL * s) % 2147483647LL);
}

TEST(Generator, DeviatesFromTheLoadState) {
    State st;
    float u[4];
    rnms(st, u, 4);
    // Reference states and deviates computed outside the library.
    const std::int32_t states[4] = {1605065384, 1791818921, 937423366, 1334477970};
    const float devs[4] = {0x1.7ead6ap-1f, 0x1.ab33f2p-1f, 0x1.beff9p-2f, 0x1.3e2a12p-1f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(u[k], devs[k]) << k;
    EXPECT_EQ(st.seed, states[3]);
}

TEST(Generator, TenThousandStepsFromOne) {
    State st;
    stseed(st, 1);
    std::vector<float> u(10000);
    rnms(st, u.data(), 10000);
    EXPECT_EQ(st.seed, 1043618065);
    std::int32_t s = 1;
    for (int k = 0; k < 10000; ++k) s = next_state(s);
    EXPECT_EQ(st.seed, s);
}

TEST(Generator, EdgeStates) {
    struct Case {
        std::int32_t seed;  // state before the draw
        std::int32_t next;
        float u;
    };
    const Case cases[] = {
        {0, 0, 0.0f},                          // zero stays zero
        {739806647, 2147483646, 1.0f},         // largest state
        {31048880, 2147483586, 1.0f},          // smallest state that rounds to 1
        {770855527, 2147483585, 0x1.fffffep-1f},
        {-739806647, -2147483646, -1.0f},      // a negative state mirrors
        {-1, -16807, static_cast<float>(-16807 * 4.65661287e-10)},
    };
    for (const Case& c : cases) {
        std::int32_t s = c.seed;
        const float u = rnms1(s);
        EXPECT_EQ(s, c.next) << c.seed;
        EXPECT_EQ(u, c.u) << c.seed;
    }
}

// Random order of 1..n after shuffling from the given seed.
std::vector<int> order_from(std::int32_t seed, int n, std::vector<float>* folds_out = nullptr) {
    State st;
    stseed(st, seed);
    std::vector<float> w(n), folds(2 * n);
    for (int i = 0; i < n; ++i) w[i] = 1.0f + i;
    shuffle(st, n, w.data(), folds.data());
    std::vector<int> ord(n);
    for (int i = 1; i <= n; ++i) ord[i - 1] = fold_obs(folds.data(), n, i);
    for (int i = 0; i < n; ++i) EXPECT_EQ(folds[i], w[i]) << "column 1 holds w";
    if (folds_out) *folds_out = folds;
    return ord;
}

bool is_permutation(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != static_cast<int>(i) + 1) return false;
    }
    return true;
}

TEST(Shuffle, OrderFromTheLoadSeedAndFromZero) {
    EXPECT_EQ(order_from(987654321, 12),
              (std::vector<int>{9, 11, 7, 1, 5, 4, 6, 12, 10, 2, 8, 3}));
    std::vector<int> id(12);
    std::iota(id.begin(), id.end(), 1);
    EXPECT_EQ(order_from(0, 12), id) << "seed 0 draws zeros: no swaps";
}

TEST(Shuffle, DeviatesOutsideTheUnitRangeStayInRange) {
    // First deviate exactly 1.0: position 1 swaps with n and no index passes n.
    const std::vector<int> one = order_from(739806647, 7);
    EXPECT_TRUE(is_permutation(one));
    // A negative seed draws the mirrored deviates and gives the same order as its magnitude.
    const std::vector<int> neg = order_from(-987654321, 12);
    EXPECT_TRUE(is_permutation(neg));
    EXPECT_EQ(neg, order_from(987654321, 12));
    EXPECT_EQ(order_from(INT32_MIN + 1, 9), order_from(INT32_MAX, 9));
}

TEST(Folds, FiveFoldsOfTwelve) {
    const int n = 12;
    std::vector<float> folds;
    const std::vector<int> ord = order_from(987654321, n, &folds);
    std::vector<float> w(n);
    for (int i = 0; i < n; ++i) w[i] = 1.0f + i;
    const std::vector<std::vector<int>> parts = {{1, 6, 11}, {2, 7, 12}, {3, 8}, {4, 9}, {5, 10}};
    std::vector<int> times(n + 1, 0);
    for (int r = 1; r <= 5; ++r) {
        const int held = holdout(folds.data(), n, r, 5, w.data(), true);
        EXPECT_EQ(held, static_cast<int>(parts[r - 1].size()));
        std::vector<int> zero;
        for (int o = 1; o <= n; ++o) {
            if (folds[o - 1] == 0.0f) {
                zero.push_back(o);
                ++times[o];
            }
        }
        std::vector<int> expect;
        for (int pos : parts[r - 1]) expect.push_back(ord[pos - 1]);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(zero, expect) << "part " << r;
        holdout(folds.data(), n, r, 5, w.data(), false);
        for (int i = 0; i < n; ++i) EXPECT_EQ(folds[i], w[i]) << "restored";
    }
    for (int o = 1; o <= n; ++o) EXPECT_EQ(times[o], 1) << o;
}

TEST(Folds, TestSetOfEveryFourthOfTen) {
    const int n = 10;
    std::vector<float> folds;
    const std::vector<int> ord = order_from(555, n, &folds);
    const std::vector<float> w(folds.begin(), folds.begin() + n);
    EXPECT_EQ(holdout(folds.data(), n, 1, 4, w.data(), true), 3);
    for (int pos = 1; pos <= n; ++pos) {
        const int o = ord[pos - 1];
        const bool out = pos == 1 || pos == 5 || pos == 9;
        EXPECT_EQ(folds[o - 1], out ? 0.0f : w[o - 1]) << pos;
    }
}

// GCV with 1 + m (1 + f df) parameters, as the backward pass scores a model of m terms.
double gcv(double rssw, int m, double f, double df, double neff) {
    const double c = 1.0 + m * (1.0 + f * df);
    return rssw / ((1.0 - c / neff) * (1.0 - c / neff));
}

TEST(BreakEven, ChargeWhereNeighbouringSizesTie) {
    struct Case {
        int m;
        float a, b, var, neff, f;
    };
    const Case cases[] = {
        {1, 0.5f, 1.0f, 1.0f, 101.0f, 0.5f},
        {2, 0.25f, 0.5f, 1.0f, 101.0f, 0.5f},
        {5, 0.09f, 0.1f, 2.0f, 60.0f, 1.25f},
        {3, 0.3f, 0.3001f, 0.4f, 40.0f, 0.2f},
    };
    for (const Case& c : cases) {
        const float df = breakeven(c.m, c.a, c.b, c.var, c.neff, c.f);
        const double g1 = gcv(c.a, c.m, c.f, df, c.neff);
        const double g0 = gcv(c.b, c.m - 1, c.f, df, c.neff);
        EXPECT_NEAR(g1 / g0, 1.0, 2e-4) << c.m << " df " << df;
    }
    EXPECT_NEAR(breakeven(1, 0.5f, 1.0f, 1.0f, 101.0f, 0.5f),
                (100.0 * (1 - std::sqrt(0.5)) - 1) / 0.5, 1e-4);
}

TEST(BreakEven, ExhaustedSmallerModelGivesMinusOneOverF) {
    // b / V at or below 1e-6: rho = 1 whatever a is.
    EXPECT_EQ(breakeven(3, 0.0f, 1.0e-7f, 1.0f, 50.0f, 0.25f), -4.0f);
    EXPECT_EQ(breakeven(2, 1.0e-9f, 2.0e-6f, 2.0f, 50.0f, 0.5f), -2.0f);
    EXPECT_GT(breakeven(2, 0.5e-6f, 2.0e-6f, 1.0f, 50.0f, 0.5f), 0.0f) << "just above";
}

// Accumulator nk x 4 from the break-even charges (column 1) and errors (column 3).
std::vector<float> accum(const std::vector<float>& charge, const std::vector<float>& err) {
    const int nk = static_cast<int>(charge.size());
    std::vector<float> a(4 * nk, -1.0f);
    for (int m = 0; m < nk; ++m) {
        a[m] = charge[m];
        a[2 * nk + m] = err[m];
    }
    return a;
}

TEST(Selection, WalkFromLargeToSmall) {
    struct Case {
        const char* what;
        std::vector<float> charge, err;  // sizes 1..nk
        float null_err;
        float df;
        int size;
    };
    const Case cases[] = {
        {"tie goes to the smaller model", {10, 6, 4, 2}, {0.5f, 0.3f, 0.3f, 0.4f}, 1.0f, 5.0f, 2},
        {"a size that breaks even below a larger one is passed over",
         {10, 3, 4, 2}, {0.5f, 0.1f, 0.3f, 0.4f}, 1.0f, 3.0f, 3},
        {"midpoint with the last accepted size", {10, 3, 4, 2}, {0.05f, 0.1f, 0.3f, 0.4f}, 1.0f,
         7.0f, 1},
        {"null model wins a tie with the best", {10, 6, 4, 2}, {0.5f, 0.3f, 0.3f, 0.4f}, 0.3f,
         10.0f, 0},
        {"null model better than every size", {8, 9, 4, 2}, {0.5f, 0.3f, 0.3f, 0.4f}, 0.2f, 9.0f,
         0},
        {"only the largest size", {-1, -1, -1, 2}, {0.9f, 0.1f, 0.1f, 0.4f}, 1.0f, 2.0f, 4},
    };
    for (const Case& c : cases) {
        const std::vector<float> a = accum(c.charge, c.err);
        const Selection s = seldf(static_cast<int>(c.charge.size()), a.data(), c.null_err, 3.0f);
        EXPECT_EQ(s.df, c.df) << c.what;
        EXPECT_EQ(s.size, c.size) << c.what;
    }
}

TEST(AddRepeat, SameBitsAsRepeatedAddition) {
    const std::vector<float> c = {1.0f, -3.0f, 0.1f};
    for (long long times : {0LL, 1LL, 7LL, 40000000LL, 5000000000LL}) {
        std::vector<float> a = {0.5f, 2.0f, -1.0f};
        std::vector<float> naive = a;
        const long long steps = std::min(times, 40000000LL);  // past every fixed point
        for (long long t = 0; t < steps; ++t) {
            for (int m = 0; m < 3; ++m) naive[m] += c[m];
        }
        addrepeat(3, a.data(), c.data(), times);
        EXPECT_EQ(a, naive) << times;
    }
}

// Starts and increments that cross binades both ways, pass through zero, tie on the
// rounding grid (odd and even multiples of half an ulp), saturate, overflow, or are NaN:
// the closed form gives the bits of the plain loop for every count.
TEST(AddRepeat, ClosedFormMatchesThePlainLoopBitForBit) {
    const float ulp1 = std::nextafter(1.0f, 2.0f) - 1.0f;  // ulp on [1, 2)
    const std::vector<std::pair<float, float>> pairs = {
        {0.0f, 1.0f},         {1.0f, 0.5f * ulp1},   {1.0f, 1.5f * ulp1},  {1.5f, 2.5f * ulp1},
        {3.0f, -1.5f * ulp1}, {-2.0f, 0.3f},         {5.0f, -0.7f},        {-0.0f, 0.0f},
        {1e-40f, 3e-41f},     {3e38f, 1e37f},        {1.0f, 1e-8f},        {0.1f, -0.0375f},
        {7.0f, std::nanf("")}, {1e6f, 0.0625f},      {-1e-3f, 1e-6f},      {2.0f, 4.5f * ulp1}};
    std::uint32_t s = 3;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    for (const auto& [start, inc] : pairs) {
        for (long long times : {1LL, 2LL, 3LL, 17LL, 1000LL, 65537LL, 3000000LL}) {
            float naive = start;
            for (long long t = 0; t < times; ++t) naive += inc;
            float a = start;
            addrepeat(1, &a, &inc, times);
            EXPECT_EQ(std::memcmp(&a, &naive, sizeof a), 0)
                << start << " + " << inc << " x " << times << ": " << a << " vs " << naive;
        }
    }
    for (int trial = 0; trial < 300; ++trial) {  // random starts, half-ulp multiples
        const float start = std::ldexp(static_cast<float>(next() % 100000) - 50000.0f,
                                       static_cast<int>(next() % 20) - 10);
        const float inc = std::ldexp(static_cast<float>(next() % 64) - 31.5f,
                                     static_cast<int>(next() % 20) - 30);
        const long long times = 1 + next() % 200000;
        float naive = start;
        for (long long t = 0; t < times; ++t) naive += inc;
        float a = start;
        addrepeat(1, &a, &inc, times);
        EXPECT_EQ(std::memcmp(&a, &naive, sizeof a), 0) << start << " + " << inc << " x " << times;
    }
}

// A count near 2^31 with increments that never reach a fixed point by value (NaN) or
// only after 2^24 steps ends at once.
TEST(AddRepeat, HugeCountsEndQuickly) {
    const std::vector<float> c = {std::nanf(""), 1.0f, -1e-20f};
    std::vector<float> a = {0.0f, 0.0f, 1.0f};
    addrepeat(3, a.data(), c.data(), 2000000000LL);
    EXPECT_TRUE(std::isnan(a[0]));
    EXPECT_EQ(a[1], 16777216.0f);  // 2^24 + 1 rounds back to 2^24
    EXPECT_EQ(a[2], 1.0f);
}

TEST(Cvmod, HeldOutErrorsAgainstADirectEvaluation) {
    // p = 2: an ordinal x1 and a categorical x2 with 3 codes; four basis functions:
    // (x1 - 0.2)+, its mirror child on x2's subset {1, 3}, and the complement of that.
    const int n = 3, p = 2, nk = 4, kf = 4;
    std::vector<float> x = {0.7f, -0.4f, 0.1f, 1.0f, 2.0f, 3.0f};
    std::vector<float> y = {1.5f, -0.5f, 0.25f}, w = {2.0f, 1.0f, 0.5f};
    std::vector<float> ctab(2 * p + 1 + 3 + 3, 0.0f);
    ctab[0] = 1;
    ctab[3] = 6;  // ctab(4), ctab(5): x2's value list at 6..8
    ctab[4] = 8;
    const int s = 8;  // subset vector at ctab(9..11)
    ctab[s] = 1.0f;
    ctab[s + 1] = 0.0f;
    ctab[s + 2] = 1.0f;
    // tb columns: value, var, knot or position, parent, charge.
    std::vector<float> tb = {0, 1, 0.2f, 0, 0,   0, -1, 0.2f, 0, 0,
                             0, 2, float(s), 1, 0,   0, -2, float(s), 1, 0};
    std::vector<float> rec((nk + 1) * (nk + 1) + 4, 0.0f);
    auto R = [&](int pos) -> float& { return rec[pos - 1]; };
    R(4) = 0.4f;
    for (int k = 1; k <= nk; ++k) {
        R(k * (nk + 1) + 4) = 0.1f * k;
        for (int j = 1; j <= kf; ++j) R(k * (nk + 1) + 4 + j) = (j <= k) ? 0.5f * j - 0.3f * k : 0.0f;
    }
    std::vector<float> acc(4 * nk, 0.0f);
    float null_err = 0.0f;
    std::vector<double> expect(nk, 0.0);
    double expect_null = 0.0;
    for (int o = 1; o <= n; ++o) {
        cvmod(o, n, x.data(), y.data(), w.data(), nk, kf, tb.data(), ctab.data(), rec.data(),
              null_err, acc.data());
        expect_null += w[o - 1] * std::pow(y[o - 1] - 0.4, 2);
        for (int k = 1; k <= nk; ++k) {
            double f = R(k * (nk + 1) + 4);
            for (int j = 1; j <= kf; ++j) {
                f += R(k * (nk + 1) + 4 + j) * phi(j, o, n, x.data(), tb.data(), ctab.data());
            }
            expect[k - 1] += w[o - 1] * (y[o - 1] - f) * (y[o - 1] - f);
        }
    }
    EXPECT_NEAR(null_err, expect_null, 1e-6 * expect_null);
    for (int k = 1; k <= nk; ++k) EXPECT_NEAR(acc[2 * nk + k - 1], expect[k - 1], 1e-5) << k;
    for (int k = 1; k <= nk; ++k) EXPECT_EQ(acc[k - 1], 0.0f) << "column 1 untouched";
}

// The sorted, coded and scaled fit data with the driver's work areas, to run the stage
// and the real pass directly.
struct Stage {
    testing::Data d;
    int nk, mi;
    std::vector<float> x, rwork, tb, ctab;
    std::vector<double> dwork;
    std::vector<int> iwork;
    Partition part{};
    float lin0 = 0;
    bool record = true;  // leave xvalid's sample-reuse flag on

    Stage(testing::Data data, int nk_, int mi_) : d(std::move(data)), nk(nk_), mi(mi_) {}

    PassInput input(float df) const {
        return PassInput{d.n, d.p, nk, mi, x.data(), d.y.data(), d.w.data(), d.lx.data(),
                         iwork.data(), 0, df, 0.0f};
    }
    PassWork work() { return PassWork{rwork.data(), dwork.data(), dwork.data() + (part.proj - 1)}; }

    ReuseResult run(State& st, int nxv, std::int32_t seed, float df) {
        xvalid(st, nxv);
        if (!record) xvzarngo(st, 0);
        stseed(st, seed);
        setdf(st, df);
        part = partition(d.n, d.p, nk, 0, true);
        x = d.x;
        rwork.assign(part.rlen, 0.0f);
        dwork.assign(part.dlen, 0.0);
        iwork.assign(part.ilen, 0);
        tb.assign(5 * nk, 0.0f);
        ctab.assign(2 * d.p + 1, 0.0f);
        for (int j = 0; j < d.p; ++j) {
            int* a = iwork.data() + static_cast<std::ptrdiff_t>(j) * d.n;
            for (int i = 0; i < d.n; ++i) a[i] = i + 1;
            psort(x.data() + static_cast<std::ptrdiff_t>(j) * d.n, a, 1, d.n);
        }
        atoscl(st, d.n, d.p, d.w.data(), x.data(), d.lx.data(), iwork.data(),
               rwork.data() + (part.centre - 1), rwork.data() + (part.scale - 1), ctab.data());
        float* folds = rwork.data() + (part.folds - 1);
        return cvzarn(st, input(df), lin0, tb.data(), ctab.data(), work(), folds,
                      folds + 2 * d.n);
    }

    // The real fit with the df in force; true when the model is finite.
    bool fit_ok(State& st) {
        const PassInput in = input(st.driver.df);
        if (zarngo(st, in, lin0, tb.data(), ctab.data(), work()) != kOk) return false;
        if (!std::isfinite(lin0)) return false;
        return std::all_of(tb.begin(), tb.end(), [](float v) { return std::isfinite(v); });
    }
};

testing::Data hinge_data(int n, std::uint32_t seed) {
    testing::Data d = testing::uniform(n, 2, seed);
    testing::Lcg g(seed + 1);
    for (int i = 1; i <= n; ++i) {
        d.y[i - 1] = 3.0f * std::max(0.0f, d.at(i, 1) - 0.5f) + 0.2f * (g.next() - 0.5f);
        d.w[i - 1] = 0.5f + g.next();
    }
    return d;
}

TEST(Stage, CrossValidationEstimatesDf) {
    Stage s(hinge_data(80, 3), 7, 1);
    State st;
    const ReuseResult r = s.run(st, 5, 987654321, 3.0f);
    ASSERT_TRUE(r.estimated);
    EXPECT_TRUE(std::isfinite(r.df));
    EXPECT_EQ(st.driver.df, r.df);
    EXPECT_EQ(r.trials, 5);
    const float wsum = std::accumulate(s.d.w.begin(), s.d.w.end(), 0.0f);
    EXPECT_NEAR(r.heldout, wsum, 1e-5 * wsum) << "every observation held out once";
    EXPECT_GE(r.size, 0);
    EXPECT_LE(r.size, 7);
    EXPECT_EQ(st.pass.xvflag, 5) << "xvalid's flag left as it was";
    EXPECT_TRUE(s.fit_ok(st));
}

TEST(Stage, TestSetHoldsOutEveryFourth) {
    Stage s(hinge_data(10 * 6, 4), 5, 1);
    State st;
    const ReuseResult r = s.run(st, -4, 0, 3.0f);  // seed 0: the order is 1..n
    ASSERT_TRUE(r.estimated);
    EXPECT_EQ(r.trials, 1);
    float held = 0.0f;
    for (int o = 1; o <= s.d.n; o += 4) held += s.d.w[o - 1];
    EXPECT_EQ(r.heldout, held);
}

TEST(Stage, SameSeedAndDataGiveTheSameDf) {
    Stage s(hinge_data(60, 5), 6, 2);
    State st;
    const ReuseResult a = s.run(st, 4, 12345, 3.0f);
    const std::int32_t after = st.seed;
    const ReuseResult b = s.run(st, 4, 12345, 3.0f);
    ASSERT_TRUE(a.estimated);
    EXPECT_EQ(a.df, b.df);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(st.seed, after);
    std::int32_t t = 12345;
    for (int i = 0; i < 60; ++i) t = next_state(t);
    EXPECT_EQ(after, t) << "one deviate per observation";
}

TEST(Stage, MorePartsThanObservations) {
    // Parts past n hold out nothing but still add their charges; a huge count ends quickly.
    Stage s(hinge_data(12, 6), 3, 1);
    State st;
    const ReuseResult r = s.run(st, 15, 777, 3.0f);
    ASSERT_TRUE(r.estimated);
    EXPECT_EQ(r.trials, 15);
    const float wsum = std::accumulate(s.d.w.begin(), s.d.w.end(), 0.0f);
    EXPECT_NEAR(r.heldout, wsum, 1e-5 * wsum);
    const ReuseResult big = s.run(st, 2000000000, 777, 3.0f);
    EXPECT_TRUE(big.estimated);
    EXPECT_TRUE(std::isfinite(big.df));
    EXPECT_EQ(big.trials, 2000000000);
}

// Small data with room for many knots: the break-even charges can select a negative df,
// which would let each knot lower the count of effective parameters. It is floored at 0.
TEST(Stage, SelectedChargeIsNeverNegative) {
    int floored = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Stage s(hinge_data(24, seed), 41, 2);
        State st;
        const ReuseResult r = s.run(st, 5, 987654321 + static_cast<std::int32_t>(seed), 3.0f);
        if (!r.estimated) continue;
        EXPECT_GE(r.df, 0.0f) << seed;
        EXPECT_EQ(st.driver.df, r.df) << seed;
        floored += r.df == 0.0f;
    }
    EXPECT_GT(floored, 0) << "the fixture meets a negative selection";
}

TEST(StageKeepsDf, UndefinedEstimatesKeepTheHostDf) {
    struct Case {
        const char* what;
        int nxv;
        bool constant_y;
        bool odd_zero;  // odd-numbered observations get weight 0
    };
    const Case cases[] = {
        {"one fold holds out everything", 1, false, false},
        {"a test set of every observation", -1, false, false},
        {"held-out weight 0", -2, false, true},
        {"training weight 0 in one part, held-out weight 0 in the other", 2, false, true},
        {"no nonzero coefficient: knot share undefined", 4, true, false},
    };
    for (const Case& c : cases) {
        testing::Data d = hinge_data(40, 7);
        if (c.constant_y) std::fill(d.y.begin(), d.y.end(), 1.25f);
        if (c.odd_zero) {
            for (int o = 1; o <= d.n; o += 2) d.w[o - 1] = 0.0f;
        }
        Stage s(d, 5, 1);
        State st;
        const ReuseResult r = s.run(st, c.nxv, 0, 2.5f);
        EXPECT_FALSE(r.estimated) << c.what;
        EXPECT_EQ(r.df, 2.5f) << c.what;
        EXPECT_EQ(st.driver.df, 2.5f) << c.what;
        EXPECT_TRUE(s.fit_ok(st)) << c.what;
    }
}

TEST(Stage, RecordSwitchedOnForTheTrialsAndRestored) {
    Stage on(hinge_data(40, 8), 5, 1), off(hinge_data(40, 8), 5, 1);
    off.record = false;
    State a, b;
    const ReuseResult ra = on.run(a, 3, 9, 3.0f);
    const ReuseResult rb = off.run(b, 3, 9, 3.0f);
    ASSERT_TRUE(ra.estimated);
    EXPECT_EQ(ra.df, rb.df);
    EXPECT_EQ(b.pass.xvflag, 0);
}

}  // namespace
}  // namespace zarn36

// The integer arithmetic against the double-precision arithmetic it replaced.
#include "reference.h"
#include "state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kTwo31 = 0x80000000u;

// Inputs where Schrage's quotient or the final reduction changes: around multiples of q,
// the modulus and the ends of the range, plus random ones over 0..2^31.
std::vector<std::uint32_t> stepInputs(std::uint32_t q, std::uint32_t m) {
    std::vector<std::uint32_t> in = {0, 1, 2, q - 1, q, q + 1, m - 1, m, m + 1,
                                     kTwo31 - 2, kTwo31 - 1, kTwo31};
    for (std::uint32_t k = 2; k < kTwo31 / q; k += 997)
        for (std::uint32_t d : {-1, 0, 1}) in.push_back(k * q + d);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> any(0, kTwo31);
    for (int i = 0; i < 200000; ++i) in.push_back(any(rng));
    return in;
}

TEST(IntegerSteps, MatchSchrageInDouble) {
    for (std::uint32_t s : stepInputs(127773, 2147483647))
        ASSERT_EQ(pel3::step1(s), pel3ref::schrage(pel3ref::kGen1, s)) << s;
    for (std::uint32_t s : stepInputs(53668, 2147483563))
        ASSERT_EQ(pel3::step2(s), pel3ref::schrage(pel3ref::kGen2a, s)) << s;
    for (std::uint32_t s : stepInputs(52774, 2147483399)) {
        if (s >= kTwo31) continue;  // the 32-bit reference takes 0..2^31 - 1
        ASSERT_EQ(pel3::step2b(s), static_cast<std::uint32_t>(pel3ref::schrage2(s))) << s;
    }
}

TEST(IntegerSteps, Generator2SlotIsTheQuotientAtEveryBoundary) {
    for (std::uint32_t k = 0; k <= 31; ++k)
        for (std::uint32_t d : {-2, -1, 0, 1, 2}) {
            const std::uint32_t h = k * 67108862u + d;
            if (h > 2147483562u) continue;
            ASSERT_EQ(pel3::slot2(h), h / 67108862u) << h;
        }
    EXPECT_EQ(pel3::slot2(2147483562u), 31u);
}

// Both generators and their references behind one interface.
struct Gen1Ops {
    using G = pel3::Gen1;
    using R = pel3ref::Gen1;
    static constexpr auto one = pel3::rnd1;
    static constexpr auto many = pel3::rndu1;
    static constexpr auto refOne = pel3ref::rnd1;
    static constexpr auto refMany = pel3ref::rndu1;
};
struct Gen2Ops {
    using G = pel3::Gen2;
    using R = pel3ref::Gen2;
    static constexpr auto one = pel3::rnd2;
    static constexpr auto many = pel3::rndu2;
    static constexpr auto refOne = pel3ref::rnd2;
    static constexpr auto refMany = pel3ref::rndu2;
};

// Restart seeds, then continuing seeds after the first draw (other than the moduli,
// which the reference takes to a zero state).
const double kRestarts[] = {-1, -2, -12345, -2147483646, -2147483562, -2147483564,
                            -2147483399, -2147483400, -2147483648.0, 1e10, -1e10};
const double kContinues[] = {1, 2, 2147483646, 2147483562, 2147483564, 2147483399};

// A mix of single draws and vector calls of several lengths from each seed, compared
// deviate by deviate and seed by seed with the reference.
template <class Ops>
void matchReference(double start, double cont) {
    typename Ops::G g;
    typename Ops::R r;
    double s = start, rs = start, out = 0, rout = 0;
    std::vector<double> got(3000), want(3000);
    for (int round = 0; round < 4; ++round) {
        if (round == 2) s = rs = cont;
        const double n = round == 0 ? 1 : 700 * round;
        if (round == 0) {
            Ops::one(g, &s, &out);
            Ops::refOne(r, &rs, &rout);
        } else {
            Ops::many(g, &s, got.data(), n, &out);
            Ops::refMany(r, &rs, want.data(), n, &rout);
            ASSERT_EQ(got, want) << start << " " << cont << " round " << round;
        }
        ASSERT_EQ(out, rout) << start << " round " << round;
        ASSERT_EQ(s, rs) << start << " round " << round;
    }
}

TEST(IntegerGenerators, MatchDoublePrecisionReference) {
    for (double start : kRestarts)
        for (double cont : kContinues) {
            matchReference<Gen1Ops>(start, cont);
            matchReference<Gen2Ops>(start, cont);
        }
}

TEST(IntegerGenerators, MatchReferenceOverAMillionDraws) {
    pel3::Gen1 g1;
    pel3::Gen2 g2;
    pel3ref::Gen1 r1;
    pel3ref::Gen2 r2;
    double s1 = -20261221, s2 = -20261221, rs1 = s1, rs2 = s2, out = 0, rout = 0;
    std::vector<double> got(1 << 20), want(1 << 20);
    pel3::rndu1(g1, &s1, got.data(), got.size(), &out);
    pel3ref::rndu1(r1, &rs1, want.data(), want.size(), &rout);
    EXPECT_TRUE(got == want && s1 == rs1);
    pel3::rndu2(g2, &s2, got.data(), got.size(), &out);
    pel3ref::rndu2(r2, &rs2, want.data(), want.size(), &rout);
    EXPECT_TRUE(got == want && s2 == rs2);
}

// A generator remembers the seed it last handed back, but a host may pass any seed: a copy
// in another cell, an older one, a changed one, 0 or -0 (the values remembered before the
// first draw). Calls on three cells in random turns, some changed in between, must go on
// from each seed's truncation exactly as the reference does.
template <class Ops>
void anySeedCellMatchesReference() {
    typename Ops::G g;
    typename Ops::R r;
    std::mt19937 rng(99);
    double cells[3] = {-5, -5, -5}, rcells[3] = {-5, -5, -5};
    std::vector<double> got(40), want(40);
    for (int call = 0; call < 4000; ++call) {
        const int c = static_cast<int>(rng() % 3);
        double& seed = cells[c];
        switch (rng() % 10) {
            case 0: seed = -static_cast<double>(rng() % 1000); break;
            case 1: seed = cells[(c + 1) % 3]; break;
            case 2: seed += rng() % 2 ? 0.5 : -0.5; break;  // the same state, or the one below
            case 3: seed = 1.0 + rng() % 2000000000; break;
            case 4: seed = rng() % 2 ? 0.0 : -0.0; break;
            default: break;  // passed back unchanged
        }
        rcells[c] = seed;
        double out = 0, rout = 0;
        if (rng() % 4 == 0) {
            const double n = 1 + rng() % 40;
            Ops::many(g, &seed, got.data(), n, &out);
            Ops::refMany(r, &rcells[c], want.data(), n, &rout);
            ASSERT_EQ(got, want) << "call " << call;
        } else {
            Ops::one(g, &seed, &out);
            Ops::refOne(r, &rcells[c], &rout);
        }
        ASSERT_EQ(out, rout) << "call " << call;
        ASSERT_EQ(seed, rcells[c]) << "call " << call;
    }
}

TEST(IntegerGenerators, AnySeedPassedInGoesOnFromItsTruncation) {
    anySeedCellMatchesReference<Gen1Ops>();
    anySeedCellMatchesReference<Gen2Ops>();
}

// A vector call whose seed or out lies in values (or seed is out) sees each draw's
// writes, as a loop of single draws does.
template <class Ops>
void aliasedVectorIsALoop() {
    enum { kSeedInValues, kOutInValues, kSeedIsOut };
    for (int layout : {kSeedInValues, kOutInValues, kSeedIsOut}) {
        typename Ops::G g;
        typename Ops::R r;
        std::vector<double> got(12, -1.0), want(12, -1.0);
        double gotOut = 0, wantOut = 0;
        auto cells = [&](std::vector<double>& v, double& own) {
            switch (layout) {
                case kSeedInValues: return std::pair{&v[3], &own};
                case kOutInValues: return std::pair{&v[11], &v[5]};
                default: return std::pair{&v[11], &v[11]};
            }
        };
        auto [seed, out] = cells(got, gotOut);
        auto [rseed, rout] = cells(want, wantOut);
        *seed = *rseed = -9;
        Ops::many(g, seed, got.data(), 10, out);
        Ops::refMany(r, rseed, want.data(), 10, rout);
        EXPECT_EQ(got, want) << "layout " << layout;
        EXPECT_EQ(gotOut, wantOut) << "layout " << layout;
    }
}

TEST(IntegerGenerators, AliasedVectorCallIsALoopOfSingleDraws) {
    aliasedVectorIsALoop<Gen1Ops>();
    aliasedVectorIsALoop<Gen2Ops>();
}

}  // namespace

// Eligibility of a variable for a parent: roles, the interaction rules, prohibited pairs.
#include <gtest/gtest.h>

#include <vector>

#include "forward/elg.h"

namespace zarn36 {
namespace {

// Five predictors: lx = 1, 2, -1 (categorical, 2 values), 1, 1; terms
// 1: +x1; 2: +x2 (additive only); 3: x4 * term 1; 4: subset of x3; 5: x1 * term 4.
struct Fixture {
    std::vector<int> lx = {1, 2, -1, 1, 1};
    std::vector<float> tb;
    std::vector<float> ctab = std::vector<float>(14, 0.0f);
    Fixture() {
        // Each row becomes one five-entry column of tb, so row k is term k. The second entry is
        // the variable, the third its knot (for x3 a position in ctab) and the fourth the parent
        // term, with 0 for the constant. Term 5 therefore leads through 4 to the constant, and
        // term 3 through 1.
        const float cols[5][5] = {
            {1, 1, 0.5f, 0, 3}, {1, 2, 0.1f, 0, 3}, {1, 4, 0.2f, 1, 3},
            {1, 3, 12, 0, 3},   {1, 1, 0.3f, 4, 3}};
        for (const auto& c : cols) tb.insert(tb.end(), c, c + 5);
        ctab[0] = 1;
        ctab[5] = 12;  // ctab(6), ctab(7): values of x3 at 12, 13
        ctab[6] = 13;
        ctab[11] = 1.5f;
        ctab[12] = 7.0f;
    }
    int e(const State& st, int v, int m) const { return elg(st, v, m, lx.data(), tb.data(), ctab.data()); }
};

TEST(Elg, RolesAndInteractionRules) {
    const Fixture f;
    struct Case {
        int rule, v, m, expect;
        const char* what;
    };
    const Case cases[] = {
        {0, 2, 0, 1, "additive-only variable on the constant"},
        {0, 2, 1, 0, "additive-only variable never interacts"},
        {0, 5, 2, 0, "nothing builds on a term whose first factor is additive-only"},
        {0, 3, 1, 1, "no rule: categorical on ordinal"},
        {1, 3, 1, 0, "rule 1: categorical on an ordinal term"},
        {1, 4, 4, 0, "rule 1: ordinal on a categorical term"},
        {1, 5, 1, 1, "rule 1: ordinal on ordinal"},
        {2, 5, 3, 0, "rule 2: a third ordinal factor"},
        {2, 3, 3, 1, "rule 2: a categorical factor on two ordinal factors"},
        {2, 5, 5, 1, "rule 2: second ordinal factor on a mixed term"},
    };
    for (const Case& c : cases) {
        // A fresh State for each case keeps one rule from carrying over into the next.
        State st;
        stelg(st, c.rule);
        EXPECT_EQ(f.e(st, c.v, c.m), c.expect) << c.what;
    }
    std::vector<int> lx0 = f.lx;
    // Index 3 is x4. The parent is the constant, so no interaction rule can account for the
    // refusal.
    lx0[3] = 0;
    State st;
    EXPECT_EQ(elg(st, 4, 0, lx0.data(), f.tb.data(), f.ctab.data()), 0) << "excluded variable";
}

TEST(Elg, FactorKindsAlongTheChain) {
    const Fixture f;
    // Term 5 is x1 over x3, one factor of each kind. Term 3 is x4 over x1, both ordinal, so kind 1
    // counts 2 and the other kind 0.
    EXPECT_EQ(nordc(1, 5, f.tb.data(), f.ctab.data()), 1);
    EXPECT_EQ(nordc(2, 5, f.tb.data(), f.ctab.data()), 1);
    EXPECT_EQ(nordc(1, 3, f.tb.data(), f.ctab.data()), 2);
    EXPECT_EQ(nordc(7, 3, f.tb.data(), f.ctab.data()), 0);
    EXPECT_EQ(nordc(1, 0, f.tb.data(), f.ctab.data()), 0);
}

TEST(Elg, ProhibitedPairsOnAnyFactorOfTheChain) {
    const Fixture f;
    State st;
    ASSERT_TRUE(setint(st, 5, 1, 0));
    ASSERT_TRUE(setint(st, 1, 5, 0));  // the same unordered pair
    // A pair takes two entries, so size 2 means the reversed call added nothing.
    EXPECT_EQ(st.pairs.size(), 2u);
    EXPECT_EQ(intalw(st, 1, 5), 0);
    EXPECT_EQ(intalw(st, 5, 1), 0);
    EXPECT_EQ(f.e(st, 5, 1), 0);
    EXPECT_EQ(f.e(st, 5, 3), 0) << "x1 sits lower in the chain";
    // The constant has no factors, so a prohibited pair cannot keep x5 from entering alone.
    EXPECT_EQ(f.e(st, 5, 0), 1);
    ASSERT_TRUE(setint(st, 4, 4, 0));  // i = j does nothing
    EXPECT_EQ(st.pairs.size(), 2u);
    // A last argument of 1 allows the pair again.
    ASSERT_TRUE(setint(st, 1, 5, 1));
    EXPECT_EQ(intalw(st, 1, 5), 1);
    // Puts a pair in the list so that the call with 0 as first variable has something to clear.
    ASSERT_TRUE(setint(st, 2, 3, 0));
    ASSERT_TRUE(setint(st, 0, 3, 0));
    EXPECT_TRUE(st.pairs.empty());
}

TEST(Elg, FullPairListRefusesANewPair) {
    State st;
    // The pairs (1,2), (1,3) and so on are all distinct, so they fill the list exactly; (2,3) is
    // not among them.
    for (int k = 1; k <= kMaxPairs; ++k) ASSERT_TRUE(setint(st, 1, k + 1, 0));
    EXPECT_FALSE(setint(st, 2, 3, 0));
    // The refused pair was not recorded, so it stays allowed.
    EXPECT_EQ(intalw(st, 2, 3), 1);
    EXPECT_TRUE(setint(st, 1, 2, 0)) << "a pair already listed needs no room";
    EXPECT_EQ(static_cast<int>(st.pairs.size()), 2 * kMaxPairs);
}

}  // namespace
}  // namespace zarn36

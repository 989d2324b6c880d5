// Family tables of the cubic form built from hand-made linear models.
#include <gtest/gtest.h>

#include <vector>

#include "cubic/family.h"
#include "cubic_model.h"

namespace zarn36 {
namespace {

using test::Model;
using test::Tables;

struct Built {
    Tables t;
    int dropped;
};

Built build(Model& m) {
    Tables t(m.nk, m.mi);
    std::vector<int> scratch(ccollneeds(m.nk, m.mi), -7);
    const int dropped = ccoll(m.nk, m.mi, m.tb.data(), m.ctab.data(), t.fam.data(), t.fcat.data(),
                              t.fsub.data(), t.fvar.data(), scratch.data());
    return {t, dropped};
}

std::vector<int> famrow(Tables& t, int g) {
    return {t.Fam(1, g), t.Fam(2, g), t.Fam(3, g), t.Fam(4, g), t.Fam(5, g)};
}
std::vector<int> fsubrow(Tables& t, int e) { return {t.Fsub(1, e), t.Fsub(2, e), t.Fsub(3, e)}; }

TEST(FamilyTables, OrdinalTermsGroupBySetOfVariables) {
    Model m(5, 2, {0, 0});
    m.term(1, 1.0f, +1, 0.5f, 0);
    m.term(2, 2.0f, -1, 0.5f, 0);
    m.term(3, 3.0f, +2, 0.1f, 1);  // x1 hinge times x2 hinge
    m.term(4, 0.0f, +2, 0.3f, 0);  // inactive
    m.term(5, 4.0f, +2, -0.2f, 0);
    auto [t, dropped] = build(m);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(famrow(t, 1), (std::vector<int>{0, 1, 3, 1, 0}));
    EXPECT_EQ(t.Fam(1, 2), -1);
    EXPECT_EQ(fsubrow(t, 1), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(fsubrow(t, 2), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(fsubrow(t, 3), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(t.Fsub(1, 4), 0);
    EXPECT_EQ((std::vector<int>{t.Fvar(1), t.Fvar(2), t.Fvar(3), t.Fvar(4)}),
              (std::vector<int>{1, 2, 1, 2}));
    EXPECT_TRUE(t.intact());
}

TEST(FamilyTables, NoActiveTermGivesOneEmptyFamily) {
    Model m(3, 1, {0, 4});
    m.term(1, 0.0f, +1, 0.5f, 0);
    auto [t, dropped] = build(m);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(famrow(t, 1), (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(t.Fam(1, 2), -1);
    EXPECT_EQ(t.Fsub(1, 1), 0);
}

// One categorical predictor (3 categories) and one ordinal. Terms 1 and 2 select {1, 3},
// as a subset and as the complement of {2}; term 3 is {1, 3} times a hinge on x2; term 4
// is the complement {2}.
Model categorical_model() {
    Model m(5, 2, {3, 0});
    const int s1 = m.subset({1, 0, 1});
    const int s2 = m.subset({0, 1, 0});
    m.term(1, 1.0f, +1, static_cast<float>(s1), 0);
    m.term(2, 2.0f, -1, static_cast<float>(s2), 0);
    m.term(3, 3.0f, +2, 0.5f, 1);
    m.term(4, 4.0f, -1, static_cast<float>(s1), 0);
    return m;
}

TEST(FamilyTables, CategoricalFamiliesPureFirstMixedListedTwice) {
    Model m = categorical_model();
    const int s1 = static_cast<int>(m.T(3, 1));
    auto [t, dropped] = build(m);
    EXPECT_EQ(dropped, 0);
    // Front: {1, 3} (pure terms 1, 2) and {2} (term 4); then the family without
    // categorical factors (no term) and {1, 3} again for its mixed term 3.
    EXPECT_EQ(famrow(t, 1), (std::vector<int>{1, 1, 0, 1, 0}));
    EXPECT_EQ(famrow(t, 2), (std::vector<int>{1, 2, 0, 1, 0}));
    EXPECT_EQ(famrow(t, 3), (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_EQ(famrow(t, 4), (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(t.Fam(1, 5), -1);
    EXPECT_EQ(t.Fcat(1, 1), +1);
    EXPECT_EQ(t.Fcat(2, 1), s1);
    EXPECT_EQ(t.Fcat(1, 2), -1);
    EXPECT_EQ(t.Fcat(2, 2), s1);
    EXPECT_EQ(fsubrow(t, 1), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(t.Fvar(1), 2);
    EXPECT_EQ(t.Fsub(1, 2), 0);
    EXPECT_TRUE(t.intact());
}

TEST(FamilyTables, MembershipTest) {
    Model m = categorical_model();
    m.T(1, 5) = 5.0f;  // term 5: {1} alone, a different selection on the same variable
    m.T(2, 5) = +1;
    m.T(3, 5) = static_cast<float>(m.subset({1, 0, 0}));
    m.T(4, 5) = 0;
    auto [t, dropped] = build(m);
    std::vector<int> scratch(2 * m.mi);
    auto icf_of = [&](int term, int g) {
        return icf(term, g, m.tb.data(), m.ctab.data(), t.fam.data(), t.fcat.data(),
                   scratch.data(), m.mi);
    };
    struct Case {
        int term, family, expect;
    } cases[] = {
        {1, 1, 1}, {2, 1, 1},  // subset and complement of the complement
        {3, 1, 1},             // the categorical part of a mixed term
        {4, 1, 0}, {4, 2, 1},  // the complement {2}
        {5, 1, 0},             // same variable, other categories
        {1, 3, 0},             // a categorical term is not in the family without any
    };
    for (const Case& c : cases) {
        EXPECT_EQ(icf_of(c.term, c.family), c.expect) << "term " << c.term << " family " << c.family;
    }
    m.T(1, 2) = 0.0f;
    EXPECT_EQ(icf_of(2, 1), 0) << "an inactive term belongs to no family";
}

TEST(FamilyTables, FactorsSortedByVariable) {
    Model m(4, 3, {2, 0, 3, 0});
    const int s3 = m.subset({0, 1, 1});
    const int s1 = m.subset({1, 0});
    m.term(1, 0.0f, -1, static_cast<float>(s1), 0);
    m.term(2, 0.0f, +4, 0.25f, 1);
    m.term(3, 1.0f, +3, static_cast<float>(s3), 2);
    int vars[3], pos[3];
    ASSERT_EQ(jfvc(2, 3, m.tb.data(), m.ctab.data(), vars, pos, 3), 2);
    EXPECT_EQ((std::vector<int>{vars[0], pos[0], vars[1], pos[1]}),
              (std::vector<int>{-1, s1, 3, s3}));
    ASSERT_EQ(jfvc(1, 3, m.tb.data(), m.ctab.data(), vars, pos, 3), 1);
    EXPECT_EQ(vars[0], 4);
    EXPECT_EQ(pos[0], 2);
}

TEST(FamilyTables, FamilyWithoutTermIsRemoved) {
    Model m = categorical_model();
    Tables t(m.nk, m.mi);
    std::vector<int> fam(5 * (m.nk + 2), 0), scratch(2 * m.mi);
    collc(m.nk, m.mi, m.tb.data(), m.ctab.data(), fam.data(), t.fcat.data(), scratch.data());
    m.T(1, 4) = 0.0f;  // the family {2} loses its only term
    const int front = purcat(m.nk, m.mi, m.tb.data(), m.ctab.data(), fam.data(), t.fcat.data(),
                             scratch.data());
    EXPECT_EQ(front, 1);
    EXPECT_EQ((std::vector<int>{fam[0], fam[5], fam[10], fam[15]}),
              (std::vector<int>{1, 0, 1, -1}));
}

// More families than fam can hold: families are dropped (the empty family without
// categorical factors, then the last purely categorical ones) and nothing is written
// past any table.
TEST(FamilyTables, OverflowDropsFamiliesInsideTheTables) {
    struct Case {
        const char* what;
        int nk;
        int dropped;
        std::vector<int> kept;  // field 1 of the kept families
        int subfamilies;
    };
    const Case cases[] = {
        {"subset and complement, nk = 2", 2, 2, {1}, 0},
        {"subset, complement and a hinge, nk = 3", 3, 1, {1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m(c.nk, 1, {3, 0});
        const int s = m.subset({1, 0, 0});
        m.term(1, 2.0f, +1, static_cast<float>(s), 0);
        m.term(2, -1.0f, -1, static_cast<float>(s), 0);
        if (c.nk == 3) m.term(3, 0.5f, +2, 0.0f, 0);
        auto [t, dropped] = build(m);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_TRUE(t.intact());
        const int kept = static_cast<int>(c.kept.size());
        for (int g = 1; g <= kept; ++g) EXPECT_EQ(t.Fam(1, g), c.kept[g - 1]);
        EXPECT_EQ(t.Fam(1, kept + 1), -1);
        EXPECT_EQ(t.Fcat(1, t.Fam(2, 1)), +1) << "the subset is kept, its complement dropped";
        EXPECT_EQ(t.Fsub(1, c.subfamilies + 1), 0);
    }
}

TEST(FamilyTables, SingleEntryTableHoldsOnlyTheEndMark) {
    Model m(1, 1, {0});
    m.term(1, 1.0f, +1, 0.0f, 0);
    auto [t, dropped] = build(m);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(t.Fam(1, 1), -1);
    EXPECT_EQ(t.Fsub(1, 1), 0);
    EXPECT_TRUE(t.intact());
}

}  // namespace
}  // namespace zarn36

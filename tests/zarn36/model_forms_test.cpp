// The linear and cubic forms on hand-built records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/eval.h"
#include "state.h"
#include "zarn36/model_record.h"

namespace zarn36 {
namespace {

using test::columns;
using test::cubic_model;
using test::linear_model;
using test::pr;
using test::Record;

std::vector<float> eval(const State& st, int form, Record& r, const std::vector<float>& x, int n) {
    std::vector<float> f(n, -999.0f), work(2 * n);
    fmod(st, form, n, x.data(), r.rm.data(), r.im.data(), f.data(), work.data());
    return f;
}

TEST(LinearForm, ChainsZeroLinksKnotsAndUnseenCategories) {
    Record r = linear_model();
    struct Case { std::vector<float> row; float f; };
    const std::vector<Case> cases = {
        {{0.75f, 0.0f, 2, 1}, -1.875f},   // chain through a zero-coefficient parent
        {{0.5f, -0.75f, 5, 1}, 1.0f},     // value on the knot: the chain is 0
        {{1.5f, -0.75f, 4, 1}, 3.5f},     // unseen category: subset 0, complement 1
        {{1.5f, 0.25f, 9, 1}, -2.0f},     // second factor on its knot
        {{0.75f, 0.5f, 5, 1}, 1.125f},    // complement of a listed category outside
    };
    std::vector<std::vector<float>> rows;
    for (const auto& c : cases) rows.push_back(c.row);
    const int n = static_cast<int>(rows.size());
    const auto f = eval(State{}, 1, r, columns(rows), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], cases[i].f) << "row " << i;
}

TEST(LinearForm, WithoutActiveTermsGivesTheConstant) {
    Record r(2, 3, 1);
    r.lin0() = 4.5f;
    r.term(1, 0.0f, 1, 0.0f, 0);
    const auto f = eval(State{}, 1, r, columns({{1, 2}, {-3, 7}}), 2);
    EXPECT_EQ(f, (std::vector<float>{4.5f, 4.5f}));
}

TEST(LinearForm, CodeSwitchReadsCodesInsteadOfValues) {
    Record r = linear_model();
    State st;
    stfzarn(st, 1);
    // x3 holds codes: 1 and 3 are in the subset, 2 is not; row 1 has x1 below its knot.
    const auto f = eval(st, 1, r, columns({{0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}}), 3);
    EXPECT_EQ(f, (std::vector<float>{-2.0f, 1.0f, -2.0f}));
}

TEST(CubicForm, FamiliesConsumeTablesInOrder) {
    Record r = cubic_model();
    struct Case { std::vector<float> row; float f; };
    const std::vector<Case> cases = {
        {{2, 1, 2, 2}, 36.0f},   // every family contributes
        {{2, 1, 5, 2}, 4.0f},    // first factor 0: the complement does not revive the row
        {{2, 1, 9, 1}, 20.0f},   // complement of a listed category in the subset
        {{-1, 2, 4, 7}, 7.0f},   // unseen categories, left hinge in its linear piece
        {{2, 2, 9, 7}, 52.0f},   // unseen x4: complement factor 1
    };
    std::vector<std::vector<float>> rows;
    for (const auto& c : cases) rows.push_back(c.row);
    const int n = static_cast<int>(rows.size());
    const auto f = eval(State{}, 2, r, columns(rows), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(f[i], cases[i].f) << "row " << i;
}

TEST(CubicForm, EmptyFormGivesTheConstant) {
    Record r(2, 3, 2);
    r.cub0() = -2.5f;
    const auto f = eval(State{}, 0, r, columns({{1, 2}, {3, 4}}), 2);
    EXPECT_EQ(f, (std::vector<float>{-2.5f, -2.5f}));
}

TEST(Dispatch, OnlySelectorOneEvaluatesTheLinearForm) {
    Record r = cubic_model();
    const auto x = columns({{2, 1, 2, 2}});
    EXPECT_EQ(eval(State{}, 1, r, x, 1)[0], 100.0f);
    for (int form : {0, 2, -1}) EXPECT_EQ(eval(State{}, form, r, x, 1)[0], 36.0f) << form;
}

TEST(Dispatch, LinearSumsInDoubleCubicRoundsEachAddition) {
    // 2^24 + 1 + 1: exact in double, each single-precision addition rounds back to 2^24.
    Record r(1, 2, 1);
    r.lin0() = 16777216.0f;
    r.term(1, 1.0f, 1, 0.0f, 0);
    r.term(2, 1.0f, 1, 0.0f, 0);
    r.cub0() = 16777216.0f;
    r.fam(1, 1) = 0, r.fam(2, 1) = 1, r.fam(3, 1) = 1, r.fam(1, 2) = -1;
    r.fsub(1, 1) = 1, r.fsub(2, 1) = 1, r.fsub(3, 1) = 2, r.fvar(1) = 1;
    for (int j = 0; j < 2; ++j) {
        r.cub(1 + j) = 0.0f, r.cub(3 + j) = -1.0f, r.cub(5 + j) = -1.0f;  // a = b: x - t
        r.cub(11 + j) = 1.0f;
    }
    const auto x = columns({{1}});
    EXPECT_EQ(eval(State{}, 1, r, x, 1)[0], 16777218.0f);
    EXPECT_EQ(eval(State{}, 2, r, x, 1)[0], 16777216.0f);
}

TEST(TruncatedCubic, ZeroAtFirstSideKnotLinearFromSecondSmoothBetween) {
    struct Hinge { float a, t, b; };
    for (Hinge h : {Hinge{0.25f, 0.5f, 1.0f}, Hinge{0.75f, 0.5f, 0.0f}, Hinge{-2, 1, 3}}) {
        SCOPED_TRACE(testing::Message() << h.a << " " << h.t << " " << h.b);
        float q, c;
        pr(h.a, h.t, h.b, q, c);
        const float s = h.b < h.a ? -1.0f : 1.0f;
        auto at = [&](double x) { return cue(static_cast<float>(x), h.a, h.t, h.b, q, c); };
        const double eps = 1e-3;
        EXPECT_EQ(at(h.a), 0.0f);
        EXPECT_EQ(at(h.a - s), 0.0f);
        EXPECT_EQ(at(h.b), std::fabs(h.b - h.t));
        EXPECT_EQ(at(h.b + s), std::fabs(h.b + s - h.t));
        EXPECT_NEAR(at(h.b - s * eps), std::fabs(h.b - h.t) - eps, 1e-4);   // value and slope
        EXPECT_NEAR(at(h.a + s * eps), 0.0, 1e-5);                          // slope 0 at a
        const double mid = 0.5 * (h.a + h.b);
        EXPECT_GT(at(mid), 0.0f);
    }
    // Equal side knots and no cubic part: 0 up to a, x - t above.
    EXPECT_EQ(cue(0.2f, 0.2f, 0.1f, 0.2f, 0, 0), 0.0f);
    EXPECT_EQ(cue(0.75f, 0.25f, 0.5f, 0.25f, 0, 0), 0.25f);
}

TEST(TruncatedCubic, QueKeepsZeroRowsAndStopsAtFirstZeroFactor) {
    // Two factors on x1 and x2, right hinges at 0 with a = b = 0.
    const int vars[] = {1, 2};
    const float block[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto x = columns({{2, 3}, {2, 3}, {-1, 3}, {2, 0}});
    std::vector<float> t = {1, 0, 1, 1};
    que(1, 2, 1, vars, 4, x.data(), block, t.data());
    EXPECT_EQ(t, (std::vector<float>{6, 0, 0, 0}));
}

TEST(CategoryLookup, ListsOfOneTwoFiveAndNineValues) {
    const std::vector<std::vector<float>> lists = {
        {7}, {2, 5, 9}, {-3, -1, 0, 4, 8}, {1, 2, 4, 8, 16, 32, 64, 128, 256}};
    Record r(4, 1, 1, lists);
    for (int v = 1; v <= 4; ++v) {
        const auto& list = lists[v - 1];
        for (std::size_t c = 0; c < list.size(); ++c) {
            EXPECT_EQ(icat(list[c], v, &r.ctab(1)), static_cast<int>(c) + 1) << v << " " << c;
            EXPECT_EQ(icat(list[c] + 0.5f, v, &r.ctab(1)), 0) << v << " " << c;
        }
        EXPECT_EQ(icat(list[0] - 1, v, &r.ctab(1)), 0) << v;
    }
    EXPECT_EQ(icat(4, 2, &r.ctab(1)), 0);
    EXPECT_EQ(icat(NAN, 4, &r.ctab(1)), 0);
}

TEST(BasisFunction, PhiWalksCodedChainsWithoutCoefficient) {
    Record r = linear_model();
    // Coded data: x3 holds codes 1..3.
    const auto x = columns({{0.75f, 0, 2, 1}, {1.5f, -0.75f, 2, 1}, {0.5f, -1, 1, 1}});
    struct Case { int m, i; float v; };
    for (Case c : {Case{1, 1, 0.25f}, Case{2, 1, 0.0625f}, Case{2, 2, 1.0f}, Case{2, 3, 0.0f},
                   Case{3, 1, 0.0f}, Case{3, 3, 1.0f}, Case{4, 2, 1.0f}, Case{4, 3, 0.0f}}) {
        EXPECT_EQ(phi(c.m, c.i, 3, x.data(), &r.tb(1, 1), &r.ctab(1)), c.v) << c.m << " " << c.i;
    }
}

}  // namespace
}  // namespace zarn36

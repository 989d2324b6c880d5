#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fixture.h"
#include "fit.h"
#include "report.h"

namespace cli {
using namespace spline;
namespace {

using test::fixture;
using test::fixture_rows;

TEST(Report, GroupsCollectTermsByTheirVariables) {
    const Forms f = read_forms(fixture(), "m.json");
    const auto g = groups(f);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].vars, (std::vector<int>{1}));  // temp: linear term 2, cubic term 1
    EXPECT_EQ(g[0].linear, (std::vector<int>{1}));
    EXPECT_EQ(g[0].cubic, (std::vector<int>{0}));
    EXPECT_EQ(g[1].vars, (std::vector<int>{2}));  // month: only the cubic form
    EXPECT_TRUE(g[1].linear.empty());
    EXPECT_EQ(g[2].vars, (std::vector<int>{1, 2}));
    EXPECT_EQ(g[2].linear, (std::vector<int>{0}));
}

TEST(Report, FiguresOnAnExactFit) {
    Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(f);
    const Figures fig = figures(m, f, t, eval_linear(f, t.x), eval_cubic(f, t.x));
    EXPECT_NEAR(fig.r2_linear, 1.0, 1e-9);
    EXPECT_LT(fig.r2_cubic, 0.99);
    EXPECT_DOUBLE_EQ(fig.params, 1 + 2 * 2.5);
    EXPECT_DOUBLE_EQ(fig.neff, 60.0);
    // The group sd is the sd of the group's own contribution.
    double s = 0, ss = 0;
    for (std::size_t i = 0; i < t.rows(); ++i) {
        const double c = term_value(f, f.linear[1], t.x, i);
        s += c;
        ss += c * c;
    }
    EXPECT_NEAR(fig.sd_linear[0], std::sqrt(ss / 60 - (s / 60) * (s / 60)), 1e-9);
    EXPECT_EQ(fig.sd_linear[1], 0.0);
    // Without a group's terms the rest is refitted; month's group has no linear term.
    EXPECT_DOUBLE_EQ(fig.gcv_without[0], gcv(refit_rss(f, t, {0}), 60, 60, 1 + 2.5));
    EXPECT_GT(fig.gcv_without[0], 1.0);
    EXPECT_NEAR(fig.gcv_without[1], 0.0, 1e-9);

    // temp is in every term: dropping it leaves the constant, the largest rise.
    ASSERT_EQ(fig.importance.size(), 2u);
    EXPECT_EQ(fig.importance[0].var, 1);
    EXPECT_DOUBLE_EQ(fig.importance[0].rss, 100.0);
    EXPECT_DOUBLE_EQ(fig.importance[0].gcv, 100.0);
    EXPECT_EQ(fig.importance[0].terms, 2);
    EXPECT_GT(fig.importance[1].rss, 0.0);
    EXPECT_LT(fig.importance[1].rss, 100.0);
}

TEST(Report, VariablesOfOneTermShareImportanceAndZeroWeightsCountNothing) {
    Model m = fixture();
    m.rmodel[1 + 5 * 2] = 0;  // drop the hinge-only term: month's term is alone
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(f);
    const Figures fig = figures(m, f, t, eval_linear(f, t.x), eval_cubic(f, t.x));
    for (const Importance& i : fig.importance) {
        EXPECT_DOUBLE_EQ(i.rss, 100.0);  // both variables sit in the one term
    }
    // Zero weights leave rows out of every figure: halving the data by weight.
    Training half = t;
    for (std::size_t i = 0; i < half.rows(); i += 2) half.w[i] = 0;
    for (std::size_t i = 0; i < half.rows(); i += 2) half.y[i] += 100;
    const Figures fh = figures(m, f, half, eval_linear(f, half.x), eval_cubic(f, half.x));
    EXPECT_NEAR(fh.r2_linear, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(fh.neff, 30.0);
}

TEST(Report, GcvOfAKnownCase) {
    // RSS 2 over weight 4, 3 parameters, 10 effective observations: 0.5 / 0.7^2.
    EXPECT_DOUBLE_EQ(gcv(2, 4, 10, 3), 0.5 / 0.49);
}

TEST(Report, PrintedReportHoldsFormulasAndTables) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(f);
    const Figures fig = figures(m, f, t, eval_linear(f, t.x), eval_cubic(f, t.x));
    std::ostringstream s;
    print_report(s, m, f, &fig);
    for (const char* part :
         {"+2.31 * max(0, temp - 58.2) * [month in {6,7,8}]", "Piecewise-cubic form\n  12\n",
          "R^2 linear form 1.0000", "Analysis of variance", "Relative variable importance",
          "100.0   100.0      2  temp"}) {
        EXPECT_NE(s.str().find(part), std::string::npos) << part << "\n" << s.str();
    }
    std::ostringstream bare;
    print_report(bare, m, f, nullptr);
    EXPECT_NE(bare.str().find("give --data"), std::string::npos);
}

// The charge per knot derived from the record gives back the one the fit was given; pairs
// of mirrored hinges count as one iteration.
TEST(Report, UsedChargeRecoversTheGivenCharge) {
    Model m;
    m.response = "y";
    m.predictors = {{"a", Role::ordinal, 1, {}, {}}, {"b", Role::ordinal, 1, {}, {}}};
    m.settings.mi = 2;
    Training t;
    t.x.resize(2);
    for (int i = 0; i < 400; ++i) {
        const double a = (i * 37 % 101) / 10.0, b = (i * 53 % 97) / 9.0;
        t.x[0].push_back(a);
        t.x[1].push_back(b);
        t.y.push_back(std::max(0.0, a - 4) * 2 + std::fabs(b - 5) + 0.3 * std::max(0.0, a - 6) * b +
                      0.01 * (i % 7));
        t.w.push_back(1);
    }
    const Library lib;
    // Full, additive-only and linear-only predictors; mi 1 caps the relative charge.
    const struct {
        int mi, lx_b;
        double df;
    } cases[] = {{2, 1, 2.0}, {2, 1, 3.0}, {2, 1, 4.5}, {1, 1, 3.0}, {2, 2, 3.0}, {2, 3, 2.5}};
    for (const auto& c : cases) {
        const double df = c.df;
        m.settings.df = df;
        m.settings.mi = c.mi;
        m.predictors[1].lx = c.lx_b;
        lib.fit(m, t);
        const Forms f = read_forms(m, "m");
        ASSERT_GT(f.iterations, 1);
        EXPECT_LT(f.iterations, f.forward) << "no mirrored pair was recognised";
        SCOPED_TRACE("mi " + std::to_string(c.mi) + ", lx " + std::to_string(c.lx_b));
        EXPECT_NEAR(used_charge(m, f, t), df, 1e-4) << "df " << df;
    }
}

// Weighted AUC: ties count half, weights count as repeated rows.
TEST(Report, LogisticFitsThatSeparateOrRunWildAreNamed) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(f);
    for (std::size_t i = 0; i < t.rows(); ++i) t.y[i] = i % 2;
    auto notes = [&](const std::vector<double>& eta) { return logistic_notes(m, f, t, eta); };
    std::vector<double> eta(t.rows()), mixed(t.rows()), far(t.rows());
    for (std::size_t i = 0; i < t.rows(); ++i) {
        eta[i] = t.y[i] > 0.5 ? 2 : -2;        // every 1 above every 0
        mixed[i] = i % 3 == 0 ? 1.0 : -1.0;    // overlapping classes, moderate log-odds
        far[i] = i == 4 ? -31 : mixed[i];      // one row beyond the bound
    }
    const auto sep = notes(eta);
    ASSERT_EQ(sep.size(), 1u);
    EXPECT_EQ(sep[0].kind, "separation");
    EXPECT_NE(sep[0].text.find("separates the training classes: every row of load = 1"), std::string::npos) << sep[0].text;
    EXPECT_NE(sep[0].text.find("+2.31 * max(0, temp - 58.2) * [month in {6,7,8}]"), std::string::npos) << sep[0].text;
    EXPECT_TRUE(notes(mixed).empty());
    const auto wild = notes(far);
    ASSERT_EQ(wild.size(), 1u);
    EXPECT_NE(wild[0].text.find("has 1 of 60 training rows with log-odds beyond 30 in size (from -31 to 1)"),
              std::string::npos) << wild[0].text;
}

TEST(Report, AucOfSmallCases) {
    EXPECT_DOUBLE_EQ(auc({0, 0, 1, 1}, {1, 1, 1, 1}, {0.1, 0.4, 0.35, 0.8}), 0.75);
    EXPECT_DOUBLE_EQ(auc({0, 1}, {1, 1}, {0.5, 0.5}), 0.5);
    EXPECT_DOUBLE_EQ(auc({0, 0, 1}, {1, 3, 1}, {0.2, 0.9, 0.5}), 0.25);
    EXPECT_TRUE(std::isnan(auc({1, 1}, {1, 1}, {0.2, 0.3})));
    // A score that is not a number (a prediction that overflowed) has no rank.
    EXPECT_TRUE(std::isnan(auc({0, 1, 1}, {1, 1, 1}, {0.2, NAN, 0.9})));
}

}  // namespace
}  // namespace cli

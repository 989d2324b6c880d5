#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "error.h"
#include "fixture.h"
#include "fit.h"
#include "plot.h"
#include "report.h"

namespace cli {
using namespace spline;
namespace {

using test::fixture;
using test::fixture_rows;

PredictFn evaluator(const Forms& f) {
    return [&f](const std::vector<std::vector<double>>& x, int form) {
        return form == 1 ? eval_linear(f, x) : eval_cubic(f, x);
    };
}

std::string read(const std::string& path) {
    std::ifstream i(path);
    std::stringstream s;
    s << i.rdbuf();
    return s.str();
}

TEST(Plot, TicksFallOnRoundSteps) {
    struct Case {
        double lo, hi;
        std::vector<double> want;
    };
    const Case cases[] = {
        {0, 1, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
        {30, 95, {30, 40, 50, 60, 70, 80, 90}},
        {-3, 3, {-3, -2, -1, 0, 1, 2, 3}},
        {5, 5, {}},
    };
    for (const Case& c : cases) {
        const auto got = ticks(c.lo, c.hi);
        ASSERT_EQ(got.size(), c.want.size()) << c.lo << " " << c.hi;
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.want[k], 1e-12);
    }
}

TEST(Plot, TickTextTellsNeighboursApart) {
    struct Case {
        double v, step;
        const char* want;
    };
    const Case cases[] = {
        {0.6000000000000001, 0.2, "0.6"},
        {-2e-17, 0.2, "0.0"},
        {90, 10, "90"},
        {1700001000, 500, "1.700001e+09"},
        {1700001500, 500, "1.7000015e+09"},
        {2.5e-6, 5e-7, "2.5e-06"},
        {3e15, 1e15, "3e+15"},
    };
    for (const Case& c : cases) EXPECT_EQ(tick_text(c.v, c.step), c.want) << c.v << " " << c.step;
}

TEST(Plot, TicksFarFromZeroForTheirStepLoseARoundOffset) {
    struct Case {
        double lo, hi, offset;
    };
    const Case cases[] = {
        {30, 95, 0},                      // labels short as they are
        {1990, 2020, 0},                  // years
        {1.7e9, 1.70007e9, 1.7e9},        // time stamps
        {9999981, 10000012, 9999900},     // a response offset by 1e7
        {-1.70007e9, -1.7e9, -1.7001e9},  // below 0: the labels stay positive
    };
    for (const Case& c : cases) {
        const auto t = ticks(c.lo, c.hi);
        const double off = tick_offset(t);
        EXPECT_EQ(off, c.offset) << c.lo << " " << c.hi;
        for (double v : t) {
            EXPECT_GE(v - off, 0);
            EXPECT_LE(tick_text(v - off, t[1] - t[0]).size(), 6u) << v;
        }
    }
}

TEST(Plot, SampleRowsAreEvenlySpreadWhenTooMany) {
    EXPECT_EQ(sample_rows(4, 10), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sample_rows(4, 0), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(sample_rows(10, 4), (std::vector<std::size_t>{0, 2, 5, 7}));
}

// The fixture's temp group alone (-1.5 max(0, 70 - temp)) is flat above 70, while the
// model's effect of temp keeps rising there through its interaction with month.
TEST(Plot, PartialDependenceShowsWhatTheGroupPlotMisses) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    const Training t = fixture_rows(f);
    const std::vector<std::vector<double>> at = {{72, 80}};
    const auto rows = sample_rows(t.rows(), 0);
    const auto pd = partial_dependence(t, rows, {1}, at, evaluator(f), 1, false);
    const auto group = groups(f)[0];
    ASSERT_EQ(group.vars, std::vector<int>{1});
    double own[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::vector<double>> x = {{at[0][k]}, {0}};
        own[k] = term_value(f, f.linear[group.linear[0]], x, 0);
    }
    EXPECT_EQ(own[0], own[1]);
    // Three rows in four have month in {6,7,8}: slope 0.75 * 2.31.
    EXPECT_NEAR((pd[1] - pd[0]) / 8, 0.75 * 2.31, 1e-4);
    EXPECT_NEAR(pd[0], 10 + 0.75 * 2.31 * (72 - 58.2), 1e-3);

    // Rows of weight 0 do not count: without the months of the interaction it is flat.
    Training off = t;
    for (std::size_t i = 0; i < off.rows(); ++i) off.w[i] = off.x[1][i] == 5 ? 1 : 0;
    const auto flat = partial_dependence(off, rows, {1}, at, evaluator(f), 1, false);
    EXPECT_NEAR(flat[0], 10, 1e-5);
    EXPECT_NEAR(flat[1], 10, 1e-5);
}

TEST(Plot, PartialDependenceAveragesProbabilitiesOfALogisticModel) {
    Training t;
    t.x = {{0, 0}, {0, 4}};
    t.w = {1, 1};
    t.y = {0, 1};
    // Log-odds = the second predictor.
    const PredictFn logodds = [](const std::vector<std::vector<double>>& x, int) { return x[1]; };
    const auto p = partial_dependence(t, {0, 1}, {1}, {{7}}, logodds, 1, true);
    EXPECT_NEAR(p[0], (0.5 + 1 / (1 + std::exp(-4.0))) / 2, 1e-12);
    EXPECT_NEAR(partial_dependence(t, {0, 1}, {1}, {{7}}, logodds, 1, false)[0], 2, 1e-12);
}

TEST(Plot, CellsFarFromDataAreMarked) {
    const GridAxis unit{{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, false};
    const GridAxis cats{{5, 6, 7}, true};
    auto near = [](const std::vector<bool>& far) {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < far.size(); ++k) {
            if (!far[k]) out.push_back(k);
        }
        return out;
    };
    // One row at the corner reaches its two neighbours (0.1 away), not the diagonal one.
    EXPECT_EQ(near(far_from_data(unit, unit, {0}, {0})), (std::vector<std::size_t>{0, 1, 11}));
    // A row just outside the range still counts by its true distance.
    EXPECT_EQ(near(far_from_data(unit, unit, {-0.05}, {1})), (std::vector<std::size_t>{10}));
    // A categorical axis needs the same category; an unknown one reaches nothing.
    EXPECT_EQ(near(far_from_data(cats, unit, {6, 9}, {0.5, 0.5})),
              (std::vector<std::size_t>{15, 16, 17}));
    EXPECT_EQ(near(far_from_data(cats, cats, {7, 5}, {5, 5})), (std::vector<std::size_t>{0, 6}));
}

TEST(Plot, DefaultIsPartialDependenceAndContributionsAreLabelled) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    const Training t = fixture_rows(f);
    std::ostringstream notes;
    const std::string dir = testing::TempDir() + "/plots";
    const auto files = write_plots(m, f, t, evaluator(f), dir, {}, notes);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_NE(files[0].find("group1_temp.svg"), std::string::npos);
    EXPECT_NE(files[2].find("group3_temp_month.svg"), std::string::npos);
    const std::string pd = read(files[2]);
    for (const char* part : {"Partial dependence of load on temp and month",
                             "average prediction of load", "average over the 60 data rows"}) {
        EXPECT_NE(pd.find(part), std::string::npos) << part;
    }

    PlotOptions own;
    own.contributions = true;
    const auto again = write_plots(m, f, t, evaluator(f), testing::TempDir() + "/own", own, notes);
    ASSERT_EQ(again.size(), 3u);
    const std::string map = read(again[2]);
    for (const char* part : {"Contribution of the temp and month terms to load",
                             "the group's own terms", "contribution to load"}) {
        EXPECT_NE(map.find(part), std::string::npos) << part;
    }
    // Month 5 lies outside the interaction: its cells are 0 and take the scale's middle.
    EXPECT_NE(map.find("fill=\"#f7f7f7\""), std::string::npos);
    EXPECT_EQ(pd.find("fill=\"#f7f7f7\""), std::string::npos);
    EXPECT_TRUE(notes.str().empty());
}

TEST(Plot, RowsWithAMissingValueAreLeftOut) {
    const Model m = fixture();
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(f);
    t.x[0][7] = NAN;
    t.x[1][8] = NAN;
    std::ostringstream notes;
    const auto files = write_plots(m, f, t, evaluator(f), testing::TempDir() + "/gaps", {}, notes);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& p : files) {
        const std::string svg = read(p);
        EXPECT_NE(svg.find("average over the 58 data rows"), std::string::npos) << p;
        EXPECT_EQ(svg.find("nan"), std::string::npos) << p;
    }
}

// Predictions that are not finite, or all equal to one huge value, leave no colour span: the
// maps draw grey cells and every plot is written.
TEST(Plot, ValuesWithoutASpanOrNotFiniteAreDrawn) {
    Model m = fixture();
    m.y_units = {1e300, 1e-300};
    const Forms f = read_forms(m, "m.json");
    Training t = fixture_rows(read_forms(fixture(), "m.json"));
    std::ostringstream notes;
    EXPECT_EQ(write_plots(m, f, t, evaluator(f), testing::TempDir() + "/flat", {}, notes).size(), 3u);
    const Forms g = read_forms(fixture(), "m.json");
    t.x[0][3] = 3.3e38;  // temp: a term overflows single precision
    EXPECT_EQ(write_plots(fixture(), g, t, evaluator(g), testing::TempDir() + "/nan", {}, notes).size(), 3u);
}

// XML allows no control characters: they are replaced, so the file still parses.
TEST(Plot, ControlCharactersInNamesAreReplaced) {
    Model m = fixture();
    m.response =
        "lo\x01"
        "ad";
    m.predictors[0].name =
        "te\x1b"
        "mp";
    const Forms f = read_forms(m, "m.json");
    std::ostringstream notes;
    for (const auto& p :
         write_plots(m, f, fixture_rows(f), evaluator(f), testing::TempDir() + "/ctl", {}, notes)) {
        const std::string svg = read(p);
        EXPECT_EQ(svg.find_first_of("\x01\x1b"), std::string::npos) << p;
        EXPECT_NE(svg.find("lo\uFFFD"
                           "ad"),
                  std::string::npos)
            << p;
    }
}

// Time stamps near 1.7e9 and a response near 1e7, which the host shifts before the fit.
TEST(Plot, PlotsAreInTheUsersUnits) {
    const Library lib;
    Model m;
    m.response = "y";
    m.predictors = {{"t", Role::ordinal, 1, {}, {}}, {"temp", Role::ordinal, 1, {}, {}}};
    Training t;
    t.x.resize(2);
    for (int i = 0; i < 400; ++i) {
        t.x[0].push_back(1.7e9 + 37.0 * i);
        t.x[1].push_back(10 + i * 7 % 20);
        t.y.push_back(1e7 + 0.001 * (t.x[0][i] - 1.7e9) + 2 * std::max(0.0, t.x[1][i] - 20));
        t.w.push_back(1);
    }
    lib.fit(m, t);
    ASSERT_NE(m.x_units[0].shift, 0);
    ASSERT_NE(m.y_units.shift, 0);
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    const auto rows = sample_rows(t.rows(), 0);
    double mean_temp = 0;
    for (double v : t.x[1]) mean_temp += 2 * std::max(0.0, v - 20) / 400;
    const std::vector<std::vector<double>> at = {{t.x[0].front(), t.x[0].back()}};
    for (int form : {1, 2}) {
        const auto pd = partial_dependence(t, rows, {1}, at, predict, form, false);
        EXPECT_NEAR(pd[0], 1e7 + mean_temp, 0.2) << form;
        EXPECT_NEAR(pd[1] - pd[0], 0.001 * 37 * 399, 0.2) << form;
    }
    std::ostringstream notes;
    const auto files = write_plots(m, read_forms(m, "m.json"), t, predict,
                                   testing::TempDir() + "/units", {}, notes);
    std::string all;
    for (const auto& f : files) all += read(f);
    EXPECT_NE(all.find("t \u2212 1700000000"), std::string::npos);
}

// A fitted model of x1 x2 x3 with a three-variable group.
struct Triple : testing::Test {
    Library lib;
    Model m;
    Training t;
    void SetUp() override {
        m.response = "y";
        for (const char* n : {"x1", "x2", "x3"}) m.predictors.push_back({n, Role::ordinal, 1, {}, {}});
        m.settings.mi = 3;
        t.x.resize(3);
        for (int i = 0; i < 216; ++i) {
            const double v[3] = {i % 6 / 5.0, i / 6 % 6 / 5.0, i / 36 / 5.0};
            for (int j = 0; j < 3; ++j) t.x[j].push_back(v[j]);
            t.y.push_back(v[0] * v[1] * v[2]);
            t.w.push_back(1);
        }
        lib.fit(m, t);
    }
};

TEST_F(Triple, ThreadsGiveTheSameAveragesAtAnyCount) {
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    std::vector<std::vector<double>> at(2);
    for (int k = 0; k < 41 * 41; ++k) {
        at[0].push_back(k / 41 / 40.0);
        at[1].push_back(k % 41 / 40.0);
    }
    const auto rows = sample_rows(t.rows(), 0);
    for (int form : {1, 2}) {
        const auto one = partial_dependence(t, rows, {1, 3}, at, predict, form, false, 1);
        for (int threads : {3, 16}) {
            EXPECT_EQ(partial_dependence(t, rows, {1, 3}, at, predict, form, false, threads), one)
                << form << " " << threads;
        }
    }
    // A failing prediction on a worker reaches the caller.
    const PredictFn fails = [](const std::vector<std::vector<double>>&,
                               int) -> std::vector<double> { throw Error("no prediction"); };
    EXPECT_THROW(partial_dependence(t, rows, {1}, at, fails, 1, false, 4), Error);
}

TEST_F(Triple, GroupOfThreeIsDrawnAsPairsOrNamedAsSkipped) {
    const Forms f = read_forms(m, "m.json");
    const auto gs = groups(f);
    std::size_t k3 = gs.size();
    for (std::size_t k = 0; k < gs.size(); ++k) {
        if (gs[k].vars.size() == 3) k3 = k;
    }
    ASSERT_LT(k3, gs.size()) << "the fit has no three-variable group";
    const PredictFn predict = [&](const std::vector<std::vector<double>>& x, int form) {
        return lib.predict(m, x, form);
    };
    std::ostringstream notes;
    const auto files = write_plots(m, f, t, predict, testing::TempDir() + "/triple", {}, notes);
    EXPECT_TRUE(notes.str().empty());
    std::set<std::string> pairs;
    for (const auto& p : files) {
        for (const char* pair : {"x1_x2.svg", "x1_x3.svg", "x2_x3.svg"}) {
            if (p.size() > 9 && p.compare(p.size() - 9, 9, pair) == 0) pairs.insert(pair);
        }
    }
    EXPECT_EQ(pairs.size(), 3u);

    PlotOptions own;
    own.contributions = true;
    const auto some = write_plots(m, f, t, predict, testing::TempDir() + "/triple-own", own, notes);
    EXPECT_NE(notes.str().find("group " + std::to_string(k3 + 1) + " (x1 x2 x3) is not drawn"),
              std::string::npos)
        << notes.str();
    EXPECT_LT(some.size(), files.size());
}

}  // namespace
}  // namespace cli

// The host's change of units around the single-precision library.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fixture.h"
#include "fit.h"
#include "model.h"
#include "report.h"

namespace cli {
using namespace spline;
namespace {

TEST(Units, ChosenFromSpanAndDistanceFromZero) {
    const struct {
        const char* what;
        std::vector<double> col;
        double shift, scale;
    } cases[] = {
        {"well held", {30, 95, 60}, 0, 1},
        {"constant", {1.7e9, 1.7e9}, 0, 1},
        {"time stamps", {1.7e9, 1.7e9 + 119940}, 1700100000, 1},
        {"beyond 2^20", {1e15, 3e15}, 0, 0x1p50},
        {"below 2^-20", {1e-7, 3e-7}, 0, 0x1p-23},
        {"negative, decimal step", {-1000.5, -1000.25}, -1000.4, 1},
        {"half away from zero", {1e7, 1e7 + 1}, 10000001, 1},
        {"far and wide", {1e12, 1e12 + 4e6}, 1000002000000, 0x1p21},
    };
    for (const auto& c : cases) {
        const Units u = choose_units(c.col);
        EXPECT_EQ(u.shift, c.shift) << c.what;
        EXPECT_EQ(u.scale, c.scale) << c.what;
    }
}

Model one_predictor(const std::string& name) {
    Model m;
    m.response = "y";
    m.predictors = {{name, Role::ordinal, 1, {}, {}}};
    m.settings.nk = 11;
    return m;
}

double rmse(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s / static_cast<double>(a.size()));
}

// 2,000 time stamps a minute apart near 1.7e9, the response kinked at the middle (offset
// by y0).
Training time_stamps(double y0) {
    Training t;
    t.x.resize(1);
    for (int k = 0; k < 2000; ++k) {
        const double s = 1.7e9 + 60.0 * k;
        t.x[0].push_back(s);
        t.y.push_back(y0 + std::max(0.0, s - (1.7e9 + 60000)) / 60000);
        t.w.push_back(1);
    }
    return t;
}

// The time stamps keep every value, and the model, read in the user's units, follows the
// kink.
TEST(Units, TimeStampsKeepTheirResolution) {
    const Training t = time_stamps(0);
    const Library lib;
    Model m = one_predictor("time");
    lib.fit(m, t);
    EXPECT_EQ(m.x_units[0].shift, 1700100000);
    EXPECT_TRUE(precision_warnings(m, t).empty());
    const Forms f = read_forms(m, "m");
    EXPECT_LT(rmse(lib.predict(m, t.x, 1), t.y), 1e-3);
    EXPECT_EQ(eval_linear(f, t.x), lib.predict(m, t.x, 1));
    EXPECT_EQ(eval_cubic(f, t.x), lib.predict(m, t.x, 2));
    m.training = t;
    const Forms g = read_forms(m, "m");
    bool kink = false;
    for (const LinearTerm& term : g.linear) {
        kink = kink || formula(m, g, term).find("max(0, time - 1700060") != std::string::npos;
    }
    EXPECT_TRUE(kink) << formula(m, g, g.linear[0]);
}

// Shifting the data by a multiple of the rounding step gives the same record.
TEST(Units, ShiftedDataGiveTheSameModel) {
    auto data = [](double dx, double dy) {
        Training t;
        t.x.resize(1);
        for (int k = 0; k < 300; ++k) {
            const double x = 0.37 * k;
            t.x[0].push_back(1e6 + dx + x);
            t.y.push_back(5e6 + dy + std::abs(x - 40) + 0.01 * (k % 7));
            t.w.push_back(1);
        }
        return t;
    };
    const Library lib;
    Model a = one_predictor("x"), b = one_predictor("x");
    const Training ta = data(0, 0), tb = data(1e6, 1e6);
    lib.fit(a, ta);
    lib.fit(b, tb);
    EXPECT_EQ(a.rmodel, b.rmodel);
    EXPECT_EQ(a.imodel, b.imodel);
    EXPECT_EQ(b.x_units[0].shift - a.x_units[0].shift, 1e6);
    const auto pa = lib.predict(a, ta.x, 2), pb = lib.predict(b, tb.x, 2);
    for (std::size_t i = 0; i < pa.size(); ++i) EXPECT_NEAR(pb[i] - pa[i], 1e6, 1e-6);
}

// The constant line that follows a form's title in a report.
double constant(const std::string& report, const std::string& form) {
    const auto at = report.find(form + " form\n  ");
    EXPECT_NE(at, std::string::npos) << report;
    return at == std::string::npos ? std::nan("") : std::stod(report.substr(at + form.size() + 8));
}

// With a response near 1e7, the report's constants resolve a millionth of its spread
// (%.6g printed 1e+07); without training data they keep the digits the library's value
// holds, and knots print in full.
TEST(Units, ConstantsResolveAShiftedResponse) {
    const Library lib;
    Model m = one_predictor("time");
    Training t = time_stamps(1e7 + 0.1234567);
    lib.fit(m, t);
    ASSERT_FALSE(m.y_units.identity());
    const double span = 1;  // of the response: the kink rises by 1
    for (const bool data : {true, false}) {
        m.training.reset();
        if (data) m.training = t;
        const Forms f = read_forms(m, "m");
        std::ostringstream out;
        print_report(out, m, f, nullptr);
        const double lin = f.y.to_user(f.lin0), cub = f.y.to_user(f.cub0);
        const double tol = data ? 1e-6 * span : 1e-6 * std::fabs(lin - m.y_units.shift);
        EXPECT_NEAR(constant(out.str(), "Piecewise-linear"), lin, tol) << out.str();
        EXPECT_NEAR(constant(out.str(), "Piecewise-cubic"), cub, tol) << out.str();
        EXPECT_NE(out.str().find("max(0, time - 1700060"), std::string::npos) << out.str();
    }
}

// A column in units of 1e15 fits in both forms; the cubic form stays finite.
TEST(Units, HugeColumnKeepsTheCubicFormFinite) {
    Training t;
    t.x.resize(1);
    for (int k = 0; k < 200; ++k) {
        const double x = 1e15 * (k / 20.0);
        t.x[0].push_back(x);
        t.y.push_back(std::max(0.0, k / 20.0 - 5));
        t.w.push_back(1);
    }
    const Library lib;
    Model m = one_predictor("x");
    lib.fit(m, t);
    EXPECT_EQ(m.x_units[0].scale, 0x1p53);
    const auto cubic = lib.predict(m, t.x, 2);
    for (double v : cubic) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(rmse(cubic, t.y), 0.05);
}

// Knots and coefficients print in the user's units, without double signs.
TEST(Units, FormulasInUserUnits) {
    Model m = test::fixture();
    m.y_units = {1000, 0.5};
    m.x_units = {{50, 2}, {}};
    Forms f = read_forms(m, "m");
    EXPECT_EQ(formula(m, f, f.linear[0]), "+0.5775 * max(0, temp - 166.4) * [month in {6,7,8}]");
    EXPECT_EQ(formula(m, f, f.linear[1]), "-0.375 * max(0, 190 - temp)");
    EXPECT_EQ(formula(m, f, f.cubic[0]), "-0.375 * cl(temp; 200, 190, 180)");
    std::ostringstream report;
    print_report(report, m, f, nullptr);
    EXPECT_NE(report.str().find("Piecewise-linear form\n  1005\n"), std::string::npos) << report.str();
    EXPECT_NE(report.str().find("Piecewise-cubic form\n  1006\n"), std::string::npos);
    m.x_units = {{-200, 1}, {}};
    f = read_forms(m, "m");
    EXPECT_EQ(formula(m, f, f.linear[0]), "+1.155 * max(0, temp + 141.8) * [month in {6,7,8}]");
    EXPECT_EQ(formula(m, f, f.linear[1]), "-0.75 * max(0, -130 - temp)");
    // A cubic factor whose three knots coincide is the plain hinge it evaluates as.
    Model d = test::fixture();
    const int cub = static_cast<int>(d.imodel[13]);
    d.rmodel[cub] = d.rmodel[cub + 1] = 70;
    const Forms g = read_forms(d, "m");
    EXPECT_EQ(formula(d, g, g.cubic[0]), "-1.5 * max(0, temp - 70)");
    // Host evaluation and the library agree in any units.
    const Library lib;
    const std::vector<std::vector<double>> x = {{-150, -140, -120, -100}, {6, 7, 5, 9}};
    EXPECT_EQ(eval_linear(f, x), lib.predict(m, x, 1));
    EXPECT_EQ(eval_cubic(f, x), lib.predict(m, x, 2));
}

}  // namespace
}  // namespace cli

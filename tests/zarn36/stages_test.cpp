// Whole fits through the host call with every stage in play (categorical splits, the
// cubic form, the logistic refits, sample reuse): every record the fit returns must pass
// the prediction call's checks and evaluate to finite values in both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "entry.h"
#include "model/eval.h"
#include "model/record.h"
#include "state.h"
#include "status.h"

namespace zarn36 {
namespace {

// Four predictors: two ordinal, one categorical with 3 values (2, 5, 9), one with 5.
struct Table {
    int n = 0, p = 4;
    // x holds n * p values column by column, so predictor j of row i sits at x[j * n + i]; y and w
    // have one entry per row.
    std::vector<double> x, y, w;
};

// Builds the same rows on every call with the same arguments. All values come from one stream of
// draws, so adding, removing or reordering a u() call changes every later value. The binary case
// makes one extra draw per row, so its predictors differ from the continuous ones from the second
// row on.
Table table(int n, bool binary) {
    Table t;
    t.n = n;
    t.x.resize(static_cast<std::size_t>(n) * t.p);
    t.y.resize(n);
    t.w.resize(n);
    // The generator relies on unsigned wraparound modulo 2^32. Dropping the low 8 bits leaves 24,
    // and dividing by 2^24 gives a value in [0, 1) that is never 1, which keeps the index into
    // cat3 at 0 to 2 and d at 1 to 5.
    std::uint32_t s = 12345;
    auto u = [&] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    };
    const double cat3[] = {2, 5, 9};
    for (int i = 0; i < n; ++i) {
        const double a = u(), b = u();
        const double c = cat3[static_cast<int>(3 * u())];
        const double d = 1 + static_cast<int>(5 * u());
        t.x[i] = a;
        t.x[n + i] = b;
        t.x[2 * n + i] = c;
        t.x[3 * n + i] = d;
        // The signal is a hinge in a at 0.4, a step for category 5 and a slope in b that exists
        // only for d of 4 or 5, plus noise within 0.1 either way. For a = 0.9, c = 5, d = 2 it is
        // 2 + 2 + 0 = 4 before noise.
        const double f = 4 * std::max(0.0, a - 0.4) + (c == 5 ? 2.0 : 0.0) +
                         (d >= 4 ? 1.5 * b : 0.0) + 0.2 * (u() - 0.5);
        // The binary response is 1 with probability 1 / (1 + exp(-(2f - 3))), so f = 1.5 gives
        // even odds.
        t.y[i] = binary ? (u() < 1 / (1 + std::exp(-(2 * f - 3))) ? 1 : 0) : f;
        // Rows 0, 3, 6 and so on weigh 2, the others 1, so the fits run with unequal weights.
        t.w[i] = 1 + (i % 3 == 0);
    }
    return t;
}

// The tests fill this by position, so the order of the members matters: {"test set", 11, 2, 1, 0,
// -3} sets nxv to -3 and leaves seed, ic and lx3 at their defaults.
struct Settings {
    const char* what;
    int nk = 11, mi = 2, speed = 1, il = 0, nxv = 0, seed = 987654321, ic = 0;
    double lx3 = -1;  // role of the 3-value categorical predictor
};

struct Model {
    int status = -1;
    std::vector<double> rmodel, imodel;
};

Model fit(State& st, const Table& t, const Settings& s) {
    Model m;
    const int lr = 4000, li = 2000;
    // The filler makes entries the fit leaves alone predictable, so two whole vectors can be
    // compared for equality.
    m.rmodel.assign(lr, -7.0);
    m.imodel.assign(li, -7.0);
    // The entry point takes every argument by pointer to double, counts and flags included, so
    // each one needs a named variable that outlives the call.
    const double n = t.n, p = t.p, nk = s.nk, mi = s.mi, lrm = lr, lim = li, zero = 0;
    const double lx[] = {1, 1, s.lx3, -1};
    const double speed = s.speed, il = s.il, df = 3, nxv = s.nxv, seed = s.seed, fv = 0,
                 ic = s.ic, ms = 0;
    m.status = fit_entry(st, &n, &p, t.x.data(), t.y.data(), t.w.data(), &nk, &mi, lx,
                         m.rmodel.data(), m.imodel.data(), &lrm, &lim, &zero, &zero, &zero,
                         &speed, &il, &df, &nxv, &seed, &fv, &ic, &ms);
    return m;
}

// The lengths come from the vectors themselves, and the integer record precedes the real one here,
// the reverse of fit_entry. The output starts at -7, which is finite, so callers must check status
// before they trust a finiteness test.
std::vector<double> predict(State& st, const Model& m, const Table& t, int form, int& status) {
    std::vector<double> f(t.n, -7.0);
    const double n = t.n, p = t.p, li = m.imodel.size(), lr = m.rmodel.size(), fm = form;
    status = predict_entry(st, &n, &p, &li, &lr, m.imodel.data(), m.rmodel.data(), &fm,
                           t.x.data(), f.data());
    return f;
}

// Returns the share of the variance of y that f explains: 1 for an exact match, 0 for doing no
// better than the mean. It ignores the weights, and y must not be constant or the division is by
// zero.
double r2(const std::vector<double>& f, const std::vector<double>& y) {
    double my = 0;
    for (double v : y) my += v;
    my /= static_cast<double>(y.size());
    double rss = 0, tss = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        rss += (y[i] - f[i]) * (y[i] - f[i]);
        tss += (y[i] - my) * (y[i] - my);
    }
    return 1 - rss / tss;
}

TEST(Stages, EveryReturnedModelEvaluatesInBothForms) {
    const Settings cases[] = {
        {"additive"},
        {"interactions, mi 3", 15, 3},
        {"speed 4", 11, 2, 4},
        {"ordinal and categorical never together", 11, 2, 1, 0, 0, 987654321, 1},
        {"at most two ordinal factors", 11, 2, 1, 0, 0, 987654321, 2},
        {"cross-validation", 11, 2, 1, 0, 5},
        {"test set", 11, 2, 1, 0, -3},
        {"every observation held out", 11, 2, 1, 0, 1},
        {"test set of every observation", 11, 2, 1, 0, -1},
        {"more folds than observations", 11, 2, 1, 0, 500},
        {"seed 0", 11, 2, 1, 0, 4, 0},
        {"negative seed", 11, 2, 1, 0, 4, -5},
        {"categorical only additively", 11, 2, 1, 0, 0, 987654321, 0, -2},
        {"two basis functions", 2, 1},
        {"one basis function", 1, 1},
    };
    const Table t = table(240, false);
    for (const Settings& s : cases) {
        // A fresh State per case keeps one setting from influencing the next.
        State st;
        const Model m = fit(st, t, s);
        ASSERT_EQ(m.status, kOk) << s.what;
        std::vector<double> f[2];
        for (int form : {1, 2}) {
            int status = -1;
            f[form - 1] = predict(st, m, t, form, status);
            ASSERT_EQ(status, kOk) << s.what << " form " << form;
            for (double v : f[form - 1]) ASSERT_TRUE(std::isfinite(v)) << s.what;
        }
        // With a few basis functions the model explains the response in both forms
        // and the smoothed form follows the linear one.
        if (s.nk > 2) {
            EXPECT_GT(r2(f[0], t.y), 0.5) << s.what;
            // Here the linear predictions take the place of the response, so this measures
            // agreement between the two forms, not fit to the data.
            EXPECT_GT(r2(f[1], f[0]), 0.8) << s.what;
        }
    }
}

TEST(Stages, LogisticRefitsGiveFiniteLogOddsInBothForms) {
    const Table t = table(300, true);
    for (int il : {1, 2}) {
        Settings s{"logistic"};
        s.il = il;
        State st;
        const Model m = fit(st, t, s);
        ASSERT_EQ(m.status, kOk) << il;
        for (int form : {1, 2}) {
            int status = -1;
            const std::vector<double> f = predict(st, m, t, form, status);
            ASSERT_EQ(status, kOk);
            // Log-odds: the mean predicted probability matches the mean response closely.
            double mp = 0, my = 0;
            for (int i = 0; i < t.n; ++i) {
                ASSERT_TRUE(std::isfinite(f[i]));
                // Turns the log-odds into a probability before averaging; a prediction of 0 counts
                // as 0.5.
                mp += 1 / (1 + std::exp(-f[i]));
                my += t.y[i];
            }
            // Both means are unweighted although the fit used weights of 1 and 2, and the
            // tolerance is absolute.
            EXPECT_NEAR(mp / t.n, my / t.n, 0.05) << "il " << il << " form " << form;
        }
    }
}

TEST(Stages, SameSeedAndDataGiveTheSameModel) {
    const Table t = table(200, false);
    Settings s{"cross-validation"};
    s.nxv = 5;
    State a, b;
    const Model first = fit(a, t, s);
    // Runs on the same State with nxv back at 0, so anything carried over from one fit to the next
    // would show up as a difference in the refit.
    fit(a, t, Settings{"an unrelated fit in between"});
    const Model again = fit(a, t, s);
    const Model fresh = fit(b, t, s);
    ASSERT_EQ(first.status, kOk);
    // Comparison is exact, element by element, with no tolerance.
    EXPECT_EQ(first.rmodel, again.rmodel);
    EXPECT_EQ(first.imodel, again.imodel);
    EXPECT_EQ(first.rmodel, fresh.rmodel);
}

// nk = 2 and one categorical predictor: the subset and its complement need more family
// entries than the table holds. The linear form stays exact and the cubic form is still
// a valid record whose value is defined.
TEST(Stages, SubsetAndComplementWithTwoBasisFunctions) {
    Table t;
    t.n = 60;
    t.p = 1;
    for (int i = 0; i < t.n; ++i) {
        const double c = 1 + i % 4;
        t.x.push_back(c);
        // Categories 2 and 4 share one response and 1 and 3 the other, so a single split into two
        // subsets reproduces the data exactly.
        t.y.push_back(c == 2 || c == 4 ? 3.0 : -1.0);
        t.w.push_back(1);
    }
    const double n = t.n, p = 1, nk = 2, mi = 1, lr = 400, li = 200, zero = 0, lx = -1;
    const double speed = 1, il = 0, df = 3, nxv = 0, seed = 1, fv = 0, ic = 0, ms = 0;
    std::vector<double> rmodel(400, -7), imodel(200, -7);
    State st;
    ASSERT_EQ(fit_entry(st, &n, &p, t.x.data(), t.y.data(), t.w.data(), &nk, &mi, &lx,
                        rmodel.data(), imodel.data(), &lr, &li, &zero, &zero, &zero, &speed,
                        &il, &df, &nxv, &seed, &fv, &ic, &ms),
              kOk);
    // The split enters as the subset and its complement, which share one vector.
    auto tb = [&](int f, int k) { return rmodel[1 + 5 * (k - 1) + f - 1]; };
    // tb(f, k) reads field f of basis function k, both counted from 1, five fields per function
    // after rmodel[0]; tb(3, 2) is rmodel[8].
    EXPECT_EQ(tb(2, 1), 1.0);
    EXPECT_EQ(tb(2, 2), -1.0);
    EXPECT_EQ(tb(3, 2), tb(3, 1));
    // The added 0.1 keeps truncation from losing one if the stored number is slightly below a
    // whole value.
    const int s = static_cast<int>(tb(3, 1) + 0.1);
    const int ctab = static_cast<int>(imodel[kCtabPos - 1]);
    std::vector<double> subset;
    // s and c both count from 1, so with s = 1 the four flags are read from rmodel[ctab] to
    // rmodel[ctab + 3].
    for (int c = 1; c <= 4; ++c) subset.push_back(rmodel[ctab + s + c - 2]);
    // Either half may be the stored subset, since the other basis function covers its complement.
    EXPECT_TRUE(subset == (std::vector<double>{0, 1, 0, 1}) ||
                subset == (std::vector<double>{1, 0, 1, 0}));
    Model m{kOk, rmodel, imodel};
    int status = -1;
    const std::vector<double> lin = predict(st, m, t, 1, status);
    ASSERT_EQ(status, kOk);
    for (int i = 0; i < t.n; ++i) EXPECT_NEAR(lin[i], t.y[i], 1e-5) << i;
    const std::vector<double> cub = predict(st, m, t, 2, status);
    ASSERT_EQ(status, kOk);
    for (int i = 0; i < t.n; ++i) EXPECT_NEAR(cub[i], t.y[i], 1e-4) << i;
}

}  // namespace
}  // namespace zarn36

// The fit call: conversions, input checks that leave the host's arrays alone, working
// arrays that do not depend on the host's work lengths, the copy back, and the
// independence of successive fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entry.h"
#include "model/eval.h"
#include "model/record.h"
#include "state.h"
#include "status.h"

namespace zarn36 {
namespace {

constexpr double kUntouched = -777.0;

double hinge(double v) { return v > 0 ? v : 0; }

// Host arguments of one fit, with model arrays large enough for any model of nk, mi.
struct FitCall {
    double n, p, nk = 9, mi = 2;
    std::vector<double> x, y, w, lx;
    double lrmodel, limodel, lrwork = 0, ldwork = 0, liwork = 0;
    double speed = 1, il = 0, df = 3, nxv = 0, seed = 987654321, fv = 0, ic = 0, ms = 0;
    std::vector<double> rmodel, imodel;

    // x1, x2 ordinal on a grid, x3 a label among 3, 7, 11; y piecewise linear in x1, x2.
    explicit FitCall(int rows = 80) : n(rows), p(3) {
        x.resize(3 * rows), y.resize(rows), w.assign(rows, 1.0), lx = {1, 1, -1};
        const double labels[] = {3, 7, 11};
        for (int i = 0; i < rows; ++i) {
            const double a = (i % 16) / 16.0, b = ((i * 7) % 20) / 20.0;
            const int k = (i * 5) % 3;
            x[i] = a, x[rows + i] = b, x[2 * rows + i] = labels[k];
            y[i] = 1 + 2 * hinge(a - 0.5) - 3 * hinge(0.25 - b);
        }
        size_for_model();
    }
    void size_for_model() {
        const int k = static_cast<int>(nk), m = static_cast<int>(mi);
        lrmodel = 2 + 5 * k + k * (5 * m + 1) + 2 * p + 1 + 3 + k * 3;
        limodel = 21 + k * (8 + 3 * m);
        rmodel.assign(static_cast<std::size_t>(lrmodel), kUntouched);
        imodel.assign(static_cast<std::size_t>(limodel), kUntouched);
    }
    int run(State& st) {
        return fit_entry(st, &n, &p, x.data(), y.data(), w.data(), &nk, &mi, lx.data(),
                         rmodel.data(), imodel.data(), &lrmodel, &limodel, &lrwork, &ldwork,
                         &liwork, &speed, &il, &df, &nxv, &seed, &fv, &ic, &ms);
    }
    bool untouched() const {
        for (double v : rmodel)
            if (v != kUntouched) return false;
        for (double v : imodel)
            if (v != kUntouched) return false;
        return true;
    }
    std::vector<double> predict(double form) {
        State st;
        std::vector<double> f(static_cast<std::size_t>(n));
        const int s = predict_entry(st, &n, &p, &limodel, &lrmodel, imodel.data(), rmodel.data(),
                                    &form, x.data(), f.data());
        EXPECT_EQ(s, kOk);
        return f;
    }
};

TEST(Fit, CountsAndRolesAreTruncated) {
    FitCall c;
    c.nk = 5.9;
    c.lx = {1.5, 1, -1.5};
    c.size_for_model();
    State st;
    ASSERT_EQ(c.run(st), kOk);
    EXPECT_EQ(c.imodel[kNk - 1], 5);
    EXPECT_EQ(c.imodel[kIlen - 1], 21 + 5 * (8 + 3 * 2));
    const int ctab = static_cast<int>(c.imodel[kCtabPos - 1]);
    EXPECT_EQ(c.rmodel[ctab - 1], 1.0);              // one categorical predictor
    EXPECT_EQ(c.rmodel[ctab - 1 + 5], 8.0);          // its list after the 2p + 1 header
    EXPECT_EQ(c.rmodel[ctab - 1 + 6], 10.0);
    EXPECT_EQ(c.rmodel[ctab - 1 + 7], 3.0);          // values in data units
    EXPECT_EQ(c.rmodel[ctab - 1 + 9], 11.0);
}

struct BadInput {
    std::string what;
    int status;
    std::function<void(FitCall&)> apply;
};

TEST(Fit, RejectedInputLeavesHostArraysUntouched) {
    const std::vector<BadInput> cases = {
        {"n 0", kBadCount, [](FitCall& c) { c.n = 0.9; }},
        {"p 0", kBadCount, [](FitCall& c) { c.p = 0; }},
        {"nk 0", kBadCount, [](FitCall& c) { c.nk = 0; }},
        {"mi negative", kBadCount, [](FitCall& c) { c.mi = -2; }},
        {"n NaN", kBadCount, [](FitCall& c) { c.n = NAN; }},
        {"n * p too large", kNoMemory, [](FitCall& c) { c.n = 2e9, c.p = 2e9; }},
        {"record too large for int positions", kNoMemory, [](FitCall& c) { c.nk = 1e9; }},
        {"role 4", kBadRole, [](FitCall& c) { c.lx[1] = 4; }},
        {"role -3.9 is -3, role -4", kBadRole, [](FitCall& c) { c.lx[0] = -3.9, c.lx[2] = -4; }},
        {"role NaN", kBadRole, [](FitCall& c) { c.lx[0] = NAN; }},
        {"x NaN", kBadData, [](FitCall& c) { c.x[17] = NAN; }},
        {"y infinite", kBadData, [](FitCall& c) { c.y[3] = -INFINITY; }},
        {"w beyond single range", kBadData, [](FitCall& c) { c.w[0] = 1e300; }},
        {"all weights 0", kBadWeight, [](FitCall& c) { c.w.assign(c.w.size(), 0.0); }},
        {"negative total weight", kBadWeight, [](FitCall& c) { c.w[0] = -1000; }},
    };
    for (const auto& b : cases) {
        FitCall c;
        b.apply(c);
        State st;
        const State before = st;
        EXPECT_EQ(c.run(st), b.status) << b.what;
        EXPECT_TRUE(c.untouched()) << b.what;
        EXPECT_EQ(st.driver.df, before.driver.df) << b.what;  // no setting changed
    }
}

TEST(Fit, HostWorkLengthsDoNotMatter) {
    FitCall big, none, one, huge;
    big.lrwork = big.ldwork = big.liwork = 100000;
    one.lrwork = one.ldwork = one.liwork = 1;
    none.lrwork = -5;
    // Lengths no machine could allocate (tens of GB) are not allocated either.
    huge.lrwork = huge.ldwork = huge.liwork = 2147483647;
    State s1, s2, s3, s4;
    ASSERT_EQ(big.run(s1), kOk);
    ASSERT_EQ(none.run(s2), kOk);
    ASSERT_EQ(one.run(s3), kOk);
    ASSERT_EQ(huge.run(s4), kOk);
    EXPECT_EQ(big.rmodel, none.rmodel);
    EXPECT_EQ(big.imodel, none.imodel);
    EXPECT_EQ(big.rmodel, one.rmodel);
    EXPECT_EQ(big.rmodel, huge.rmodel);
}

TEST(Fit, CopiesBackExactlyTheHostLengths) {
    FitCall full;
    State st;
    ASSERT_EQ(full.run(st), kOk);
    const int rlen = static_cast<int>(full.imodel[kRlen - 1]);
    ASSERT_LT(rlen, full.lrmodel);
    for (std::size_t k = rlen; k < full.rmodel.size(); ++k) EXPECT_EQ(full.rmodel[k], 0.0) << k;

    FitCall cut;
    cut.lrmodel = 10, cut.limodel = 8;
    ASSERT_EQ(cut.run(st), kOk);
    for (std::size_t k = 0; k < cut.rmodel.size(); ++k)
        EXPECT_EQ(cut.rmodel[k], k < 10 ? full.rmodel[k] : kUntouched) << k;
    for (std::size_t k = 0; k < cut.imodel.size(); ++k)
        EXPECT_EQ(cut.imodel[k], k < 8 ? full.imodel[k] : kUntouched) << k;
}

TEST(Fit, HostModelLengthsFarPastTheModelGetZeros) {
    FitCall exact, big;
    big.lrmodel = big.limodel = 3000000;
    big.rmodel.assign(3000000, kUntouched);
    big.imodel.assign(3000000, kUntouched);
    State st;
    ASSERT_EQ(exact.run(st), kOk);
    ASSERT_EQ(big.run(st), kOk);
    const int rlen = static_cast<int>(exact.imodel[kRlen - 1]);
    const int ilen = static_cast<int>(exact.imodel[kIlen - 1]);
    for (std::size_t k = 0; k < big.rmodel.size(); ++k)
        ASSERT_EQ(big.rmodel[k], k < static_cast<std::size_t>(rlen) ? exact.rmodel[k] : 0.0) << k;
    for (std::size_t k = 0; k < big.imodel.size(); ++k)
        ASSERT_EQ(big.imodel[k], k < static_cast<std::size_t>(ilen) ? exact.imodel[k] : 0.0) << k;
}

// A minimum span beyond the observations places no knot: spans near the 32-bit limit
// give the record of one that does not overflow.
TEST(Fit, HugeMinimumSpansGiveTheRecordOfALargeOne) {
    FitCall large;
    large.ms = 500000000;
    State st;
    ASSERT_EQ(large.run(st), kOk);
    for (double ms : {600000000.0, 1100000000.0, 2147483647.0}) {
        FitCall huge;
        huge.ms = ms;
        ASSERT_EQ(huge.run(st), kOk) << ms;
        EXPECT_EQ(huge.rmodel, large.rmodel) << ms;
        EXPECT_EQ(huge.imodel, large.imodel) << ms;
    }
}

// A predictor far beyond the single-precision range of a cubic (x^3): the cubic form
// would be infinite or NaN on the training rows, so it is dropped for the constant one
// (the weighted mean, its log-odds for a logistic fit) with its own code, and the linear
// form stays as fitted. Up to 1e12 nothing changes.
TEST(Fit, CubicFormNotFiniteOnTheTrainingRowsIsDropped) {
    struct Case {
        double scale, il;
        int status;
    };
    const Case cases[] = {{1e12, 0, kOk},           {1e15, 0, kCubicDropped},
                          {1e25, 0, kCubicDropped}, {1e30, 0, kCubicDropped},
                          {1e25, 1, kCubicDropped}};
    for (const Case& k : cases) {
        FitCall c;
        c.il = k.il;
        const int rows = static_cast<int>(c.n);
        double sw = 0, swy = 0;
        for (int i = 0; i < rows; ++i) {
            c.x[i] *= k.scale;
            if (k.il > 0) c.y[i] = c.y[i] > 1 ? 1 : 0;
            sw += c.w[i], swy += c.w[i] * c.y[i];
        }
        State st;
        ASSERT_EQ(c.run(st), k.status) << k.scale;
        const std::vector<float> rm(c.rmodel.begin(), c.rmodel.end());
        const std::vector<int> im(c.imodel.begin(), c.imodel.end());
        for (int form : {1, 2}) {
            EXPECT_TRUE(model_ok(form, 3, im.data(), static_cast<int>(im.size()), rm.data(),
                                 static_cast<int>(rm.size())));
        }
        const auto linear = c.predict(1);
        const auto cubic = c.predict(2);
        for (double v : linear) ASSERT_TRUE(std::isfinite(v)) << k.scale;
        for (double v : cubic) ASSERT_TRUE(std::isfinite(v)) << k.scale;
        if (k.status != kCubicDropped) continue;
        const float mean = static_cast<float>(swy / sw);
        const double constant = k.il > 0 ? std::log(double(mean) / (1.0 - double(mean))) : mean;
        for (double v : cubic) EXPECT_FLOAT_EQ(v, constant) << k.scale;
        double rss = 0, tss = 0;
        for (int i = 0; i < rows; ++i) {
            rss += (linear[i] - c.y[i]) * (linear[i] - c.y[i]);
            tss += (c.y[i] - swy / sw) * (c.y[i] - swy / sw);
        }
        if (k.il == 0) {
            EXPECT_LT(rss, 0.05 * tss) << "the linear form still fits, " << k.scale;
        }
    }
}

// A response whose variance reaches the forward pass's "no candidate" mark (9.9e30) can
// leave every candidate unqualified (here from 3e16 times y on; 1e16 times y still fits
// its two terms): the constant model comes back with its own code. A constant response
// is fitted as usual at any size.
TEST(Fit, ResponseTooWideForTheCriteriaIsReportedWithTheConstantModel) {
    struct Case {
        const char* what;
        double scale;
        bool constant;
        int status;
        bool terms;
    };
    const Case cases[] = {{"1e16 times y", 1e16, false, kOk, true},
                          {"3e16 times y", 3e16, false, kSpreadTooLarge, false},
                          {"1e19 times y", 1e19, false, kSpreadTooLarge, false},
                          {"a constant 1e30", 1e30, true, kOk, false}};
    for (const Case& k : cases) {
        FitCall c;
        for (double& v : c.y) v = k.constant ? k.scale : v * k.scale;
        State st;
        ASSERT_EQ(c.run(st), k.status) << k.what;
        ASSERT_FALSE(c.untouched()) << k.what;
        bool terms = false;
        for (int m = 1; m <= static_cast<int>(c.nk); ++m) terms = terms || c.rmodel[5 * m - 4] != 0.0;
        EXPECT_EQ(terms, k.terms) << k.what;
        if (k.terms) continue;
        const std::vector<float> rm(c.rmodel.begin(), c.rmodel.end());
        const std::vector<int> im(c.imodel.begin(), c.imodel.end());
        for (double form : {1.0, 2.0}) {
            EXPECT_TRUE(model_ok(static_cast<int>(form), 3, im.data(), static_cast<int>(im.size()),
                                 rm.data(), static_cast<int>(rm.size())));
            const int at = static_cast<int>(c.imodel[(form == 1.0 ? kLin0Pos : kCub0Pos) - 1]);
            for (double v : c.predict(form)) EXPECT_EQ(v, c.rmodel[at - 1]) << k.what;
        }
    }
}

TEST(Fit, EachCallSetsEverySettingAnew) {
    auto other = [](FitCall& c) {
        c.speed = 5, c.df = 1.5, c.fv = 0.3, c.ic = 1, c.ms = 4, c.il = 1, c.seed = 5;
    };
    FitCall first, second, again;
    other(second);
    State shared;
    ASSERT_EQ(first.run(shared), kOk);
    ASSERT_LE(second.run(shared), kNoPredictor);
    ASSERT_EQ(again.run(shared), kOk);
    EXPECT_EQ(again.rmodel, first.rmodel);
    EXPECT_EQ(again.imodel, first.imodel);

    FitCall alone;
    other(alone);
    State fresh;
    ASSERT_LE(alone.run(fresh), kNoPredictor);
    EXPECT_EQ(alone.rmodel, second.rmodel);
}

TEST(Fit, LinearFormOnTrainingRowsFollowsThePiecewiseLinearData) {
    FitCall c;
    State st;
    ASSERT_EQ(c.run(st), kOk);
    const auto f = c.predict(1);
    for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(f[i], c.y[i], 2e-3) << i;
    // The cubic form smooths the same terms: close, not exact.
    const auto g = c.predict(2);
    double rss = 0, tss = 0, mean = 0;
    for (double v : c.y) mean += v / c.n;
    for (std::size_t i = 0; i < g.size(); ++i) {
        rss += (g[i] - c.y[i]) * (g[i] - c.y[i]);
        tss += (c.y[i] - mean) * (c.y[i] - mean);
    }
    EXPECT_LT(rss / tss, 0.02);
}

// Small random data sets under random roles and settings, without and then with sample
// reuse (whose trial fits leave their own columns behind): every fit returns a model, and
// the record it returns passes the prediction's checks for both forms (run under
// AddressSanitizer, this also shows the fit stays inside its arrays).
TEST(Fit, RandomSmallFitsGiveRecordsThePredictionAccepts) {
    const double folds[] = {3, 46, -1, -2, -5, 1, 2, 5, 500};
    for (const bool reuse : {false, true}) {
    std::uint32_t seed = 77;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int trial = 0; trial < 150; ++trial) {
        FitCall c(1 + next(40));
        const int rows = static_cast<int>(c.n);
        c.p = 1 + next(4);
        const int p = static_cast<int>(c.p);
        c.x.resize(static_cast<std::size_t>(rows) * p);
        c.lx.resize(p);
        for (int j = 0; j < p; ++j) {
            c.lx[j] = next(7) - 3;
            const int levels = 1 + next(6);
            for (int i = 0; i < rows; ++i) c.x[j * rows + i] = next(levels) * 0.5 - 1;
        }
        for (int i = 0; i < rows; ++i) {
            c.y[i] = next(100) / 10.0;
            c.w[i] = next(4) == 0 ? 0.0 : 1 + next(3);
        }
        c.w[0] = 1;
        c.nk = 1 + next(12), c.mi = 1 + next(3);
        c.speed = next(7) - 1, c.df = next(5) - 1, c.fv = next(3) * 0.5, c.ic = next(3);
        c.ms = next(5) - 1;
        if (reuse) c.nxv = folds[next(9)], c.mi = 1 + next(4), c.seed = next(1000);
        c.size_for_model();
        c.lrmodel += rows * c.nk;  // room for any number of subset vectors
        c.rmodel.assign(static_cast<std::size_t>(c.lrmodel), kUntouched);
        State st;
        const int status = c.run(st);
        ASSERT_TRUE(status == kOk || status == kNoPredictor) << trial << " " << status;
        ASSERT_LE(c.imodel[kRlen - 1], c.lrmodel) << trial;
        const std::vector<float> rm(c.rmodel.begin(), c.rmodel.end());
        const std::vector<int> im(c.imodel.begin(), c.imodel.end());
        for (int form : {1, 2}) {
            EXPECT_TRUE(model_ok(form, p, im.data(), static_cast<int>(im.size()), rm.data(),
                                 static_cast<int>(rm.size())))
                << trial << " form " << form << " nxv " << c.nxv;
        }
    }
    }
}

TEST(Fit, NoUsablePredictorGivesTheConstantModel) {
    FitCall c;
    c.lx = {0, 0, 0};
    State st;
    ASSERT_EQ(c.run(st), kNoPredictor);
    double mean = 0;
    for (double v : c.y) mean += v;
    mean /= c.y.size();
    const int lin0 = static_cast<int>(c.imodel[kLin0Pos - 1]);
    EXPECT_NEAR(c.rmodel[lin0 - 1], mean, 1e-5);
    const auto f = c.predict(1);
    for (double v : f) EXPECT_EQ(v, c.rmodel[lin0 - 1]);
    const auto g = c.predict(2);
    const int cub0 = static_cast<int>(c.imodel[kCub0Pos - 1]);
    for (double v : g) EXPECT_EQ(v, c.rmodel[cub0 - 1]);
}

}  // namespace
}  // namespace zarn36

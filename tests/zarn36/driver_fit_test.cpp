// The fit driver end to end: record layout, the constant model, knot recovery, the final
// coefficients and the restored data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cubic/family.h"
#include "fit_data.h"
#include "model/eval.h"
#include "settings.h"
#include "status.h"

namespace zarn36 {
namespace {

using testing::Data;
using testing::Model;

State host_state(int level = 4) {
    State st;
    print(st, 0);
    speed(st, level);
    return st;
}

TEST(FitLayout, HeaderOfTheSmallestModel) {
    State st = host_state();
    Data d = testing::uniform(50, 2, 7);
    for (int i = 1; i <= d.n; ++i) d.y[i - 1] = d.at(i, 1);
    const Model m = testing::fit(st, d, 1, 1);
    const int expect[] = {16, 21, 23, 32, 1, 2, 7, 8, 14};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(m.imodel[6 + k], expect[k]) << "position " << 7 + k;
    EXPECT_EQ(m.imodel[1], 32);
    EXPECT_EQ(m.imodel[2], 50);
    EXPECT_EQ(m.imodel[3], 2);
    // Without categorical predictors ctab is 2p + 1 zeros.
    EXPECT_EQ(m.imodel[0], 5 * 1 + 2 + 1 * (5 * 1 + 1) + 2 * 2 + 1);
    // The empty cubic form: end marks and the weighted mean as its constant.
    EXPECT_EQ(m.imodel[15], -1);
    EXPECT_EQ(m.imodel[22], 0);
}

TEST(FitNeeds, WorkAndRecordSizes) {
    // n = 10, p = 3 with x2 categorical over 4 values, nk = 5, mi = 2.
    State st;
    Data d = testing::uniform(10, 3, 1);
    d.lx = {1, -1, 0};
    for (int i = 1; i <= 10; ++i) d.at(i, 2) = float(i % 4);
    const int n = 10, p = 3, nk = 5, mi = 2, ncm = 4;
    const FitNeeds need = fitneeds(st, n, p, d.x.data(), nk, mi, d.lx.data());
    const std::size_t a = n * (nk + 1);
    const std::size_t scratch = n + std::max({3 * n + 5 * nk, 2 * p, 4 * n, 2 * n + 5 * nk + p});
    EXPECT_EQ(need.rwork, a + scratch + 2 * p);
    const std::size_t c = std::max(n * nk, (nk + 1) * (nk + 1));
    EXPECT_EQ(need.dwork, std::max(c + std::max(4 * nk + 1, 2 * nk + (nk + 2) * (ncm + 1)),
                                   std::size_t(nk * (2 * nk + 3))));
    // After the passes iwork also holds the family tables' scratch, here the larger part.
    EXPECT_EQ(need.iwork, std::max(std::size_t(n * p + 2 * ncm), ccollneeds(nk, mi)));
    EXPECT_EQ(need.imodel, std::size_t(Layout{nk, mi}.ilen()));
    // ctab: header, 4 values and room for a subset vector per term and the search's own.
    EXPECT_EQ(need.rmodel, std::size_t(Layout{nk, mi}.ctab() - 1 + 2 * p + 1 + 4 + (nk + 2) * ncm));

    // Sample reuse adds the fold table and accumulator, and room for its record.
    xvalid(st, 5);
    const FitNeeds reuse = fitneeds(st, n, p, d.x.data(), nk, mi, d.lx.data());
    EXPECT_EQ(reuse.rwork, std::max(a, std::size_t((nk + 1) * (nk + 1) + 4)) + scratch + 2 * p + 2 * n + 4 * nk);

    // Sizes whose positions would not fit an int ask for more than can be had.
    const FitNeeds huge = fitneeds(st, 1, 1, d.x.data(), 60000, 1, d.lx.data());
    EXPECT_EQ(huge.dwork, SIZE_MAX);
    const FitNeeds wide = fitneeds(st, 1, 1, d.x.data(), 100000, 100000, d.lx.data());
    EXPECT_EQ(wide.rmodel, SIZE_MAX);
}

TEST(FitConstant, NoUsablePredictorGivesTheConstantModel) {
    struct Case {
        const char* what;
        std::vector<int> lx;
        bool constant_columns;
    };
    const Case cases[] = {
        {"every predictor excluded", {0, 0}, false},
        {"every predictor constant", {1, -1}, true},
    };
    for (const Case& c : cases) {
        State st = host_state();
        Data d = testing::uniform(30, 2, 11);
        d.lx = c.lx;
        if (c.constant_columns) std::fill(d.x.begin(), d.x.end(), 2.5f);
        double sw = 0, swy = 0;
        for (int i = 0; i < d.n; ++i) {
            d.y[i] = static_cast<float>(i % 7);
            d.w[i] = 1.0f + static_cast<float>(i % 3);
            sw += d.w[i];
            swy += d.w[i] * d.y[i];
        }
        const Model m = testing::fit(st, d, 5, 2);
        EXPECT_EQ(m.status, kNoPredictor) << c.what;
        const Layout lay{5, 2};
        EXPECT_NEAR(m.lin0(), swy / sw, 1e-5) << c.what;
        EXPECT_EQ(m.rmodel[lay.cub0() - 1], m.lin0()) << c.what;
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(m.tbv(1, k), 0.0f) << c.what;
        // The cubic form is the constant too: one family without terms, then the end mark.
        EXPECT_EQ(m.imodel[lay.fam() - 1], 0) << c.what;
        EXPECT_EQ(m.imodel[lay.fam() + 1], 0) << c.what;
        EXPECT_EQ(m.imodel[lay.fam() + 4], -1) << c.what;
        EXPECT_EQ(m.imodel[lay.fsub() - 1], 0) << c.what;
        EXPECT_EQ(m.x, d.x) << c.what;
    }
}

TEST(FitKnots, NoiselessHingeRecoversItsKnot) {
    State st = host_state(1);
    setms(st, 1);  // every distinct value may be a knot
    Data d = testing::uniform(200, 3, 21);
    for (int i = 1; i <= d.n; ++i) {
        d.at(i, 2) = i == 77 ? 6.0f : 10.0f * d.at(i, 2);  // knot of x2 at 6
        d.y[i - 1] = 3.0f * std::max(0.0f, d.at(i, 2) - 6.0f) + 1.0f;
    }
    const Model m = testing::fit(st, d, 5, 1);
    ASSERT_EQ(m.status, kOk);
    // The first pair is on x2 at the knot, within the data spacing around 6.
    EXPECT_EQ(m.tbv(2, 1), 2.0f);
    EXPECT_EQ(m.tbv(2, 2), -2.0f);
    EXPECT_NEAR(m.tbv(3, 1), 6.0f, 1e-5f);
    // The fit reproduces the data.
    for (int i = 1; i <= d.n; ++i) {
        double f = m.lin0();
        for (int k = 1; k <= 5; ++k) {
            if (m.tbv(1, k) != 0.0f) f += m.tbv(1, k) * testing::basis(m.tb(), k, d.x.data(), d.n, i);
        }
        EXPECT_NEAR(f, d.y[i - 1], 1e-3) << "row " << i;
    }
}

TEST(FitCoefficients, EqualTheWeightedLeastSquaresFitOfTheSelectedTerms) {
    State st = host_state(4);
    Data d = testing::uniform(300, 4, 5);
    testing::Lcg g(99);
    for (int i = 1; i <= d.n; ++i) {
        const float x1 = d.at(i, 1), x2 = d.at(i, 2), x3 = d.at(i, 3);
        d.y[i - 1] = 4.0f * std::sin(3.0f * x1 * x2) + 2.0f * (x3 - 0.5f) * (x3 - 0.5f) +
                     0.1f * g.next();
        d.w[i - 1] = 0.5f + g.next();
    }
    const int nk = 15;
    const Model m = testing::fit(st, d, nk, 2);
    ASSERT_EQ(m.status, kOk);
    std::vector<int> active;
    std::vector<std::vector<double>> cols;
    for (int k = 1; k <= nk; ++k) {
        if (m.tbv(1, k) == 0.0f) continue;
        active.push_back(k);
        std::vector<double> c(d.n);
        for (int i = 1; i <= d.n; ++i) c[i - 1] = testing::basis(m.tb(), k, d.x.data(), d.n, i);
        cols.push_back(c);
    }
    ASSERT_GE(active.size(), 3u);
    const std::vector<double> b = testing::wls(cols, d.y, d.w);
    EXPECT_NEAR(m.lin0(), b[0], 1e-3 * (1.0 + std::fabs(b[0])));
    for (std::size_t j = 0; j < active.size(); ++j) {
        EXPECT_NEAR(m.tbv(1, active[j]), b[j + 1], 2e-3 * (1.0 + std::fabs(b[j + 1])))
            << "term " << active[j];
    }
    // Every column carries the same per-term charge.
    for (int k = 2; k <= nk; ++k) EXPECT_EQ(m.tbv(5, k), m.tbv(5, 1));
    EXPECT_GT(m.tbv(5, 1), 1.0f);
}

TEST(FitData, WorkingCopyIsRestoredAfterTheFit) {
    State st = host_state();
    Data d = testing::uniform(40, 3, 8);
    d.lx = {1, -1, 0};
    for (int i = 1; i <= d.n; ++i) {
        d.at(i, 1) = 100.0f + 50.0f * d.at(i, 1);
        d.at(i, 2) = static_cast<float>((i * 7) % 4) * 2.5f;
        d.y[i - 1] = d.at(i, 1) * 0.01f + d.at(i, 2);
    }
    const Model m = testing::fit(st, d, 5, 2);
    ASSERT_EQ(m.status, kOk);
    for (int i = 1; i <= d.n; ++i) {
        EXPECT_NEAR(m.x[i - 1], d.x[i - 1], 1e-4f * 150.0f);
        EXPECT_EQ(m.x[d.n + i - 1], d.x[d.n + i - 1]);
        EXPECT_EQ(m.x[2 * d.n + i - 1], d.x[2 * d.n + i - 1]);
    }
    EXPECT_EQ(st.fzarn_codes, 0);
    EXPECT_EQ(st.czarn_codes, 0);
    EXPECT_EQ(st.pass.fln, -1.0f) << "the derived preference factor is not stored";
    // ctab: 2p + 1 header entries, the 4 values of the categorical predictor and one
    // subset vector of 4 per categorical split that entered.
    std::vector<int> subsets;
    for (int k = 1; k <= 5; ++k) {
        if (decode_var(m.tbv(2, k)) == 2) subsets.push_back(decode(m.tbv(3, k)));
    }
    std::sort(subsets.begin(), subsets.end());
    const int splits = int(std::unique(subsets.begin(), subsets.end()) - subsets.begin());
    EXPECT_EQ(m.imodel[0], (Layout{5, 2}.ctab() + 2 * 3 + 1 + 4 + 4 * splits - 1));
}

TEST(FitConstant, ConstantResponseChargesZeroPerTerm) {
    State st = host_state();
    Data d = testing::uniform(60, 2, 3);
    std::fill(d.y.begin(), d.y.end(), 4.0f);
    const Model m = testing::fit(st, d, 7, 2);
    EXPECT_EQ(m.status, kOk);
    EXPECT_EQ(m.lin0(), 4.0f);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(m.tbv(1, k), 0.0f);
        EXPECT_EQ(m.tbv(5, k), 0.0f);
    }
}

}  // namespace
}  // namespace zarn36

namespace zarn36 {
namespace {

// With sample reuse the trial fits write the same columns as the final pass; when they
// built more terms, their columns must not survive into the record. The record of a reuse
// fit is then the final pass's alone: each column that names a variable is the one the
// same fit without reuse, at the selected df, writes, and lin0, the coefficients and the
// charges agree.
TEST(FitReuse, RecordHoldsTheFinalPassAlone) {
    struct Case {
        int n, nk, mi, nxv;
        std::uint32_t seed;
    };
    const Case cases[] = {{30, 15, 2, 3, 11}, {24, 21, 2, 46, 12}, {36, 17, 3, -3, 13},
                          {40, 21, 4, 5, 14}};
    for (const Case& k : cases) {
        Data d = testing::uniform(k.n, 3, k.seed);
        testing::Lcg g(k.seed + 7);
        d.lx = {1, 1, -1};
        for (int i = 1; i <= k.n; ++i) {
            d.at(i, 3) = static_cast<float>(1 + i % 4);
            d.y[i - 1] = 2.0f * std::max(0.0f, d.at(i, 1) - 0.4f) + g.next();
        }
        State reuse;
        setdf(reuse, 0.0f);
        xvalid(reuse, k.nxv);
        const Model a = testing::fit(reuse, d, k.nk, k.mi);
        ASSERT_EQ(a.status, kOk);
        State plain;
        setdf(plain, reuse.driver.df);  // the selected charge
        const Model b = testing::fit(plain, d, k.nk, k.mi);
        ASSERT_EQ(b.status, kOk);
        EXPECT_EQ(a.lin0(), b.lin0()) << k.nxv;
        int named = 0;
        for (int m = 1; m <= k.nk; ++m) {
            EXPECT_EQ(a.tbv(1, m), b.tbv(1, m)) << k.nxv << " column " << m;
            EXPECT_EQ(a.tbv(5, m), b.tbv(5, m)) << k.nxv << " column " << m;
            if (a.tbv(2, m) == 0.0f) continue;
            ++named;
            for (int f = 2; f <= 4; ++f) {
                EXPECT_EQ(a.tbv(f, m), b.tbv(f, m)) << k.nxv << " column " << m << " row " << f;
            }
        }
        EXPECT_GT(named, 0) << k.nxv;
    }
}

}  // namespace
}  // namespace zarn36

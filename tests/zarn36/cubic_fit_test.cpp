// The cubic stages on models made by the fit itself: ordinal predictors and one
// categorical predictor whose values are its codes, so the fit's data serve as coded data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cubic/cubic.h"
#include "cubic/family.h"
#include "cubic_model.h"
#include "fit_data.h"
#include "logistic/logit.h"
#include "model/eval.h"
#include "model/record.h"

namespace zarn36 {
namespace {

// Two uniform predictors and a third holding codes 1 to 4, marked categorical by -1 in lx. Rows
// with codes 2 and 4 get 0.7 added to f, so row 5 with code 2 has the step and row 4 with code 1
// has not. With binary set, y is 0 or 1 with log-odds 2 f.
testing::Data mixed_data(int n, bool binary) {
    testing::Data d = testing::uniform(n, 3, 4242u);
    d.lx = {1, 1, -1};
    testing::Lcg g(99u);
    for (int i = 1; i <= n; ++i) {
        d.at(i, 3) = static_cast<float>(1 + i % 4);
        const double x1 = d.at(i, 1), x2 = d.at(i, 2);
        const double f = std::sin(6.0 * x1) + 2.0 * x1 * x2 + (i % 4 == 1 || i % 4 == 3 ? 0.7 : 0.0);
        d.y[i - 1] = binary ? (g.next() < 1.0 / (1.0 + std::exp(-2.0 * f)) ? 1.0f : 0.0f)
                            : static_cast<float>(f + 0.1 * (g.next() - 0.5));
        d.w[i - 1] = 1.0f + 0.5f * static_cast<float>(i % 3);
    }
    return d;
}

// Holds copies of the linear model's tables and the results of the cubic stages built on them.
// linear needs only the constructor, while cubicform needs run first because it reads the family
// tables, cub0 and cub.
struct Stages {
    int nk, mi;
    Layout lay;
    std::vector<float> tb, ctab, cub;
    test::Tables t;
    float cub0 = 0.0f;
    int dropped = -1, status = -1;

    Stages(const testing::Model& fit, int nk_, int mi_)
        : nk(nk_), mi(mi_), lay{nk_, mi_}, t(nk_, mi_) {
        // Layout positions count from 1, hence the - 1. The term table ends where cub0 begins, and
        // ctab runs to the end of the record.
        tb.assign(fit.rmodel.begin() + (lay.tb() - 1), fit.rmodel.begin() + (lay.cub0() - 1));
        ctab.assign(fit.rmodel.begin() + (lay.ctab() - 1), fit.rmodel.end());
        // A function of l factors takes 5 * l numbers and one coefficient, so this holds nk
        // functions of mi factors, the largest case.
        cub.assign(static_cast<std::size_t>(nk * (5 * mi + 1)), 0.0f);
    }
    void run(const testing::Data& d) {
        std::vector<int> scratch(ccollneeds(nk, mi));
        // Must come before cubic, which takes the families, subsets and variable lists filled here
        // as its input.
        dropped = ccoll(nk, mi, tb.data(), ctab.data(), t.fam.data(), t.fcat.data(), t.fsub.data(),
                        t.fvar.data(), scratch.data());
        std::vector<float> design(static_cast<std::size_t>(d.n * nk)), range(2 * d.p);
        std::vector<int> iscratch(static_cast<std::size_t>(2 * mi));
        std::vector<double> normal(static_cast<std::size_t>(nk * (2 * nk + 3)));
        CubicWork wk{design.data(), range.data(), iscratch.data(), normal.data()};
        State st;
        status = cubic(st, d.n, d.p, d.x.data(), d.y.data(), d.w.data(), nk, mi, tb.data(),
                       ctab.data(), t.fam.data(), t.fcat.data(), t.fsub.data(), t.fvar.data(),
                       &cub0, cub.data(), wk);
    }
    std::vector<float> linear(const testing::Data& d) {
        State ev;
        stfzarn(ev, 1);
        std::vector<float> f(static_cast<std::size_t>(d.n));
        // The constant is passed as 0, so the result lacks the intercept; callers add lin0 through
        // their shift argument.
        fzarn(ev, d.n, d.x.data(), nk, 0.0f, tb.data(), ctab.data(), f.data());
        return f;
    }
    std::vector<float> cubicform(const testing::Data& d) {
        State ev;
        stczarn(ev, 1);
        std::vector<float> f(static_cast<std::size_t>(d.n)), work(static_cast<std::size_t>(2 * d.n));
        // Here cub0 is passed in, so the values are complete and callers use a shift of 0.
        czarn(ev, d.n, d.x.data(), ctab.data(), t.fam.data(), t.fcat.data(), t.fsub.data(),
              t.fvar.data(), cub0, cub.data(), f.data(), work.data());
        return f;
    }
};

double wrss(const testing::Data& d, const std::vector<float>& f, double shift) {
    double s = 0.0;
    for (int i = 0; i < d.n; ++i) {
        const double r = d.y[i] - f[static_cast<std::size_t>(i)] - shift;
        s += d.w[i] * r * r;
    }
    return s;
}

TEST(CubicOnFittedModels, TablesFitAndTheCubicFormTracksTheLinearOne) {
    const testing::Data d = mixed_data(300, false);
    for (int nk : {2, 3, 5, 11, 21}) {
        for (int mi : {1, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << "nk " << nk << " mi " << mi);
            State st;
            const testing::Model fit = testing::fit(st, d, nk, mi);
            ASSERT_EQ(fit.status, 0);
            Stages s(fit, nk, mi);
            s.run(d);
            EXPECT_TRUE(s.t.intact());
            EXPECT_EQ(s.status, 0);
            // e counts subfamilies across the whole table and is not reset for a new family, since
            // their entries follow one another in family order.
            int columns = 0, e = 1;
            for (int g = 1; s.t.Fam(1, g) >= 0; ++g) {
                if (s.t.Fam(3, g) > 0) {
                    // A subfamily adds one design column for each of its functions, the count in
                    // its third field.
                    for (int k = 0; k < s.t.Fam(3, g); ++k, ++e) columns += s.t.Fsub(3, e);
                } else if (s.t.Fam(1, g) > 0) {
                    // A purely categorical family has no subfamily but still takes one column, its
                    // indicator.
                    ++columns;
                }
            }
            // run gives the design matrix room for nk columns, so a larger count would write past
            // it.
            EXPECT_LE(columns, nk);
            // The refit on smoothed terms does about as well as the linear form.
            const double lin = wrss(d, s.linear(d), fit.lin0());
            const double cub = wrss(d, s.cubicform(d), 0.0);
            const std::vector<float> none(static_cast<std::size_t>(d.n), 0.0f);
            // With no columns wls returns the weighted mean alone, so this is the residual of a
            // constant fit.
            const double constant = wrss(d, none, testing::wls({}, d.y, d.w)[0]);
            EXPECT_LT(cub, constant);
            // With families dropped the cubic form lacks terms that the linear one has, so the
            // closer comparison would not be fair.
            if (s.dropped == 0) {
                // The small share of the constant fit's residual keeps the bound usable when the
                // linear residual is near zero.
                EXPECT_LT(cub, 1.5 * lin + 1e-6 * constant);
            }
        }
    }
}

TEST(CubicOnFittedModels, LogisticRefitsImproveTheLikelihood) {
    const testing::Data d = mixed_data(400, true);
    State st;
    const int nk = 11, mi = 2;
    testing::Model fit = testing::fit(st, d, nk, mi);
    ASSERT_EQ(fit.status, 0);
    Stages s(fit, nk, mi);
    s.run(d);
    // Weighted Bernoulli log-likelihood of 0/1 responses at log-odds e. At e = 0 a row of weight 1
    // adds -log 2, whatever its y.
    auto loglik = [&](const std::vector<float>& eta, double shift) {
        double l = 0.0;
        for (int i = 0; i < d.n; ++i) {
            const double e = eta[static_cast<std::size_t>(i)] + shift;
            l += d.w[i] * (d.y[i] * e - std::log1p(std::exp(e)));
        }
        return l;
    };
    std::vector<float> design(static_cast<std::size_t>(d.n * (nk + 3))), product(d.n);
    std::vector<double> normal(static_cast<std::size_t>(nk * (2 * nk + 3)));
    // The least-squares fits read as log-odds against the refits.
    const double cub_ls = loglik(s.cubicform(d), 0.0);
    // Refits cub0 and cub in place, so the least-squares likelihood had to be taken before this
    // call.
    EXPECT_GT(logitc(st, d.n, d.x.data(), d.y.data(), d.w.data(), nk, 1, s.ctab.data(),
                     s.t.fam.data(), s.t.fcat.data(), s.t.fsub.data(), s.t.fvar.data(), &s.cub0,
                     s.cub.data(), design.data(), product.data(), normal.data()),
              1);
    EXPECT_GT(loglik(s.cubicform(d), 0.0), cub_ls);

    // A local copy, because logitl updates the constant through the pointer. The new coefficients
    // go to s.tb, which linear reads again below.
    float lin0 = fit.lin0();
    const double lin_ls = loglik(s.linear(d), lin0);
    EXPECT_GT(logitl(st, d.n, d.x.data(), d.y.data(), d.w.data(), nk, 1, &lin0, s.tb.data(),
                     s.ctab.data(), design.data(), normal.data()),
              1);
    EXPECT_GT(loglik(s.linear(d), lin0), lin_ls);
}

}  // namespace
}  // namespace zarn36

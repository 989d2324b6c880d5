// A cubic form built by the cubic stage from a linear model with categorical and
// interaction terms passes the record check and evaluates close to the linear form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cubic/cubic.h"
#include "cubic/family.h"
#include "model/eval.h"
#include "state.h"
#include "zarn36/model_record.h"

namespace zarn36 {
namespace {

using test::Record;

TEST(CubicRecord, BuiltFormPassesTheCheckAndFollowsTheLinearForm) {
    const int n = 400, p = 3, nk = 6, mi = 2;
    Record r(p, nk, mi, {{}, {}, {2, 5, 9}}, 6);
    const int s = r.subset({1, 0, 1});
    r.lin0() = 0.5f;
    r.term(1, 1.0f, 1, 0.0f, 0);
    r.term(2, -2.0f, -1, 0.0f, 0);
    r.term(3, 1.5f, 3, static_cast<float>(s), 0);
    r.term(4, 2.0f, 2, 0.2f, 3);
    r.term(5, -1.0f, -3, static_cast<float>(s), 0);
    r.term(6, 0.75f, 2, -0.1f, 1);

    // Coded data: x1, x2 on a grid in [-1, 1], x3 category codes 1..3.
    std::vector<float> x(n * p), y(n), w(n, 1.0f);
    for (int i = 0; i < n; ++i) {
        x[i] = -1.0f + 2.0f * static_cast<float>(i % 20) / 19.0f;
        x[n + i] = -1.0f + 2.0f * static_cast<float>((i * 7) % 23) / 22.0f;
        x[2 * n + i] = static_cast<float>(1 + (i * 3) % 5 % 3);
    }
    State st;
    stfzarn(st, 1);
    stczarn(st, 1);
    fzarn(st, n, x.data(), nk, r.lin0(), &r.tb(1, 1), &r.ctab(1), y.data());

    std::vector<int> scratch(ccollneeds(nk, mi));
    ccoll(nk, mi, &r.tb(1, 1), &r.ctab(1), &r.fam(1, 1), &r.fcat(1, 1), &r.fsub(1, 1),
          &r.fvar(1), scratch.data());
    std::vector<float> design(n * nk), range(2 * p);
    std::vector<int> iscratch(2 * mi);
    std::vector<double> normal(nk * (2 * nk + 3));
    ASSERT_EQ(cubic(st, n, p, x.data(), y.data(), w.data(), nk, mi, &r.tb(1, 1), &r.ctab(1),
                    &r.fam(1, 1), &r.fcat(1, 1), &r.fsub(1, 1), &r.fvar(1), &r.cub0(),
                    &r.cub(1), {design.data(), range.data(), iscratch.data(), normal.data()}),
              0);

    // Purely categorical families at the front, a mixed family after the ordinal one.
    ASSERT_EQ(r.fam(1, 1), 1);
    EXPECT_LT(r.fam(3, 1), 0);
    bool mixed = false;
    for (int g = 1; r.fam(1, g) >= 0; ++g) mixed = mixed || (r.fam(1, g) > 0 && r.fam(3, g) > 0);
    EXPECT_TRUE(mixed);

    EXPECT_TRUE(model_ok(1, p, r.im.data(), static_cast<int>(r.im.size()), r.rm.data(),
                         static_cast<int>(r.rm.size())));
    EXPECT_TRUE(model_ok(2, p, r.im.data(), static_cast<int>(r.im.size()), r.rm.data(),
                         static_cast<int>(r.rm.size())));
    std::vector<float> f(n), work(2 * n);
    fmod(st, 2, n, x.data(), r.rm.data(), r.im.data(), f.data(), work.data());
    double rss = 0, tss = 0, mean = 0;
    for (float v : y) mean += v;
    mean /= n;
    for (int i = 0; i < n; ++i) {
        rss += (f[i] - y[i]) * (f[i] - y[i]);
        tss += (y[i] - mean) * (y[i] - mean);
    }
    EXPECT_LT(rss / tss, 0.02);
}

}  // namespace
}  // namespace zarn36

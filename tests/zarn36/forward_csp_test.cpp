// The categorical subset search: sweeps per category count, the end-span rule, ties, the
// kept first-sweep set and the criterion against a direct least-squares computation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit_data.h"
#include "forward/csp.h"

namespace zarn36 {
namespace {

constexpr float kBig = 9.9e30f;

// One categorical predictor (codes in column 1) under a parent, with an optional
// orthonormal basis built here by weighted Gram-Schmidt from given basis columns.
struct Search {
    int n = 0, nk = 6, r = 0;
    std::vector<float> x, y, w, b;
    std::vector<double> q, d;
    std::vector<std::vector<double>> cols;  // the basis columns behind q
    double wsum = 0, ybar = 0;
    std::vector<float> tb, ctab;
    int m = 2, s = 10;

    // Category k (1-based) gets the observations with the given y values.
    static Search of(const std::vector<std::vector<float>>& cats) {
        Search t;
        for (std::size_t k = 0; k < cats.size(); ++k) {
            for (float v : cats[k]) {
                t.x.push_back(static_cast<float>(k + 1));
                t.y.push_back(v);
            }
        }
        t.n = static_cast<int>(t.x.size());
        t.w.assign(t.n, 1.0f);
        t.b.assign(t.n, 1.0f);
        return t;
    }

    void stats() {
        wsum = 0;
        double wy = 0;
        for (int i = 0; i < n; ++i) {
            wsum += w[i];
            wy += static_cast<double>(w[i]) * y[i];
        }
        ybar = wy / wsum;
    }

    // Enters a basis column: centred, orthogonalized, normalized; d from y.
    void enter(const std::vector<double>& c) {
        cols.push_back(c);
        q.resize(static_cast<std::size_t>(n) * nk, 0.0);
        d.resize(nk, 0.0);
        double mu = 0;
        for (int i = 0; i < n; ++i) mu += w[i] * c[i];
        mu /= wsum;
        std::vector<double> z(n);
        for (int i = 0; i < n; ++i) z[i] = c[i] - mu;
        for (int j = 0; j < r; ++j) {
            double f = 0;
            for (int i = 0; i < n; ++i) f += w[i] * z[i] * qv(i, j);
            for (int i = 0; i < n; ++i) z[i] -= f * qv(i, j);
        }
        double s2 = 0;
        for (int i = 0; i < n; ++i) s2 += w[i] * z[i] * z[i];
        double dj = 0;
        for (int i = 0; i < n; ++i) {
            qv(i, r) = z[i] / std::sqrt(s2);
            dj += w[i] * qv(i, r) * (y[i] - ybar);
        }
        d[r] = dj;
        ++r;
    }
    double& qv(int i, int j) { return q[static_cast<std::size_t>(i) * nk + j]; }

    int np() const {
        int c = 0;
        for (int i = 0; i < n; ++i) c += (b[i] > 0 && w[i] > 0) ? 1 : 0;
        return c;
    }

    int run(int nc, int me) {
        if (wsum == 0) stats();
        tb.assign(5 * nk, -7.0f);
        ctab.assign(s + nc + 5, 7.0f);
        q.resize(static_cast<std::size_t>(n) * nk, 0.0);
        d.resize(nk, 0.0);
        std::vector<double> sums(static_cast<std::size_t>(r + 3) * (nc + 1));
        std::vector<int> iscr(2 * nc);
        return csp(1, nc, m, n, x.data(), y.data(), w.data(), nk, tb.data(), ctab.data(), s,
                   ybar, d.data(), r, np(), wsum, me, b.data(), q.data(), sums.data(),
                   iscr.data());
    }

    float crit() const { return tb[5 * (m - 1)]; }
    std::vector<int> subset(int nc) const {
        std::vector<int> v;
        for (int c = 1; c <= nc; ++c) {
            if (ctab[s + c - 1] == 1.0f) v.push_back(c);
        }
        return v;
    }

    // RSS reduction of adding parent * 1{code in set} to the basis columns, directly.
    double gain(const std::vector<int>& set) const {
        std::vector<double> c(n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int k : set) {
                if (static_cast<int>(x[i]) == k) c[i] = b[i];
            }
        }
        std::vector<std::vector<double>> with = cols;
        with.push_back(c);
        return testing::wrss(cols, y, w) - testing::wrss(with, y, w);
    }
};

// Four observations per category around the given means.
Search around(const std::vector<float>& means) {
    std::vector<std::vector<float>> cats;
    const float jitter[4] = {-0.3f, 0.1f, 0.25f, -0.05f};
    for (std::size_t k = 0; k < means.size(); ++k) {
        std::vector<float> v;
        for (int h = 0; h < 4; ++h) v.push_back(means[k] + jitter[(h + k) % 4]);
        cats.push_back(v);
    }
    return Search::of(cats);
}

TEST(CspSingle, OneCategoryIsMarkedUnsearchable) {
    Search t = Search::of({{1, 2, 3, 4, 5, 6, 7}});
    EXPECT_EQ(t.run(1, 2), 0);
    EXPECT_EQ(t.crit(), kBig);
    EXPECT_EQ(t.tb[5 * (t.m - 1) + 2], -7.0f) << "tb(3, m) untouched";
    for (float c : t.ctab) EXPECT_EQ(c, 7.0f) << "ctab untouched";
}

TEST(CspSweeps, SubsetsScoredPerCategoryCount) {
    struct Case {
        std::vector<float> means;
        int count;    // subsets scored: nc, then nc - 1, ... down to 3 (one for nc = 2)
        int maxsize;  // largest subset the greedy growth reaches
    };
    const Case cases[] = {
        {{0, 3}, 1, 1},
        {{0, 3, 1}, 3, 1},
        {{0, 3, 1, 5}, 7, 2},
        {{0, 3, 1, 5, 2}, 12, 3},
    };
    for (const Case& c : cases) {
        const int nc = static_cast<int>(c.means.size());
        Search t = around(c.means);
        ASSERT_EQ(t.run(nc, 2), c.count) << nc;
        const std::vector<int> set = t.subset(nc);
        ASSERT_GE(set.size(), 1u) << nc;
        EXPECT_LE(static_cast<int>(set.size()), c.maxsize) << nc;
        if (nc == 2) {
            EXPECT_EQ(set, std::vector<int>{1});
        }
        // The criterion is the negative gain of the chosen column, and no single category
        // (all scored in the first sweep) does better.
        EXPECT_NEAR(-t.crit(), t.gain(set), 1e-5 * t.gain(set)) << nc;
        for (int k = 1; k <= nc; ++k) EXPECT_LE(t.gain({k}), -t.crit() * (1 + 1e-6)) << nc;
        for (int c2 = 1; c2 <= nc; ++c2) {
            const float v = t.ctab[t.s + c2 - 1];
            EXPECT_TRUE(v == 0.0f || v == 1.0f);
        }
        EXPECT_EQ(t.tb[5 * (t.m - 1) + 2], static_cast<float>(t.s));
    }
}

TEST(CspSweeps, BestFirstSweepSetKeptWhenPairsAreWorse) {
    // Only category 3 differs: every pair that contains it explains less.
    Search t = around({0, 0, 6, 0});
    EXPECT_EQ(t.run(4, 2), 7) << "the second sweep ran";
    EXPECT_EQ(t.subset(4), std::vector<int>{3});
    EXPECT_NEAR(-t.crit(), t.gain({3}), 1e-5 * t.gain({3}));
}

TEST(CspSweeps, PairWinsWhenTwoCategoriesShareALevel) {
    Search t = around({0, 5, 0, 5.5f});
    EXPECT_EQ(t.run(4, 2), 7);
    EXPECT_EQ(t.subset(4), (std::vector<int>{2, 4}));
    EXPECT_GT(t.gain({2, 4}), t.gain({4}));
}

TEST(CspSpans, BothSidesMustExceedTheEndSpan) {
    // Category sizes 2, 5, 5 and 9, 2, 1 (np = 12).
    struct Case {
        std::vector<int> sizes;
        int me;
        int count;
    };
    const Case cases[] = {
        {{2, 5, 5}, 1, 3},   // all singletons pass
        {{2, 5, 5}, 2, 2},   // category 1 too small
        {{2, 5, 5}, 5, 0},   // 5 on one side is not more than 5
        {{9, 2, 1}, 2, 1},   // 9 leaves 3 on the other side; 2 and 1 too small
        {{9, 2, 1}, 3, 0},   // 9 leaves only 3
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> cats;
        float v = 0;
        for (int size : c.sizes) {
            std::vector<float> ys;
            for (int h = 0; h < size; ++h) ys.push_back(v + 0.1f * h);
            cats.push_back(ys);
            v += 2;
        }
        Search t = Search::of(cats);
        EXPECT_EQ(t.run(3, c.me), c.count) << c.me;
        if (c.count == 0) {
            EXPECT_EQ(t.crit(), kBig);
            EXPECT_TRUE(t.subset(3).empty()) << "vector cleared";
            EXPECT_EQ(t.ctab[t.s], 0.0f);
        }
    }
}

TEST(CspTies, EqualGainsKeepTheEarlierCategory) {
    // Categories 1 and 2 sit symmetrically around the mean: identical gains.
    for (bool swapped : {false, true}) {
        const float hi = swapped ? -1.0f : 1.0f;
        Search t = Search::of({{hi, hi, hi}, {-hi, -hi, -hi}, {0, 0, 0, 0, 0}});
        EXPECT_EQ(t.run(3, 2), 3);
        EXPECT_EQ(t.subset(3), std::vector<int>{1});
    }
}

TEST(CspGain, CriterionMatchesLeastSquaresOverAnExistingBasis) {
    // An ordinal x enters linearly, then the hinge (x - 0.4)+ that parents the candidate;
    // one row has weight 0 and rows below the knot have parent value 0.
    const int n = 18;
    Search t;
    t.n = n;
    t.nk = 5;
    testing::Lcg g(11);
    std::vector<double> xo(n), hinge(n);
    for (int i = 0; i < n; ++i) {
        xo[i] = g.next();
        hinge[i] = std::max(0.0, xo[i] - 0.4);
        const int code = 1 + i % 4;
        t.x.push_back(static_cast<float>(code));
        t.y.push_back(static_cast<float>(2 * xo[i] + (code == 2 ? 1.5 : 0) + 0.3 * g.next()));
        t.w.push_back(i == 5 ? 0.0f : 1.0f + 0.25f * (i % 3));
        t.b.push_back(static_cast<float>(hinge[i]));
    }
    for (int i = 0; i < n; ++i) hinge[i] = t.b[i];  // the parent as stored
    t.stats();
    t.enter(xo);
    t.enter(hinge);
    const std::vector<double> q0 = t.q, d0 = t.d;
    const int count = t.run(4, 1);
    ASSERT_GT(count, 0);
    const std::vector<int> set = t.subset(4);
    ASSERT_FALSE(set.empty());
    EXPECT_NEAR(-t.crit(), t.gain(set), 1e-5 * t.gain(set));
    for (int k = 1; k <= 4; ++k) EXPECT_LE(t.gain({k}), -t.crit() * (1 + 1e-6)) << k;
    EXPECT_EQ(t.q, q0);
    EXPECT_EQ(t.d, d0);
    for (int i = 0; i < t.s; ++i) EXPECT_EQ(t.ctab[i], 7.0f) << "before the vector";
    for (std::size_t i = t.s + 4; i < t.ctab.size(); ++i) EXPECT_EQ(t.ctab[i], 7.0f);
}

}  // namespace
}  // namespace zarn36

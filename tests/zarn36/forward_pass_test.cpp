// The forward pass: knot spans, every chosen term against a brute-force search, the
// roles of lx and mi, duplicates, the stopping rule and the sample-reuse record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "fit_data.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "settings.h"
#include "status.h"
#include "sync.h"

namespace zarn36 {
namespace {

using testing::Data;

TEST(Mnspan, SpansFromTheSignificanceLevel) {
    struct Case {
        int ms, nv, np, mn, me, mel;
    };
    const Case cases[] = {
        {0, 1, 100, 4, 7, 8},   // remainder spread upwards
        {0, 10, 1000, 7, 10, 9},  // remainder spread downwards
        {3, 1, 100, 3, 5, 4},   // a given span scales the end span
        {1, 2, 60, 1, 2, 2},    // every value a knot: ends of two observations
    };
    for (const Case& c : cases) {
        int mn = 0, me = 0, mel = 0;
        mnspan(c.ms, 0.05f, c.nv, c.np, mn, me, mel);
        EXPECT_EQ(mn, c.mn) << c.ms << " " << c.nv << " " << c.np;
        EXPECT_EQ(me, c.me) << c.ms << " " << c.nv << " " << c.np;
        EXPECT_EQ(mel, c.mel) << c.ms << " " << c.nv << " " << c.np;
    }
}

// Spans near the 32-bit limit (2 me and (q + 1) mn beyond it): no span leaves room for a
// knot, as for any span above the observations, and nothing wraps (UBSan checks this).
TEST(Mnspan, HugeSpansLeaveNoRoomForAKnot) {
    for (int ms : {400000000, 550000000, 1000000000, 1500000000, 2147483647}) {
        for (int np : {10, 1000, 1 << 30, 2147483647}) {
            for (int nv : {1, 7}) {
                int mn = 0, me = 0, mel = 0;
                mnspan(ms, 0.05f, nv, np, mn, me, mel);
                EXPECT_EQ(mn, ms);
                if (np <= ms) {
                    EXPECT_GE(std::max(me, mel), np) << ms << " " << np << " " << nv;
                }
            }
        }
    }
}

// A direct call of the passes on data used as they are (no scaling needed).
struct Pass {
    Data d;
    int nk, mi;
    std::vector<int> order;
    std::vector<float> tb, ctab, bx;
    std::vector<double> q, proj;
    float lin0 = 0;
    PassSummary sum;
    PassCounters counted;
    int status = -1;

    Pass(Data data, int nk_, int mi_) : d(std::move(data)), nk(nk_), mi(mi_) {
        order.resize(d.x.size());
        for (int j = 0; j < d.p; ++j) {
            int* a = order.data() + static_cast<std::size_t>(j) * d.n;
            std::iota(a, a + d.n, 1);
            psort(d.x.data() + static_cast<std::size_t>(j) * d.n, a, 1, d.n);
        }
        tb.assign(5 * nk, 0.0f);
        ctab.assign(2 * d.p + 1, 0.0f);
        bx.assign(std::max<std::size_t>(static_cast<std::size_t>(d.n) * (nk + 1), (nk + 1) * (nk + 1) + 4), 0.0f);
        q.assign(std::max(d.n * nk, (nk + 1) * (nk + 1)), 0.0);
        proj.assign(4 * nk + 1, 0.0);
    }
    void run(State& st, int ms, numlib::Pool* pool = nullptr, bool sorted = true) {
        const PassInput in{d.n, d.p, nk, mi, d.x.data(), d.y.data(), d.w.data(), d.lx.data(),
                           order.data(), ms, 3.0f, 0.0f};
        const PassWork wk{bx.data(), q.data(), proj.data(), pool, sorted};
        counted = PassCounters{};
        status = zarngo(st, in, lin0, tb.data(), ctab.data(), wk, &sum, &counted);
    }
    float t(int f, int m) const { return tb[5 * (m - 1) + f - 1]; }
    Mat1<const float> view() const { return Mat1<const float>(tb.data(), 5); }
};

// Residual sum of squares of the weighted least-squares fit on a constant and cols, by
// modified Gram-Schmidt that drops columns lying in the span of the earlier ones.
double robust_rss(std::vector<std::vector<double>> cols, const std::vector<float>& y,
                  const std::vector<float>& w) {
    const std::size_t n = y.size();
    cols.insert(cols.begin(), std::vector<double>(n, 1.0));
    std::vector<std::vector<double>> basis;
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = std::sqrt(double(w[i])) * y[i];
    for (auto& c : cols) {
        for (std::size_t i = 0; i < n; ++i) c[i] *= std::sqrt(double(w[i]));
        const double norm0 = std::sqrt(std::inner_product(c.begin(), c.end(), c.begin(), 0.0));
        for (const auto& b : basis) {
            const double p = std::inner_product(c.begin(), c.end(), b.begin(), 0.0);
            for (std::size_t i = 0; i < n; ++i) c[i] -= p * b[i];
        }
        const double norm = std::sqrt(std::inner_product(c.begin(), c.end(), c.begin(), 0.0));
        if (norm <= 1e-7 * norm0 || norm == 0.0) continue;
        for (auto& v : c) v /= norm;
        const double p = std::inner_product(r.begin(), r.end(), c.begin(), 0.0);
        for (std::size_t i = 0; i < n; ++i) r[i] -= p * c[i];
        basis.push_back(c);
    }
    return std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
}

TEST(ForwardSearch, EveryChosenTermIsTheBestOfABruteForceSearch) {
    // Additive model (mi = 1: every parent is the constant), every distinct value a
    // candidate knot (ms = 1), every parent and variable examined (speed 1).
    Data d = testing::uniform(40, 3, 31);
    testing::Lcg g(4);
    for (int i = 1; i <= d.n; ++i) {
        d.y[i - 1] = 3.0f * std::fabs(d.at(i, 1) - 0.4f) + std::sin(6.0f * d.at(i, 2)) +
                     0.2f * d.at(i, 3) + 0.05f * g.next();
        d.w[i - 1] = 0.5f + g.next();
    }
    const int nk = 7;
    Pass pass(d, nk, 1);
    State st;
    speed(st, 1);
    pass.run(st, 1);
    ASSERT_EQ(pass.status, kOk);
    ASSERT_EQ(pass.sum.kf, nk) << "the pass reaches nk: the queue never refused an entry";
    const int n = d.n;
    double wsum = 0, w2 = 0;
    for (float w : d.w) {
        wsum += w;
        w2 += double(w) * w;
    }
    const double fln = static_cast<float>(1.0 + 4.0 / (wsum * wsum / w2));
    auto column = [&](int v, int sign, float t) {
        std::vector<double> c(n);
        for (int i = 1; i <= n; ++i) {
            const double x = d.at(i, v);
            c[i - 1] = std::max(0.0, sign > 0 ? x - t : t - x);
        }
        return c;
    };
    std::vector<std::vector<double>> basis;
    std::vector<std::array<float, 2>> terms;  // signed variable and knot of entered terms
    auto duplicate = [&](float sv, float t) {
        for (const auto& e : terms) {
            if (e[0] == sv && std::fabs(e[1] - t) < 1e-5f) return true;
        }
        return false;
    };
    int k = 1;
    while (k <= pass.sum.kf) {
        const int kl = k - 1;
        int mn = 0, me = 0, mel = 0;
        mnspan(1, 0.05f, d.p, n, mn, me, mel);
        // Brute force over every variable, the linear term and every admissible knot.
        double best = 1e300;
        for (int v = 1; v <= d.p; ++v) {
            std::vector<float> xs(n);
            for (int i = 1; i <= n; ++i) xs[i - 1] = d.at(i, v);
            std::sort(xs.begin(), xs.end());
            const float xmin = xs[0];
            auto with = basis;
            with.push_back(column(v, 1, xmin));
            const double lin = robust_rss(with, d.y, d.w) / wsum;
            double crit = duplicate(float(v), xmin) ? 1e300 : lin;
            if (kl + 1 < nk && n > me + mel) {
                for (int i = 2; i <= n; ++i) {
                    const int above = n - i + 1;
                    const int below = i - 1;
                    if (!(xs[i - 1] > xs[i - 2]) || above - 1 < me || below < mel) continue;
                    const float t = xs[i - 1];
                    auto pair = with;
                    pair.push_back(column(v, 1, t));
                    const double rp = robust_rss(pair, d.y, d.w) / wsum;
                    if (rp * fln < lin && !duplicate(float(v), t)) crit = std::min(crit, rp);
                }
            }
            best = std::min(best, crit);
        }
        // The chosen term: a pair when the next column mirrors it.
        const int v = static_cast<int>(pass.t(2, k) + 0.1f);
        const float t = pass.t(3, k);
        EXPECT_EQ(pass.t(4, k), 0.0f);
        const bool pair = k < pass.sum.kf && pass.t(2, k + 1) == -pass.t(2, k) && pass.t(3, k + 1) == t;
        auto chosen = basis;
        chosen.push_back(column(v, 1, t));
        terms.push_back({float(v), t});
        if (pair) {
            chosen.push_back(column(v, -1, t));
            terms.push_back({-float(v), t});
        }
        const double got = robust_rss(chosen, d.y, d.w) / wsum;
        EXPECT_LE(got, best * (1.0 + 1e-5)) << "term " << k;
        EXPECT_GE(got, best * (1.0 - 1e-5)) << "term " << k << ": the search missed nothing";
        basis = chosen;
        k += pair ? 2 : 1;
    }
}

bool has_duplicate(const Pass& p) {
    for (int a = 1; a <= p.sum.kf; ++a) {
        for (int b = 1; b < a; ++b) {
            if (p.t(2, a) == p.t(2, b) && std::fabs(p.t(3, a) - p.t(3, b)) < 1e-5f &&
                p.t(4, a) == p.t(4, b)) {
                return true;
            }
        }
    }
    return false;
}

Data synthetic(int n, std::uint32_t seed) {
    Data d = testing::uniform(n, 5, seed);
    testing::Lcg g(seed + 1);
    for (int i = 1; i <= n; ++i) {
        d.y[i - 1] = 10.0f * std::sin(3.14159265f * d.at(i, 1) * d.at(i, 2)) +
                     20.0f * (d.at(i, 3) - 0.5f) * (d.at(i, 3) - 0.5f) + 10.0f * d.at(i, 4) +
                     5.0f * d.at(i, 5) + g.next();
    }
    return d;
}

TEST(ForwardRoles, LinearOnlyAdditiveOnlyAndAdditiveModels) {
    struct Case {
        const char* what;
        std::vector<int> lx;
        int mi;
    };
    const Case cases[] = {
        {"x4 linear only", {1, 1, 1, 3, 1}, 3},
        {"x3 additive only", {1, 1, 2, 1, 1}, 3},
        {"additive model", {1, 1, 1, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        Data d = synthetic(300, 3);
        d.lx = c.lx;
        Pass pass(d, 21, c.mi);
        State st;
        speed(st, 1);
        pass.run(st, 0);
        ASSERT_EQ(pass.status, kOk) << c.what;
        EXPECT_FALSE(has_duplicate(pass)) << c.what;
        bool seen = false;
        for (int m = 1; m <= pass.sum.kf; ++m) {
            const int v = static_cast<int>(std::fabs(pass.t(2, m)) + 0.1f);
            const int parent = static_cast<int>(pass.t(4, m) + 0.1f);
            if (c.mi == 1) {
                EXPECT_EQ(parent, 0) << c.what;
            }
            const int role = c.lx[v - 1];
            if (role == 3) {
                seen = true;
                EXPECT_GT(pass.t(2, m), 0.0f) << c.what << ": no mirror term";
                float xmin = 1e30f;
                for (int i = 1; i <= d.n; ++i) xmin = std::min(xmin, d.at(i, v));
                EXPECT_EQ(pass.t(3, m), xmin) << c.what;
            }
            if (role == 2 || role == 3) {
                seen = true;
                EXPECT_EQ(parent, 0) << c.what;
            }
            if (parent > 0) {
                int support = 0;
                for (int i = 1; i <= d.n; ++i) {
                    if (d.w[i - 1] > 0 && testing::basis(pass.view(), parent, d.x.data(), d.n, i) > 0) ++support;
                }
                EXPECT_GT(support, 5) << c.what << ": parent " << parent << " split";
                int first = parent;
                while (pass.t(4, first) > 0.5f) first = static_cast<int>(pass.t(4, first) + 0.1f);
                const int u = static_cast<int>(std::fabs(pass.t(2, first)) + 0.1f);
                EXPECT_EQ(std::abs(c.lx[u - 1]) >= 2, false) << c.what << ": built on term " << parent;
            }
        }
        if (c.mi > 1) {
            EXPECT_TRUE(seen) << c.what << ": the restricted variable entered";
        }
    }
}

TEST(ForwardSearchThreads, CandidatesScoredOnWorkersGiveTheSameModel) {
    Data d = synthetic(400, 8);
    for (int i = 0; i < d.n; i += 7) d.w[i] = 0.0f;
    Pass pooled(d, 15, 2), serial(d, 15, 2);
    State a, b;
    a.workers.min_work = 0.0;
    numlib::Pool pool(3);
    pooled.run(a, 0, &pool);
    serial.run(b, 0);
    EXPECT_EQ(pooled.tb, serial.tb);
    EXPECT_EQ(pooled.lin0, serial.lin0);
}

// The knot search reads x, w and y from a sorted copy (x and y alone when every weight is
// the same) when it can have the memory, else through the order table: both give the same
// bits, on every kind of variable and weight.
TEST(ForwardSortedView, SameModelAsThroughTheOrderTable) {
    struct Case {
        const char* what;
        std::vector<int> lx;
        int nk, mi, level, threads;
        bool ties, zero_weights, negative_weights;
    };
    const Case cases[] = {
        {"ties and zero weights", {1, 1, 1, 1, 1}, 21, 2, 1, 1, true, true, false},
        {"linear-only, additive-only and excluded", {3, 1, 2, 0, 1}, 21, 3, 4, 1, false, true, false},
        {"negative weights", {1, 1, 1, 1, 1}, 15, 2, 4, 1, false, false, true},
        {"on workers", {1, 1, 1, 1, 1}, 21, 2, 1, 3, true, true, false},
        {"two terms", {1, 1, 1, 1, 1}, 2, 1, 1, 1, false, false, false},
        {"equal weights", {1, 1, 1, 1, 1}, 21, 2, 1, 3, true, false, false},
    };
    for (const Case& c : cases) {
        Data d = synthetic(500, 77);
        d.lx = c.lx;
        for (int i = 1; i <= d.n; ++i) {
            if (c.ties) d.at(i, 2) = std::floor(8.0f * d.at(i, 2)) / 8.0f;
            if (c.zero_weights && i % 7 == 0) d.w[i - 1] = 0.0f;
            if (c.negative_weights && i % 11 == 0) d.w[i - 1] = -0.5f;
            if (c.negative_weights && i % 3 == 0) d.w[i - 1] = 2.5f;
            if (!c.zero_weights && !c.negative_weights) d.w[i - 1] = 0.75f;
        }
        Pass view(d, c.nk, c.mi), rows(d, c.nk, c.mi);
        State a, b;
        for (State* st : {&a, &b}) {
            speed(*st, c.level);
            st->workers.min_work = 0.0;
        }
        numlib::Pool pool(c.threads);
        view.run(a, 0, c.threads > 1 ? &pool : nullptr, true);
        rows.run(b, 0, c.threads > 1 ? &pool : nullptr, false);
        ASSERT_EQ(view.status, kOk) << c.what;
        EXPECT_TRUE(view.counted.sorted) << c.what;
        EXPECT_FALSE(rows.counted.sorted) << c.what;
        EXPECT_GT(view.sum.kf, 0) << c.what;
        EXPECT_EQ(view.tb, rows.tb) << c.what;
        EXPECT_EQ(view.lin0, rows.lin0) << c.what;
        EXPECT_EQ(view.counted.knot_obs, rows.counted.knot_obs) << c.what;
    }
}

TEST(ForwardStop, PassEndsWhenEveryCandidateIsAnExistingTerm) {
    // One predictor with four levels: after the few distinct hinges every candidate
    // repeats a term, and the pass ends rather than enter one again.
    Data d = testing::uniform(200, 1, 2);
    for (int i = 1; i <= d.n; ++i) {
        d.at(i, 1) = float(i % 4);
        d.y[i - 1] = float((i % 4) * (i % 4)) + 0.1f * d.y[i - 1];
    }
    Pass pass(d, 21, 2);
    State st;
    speed(st, 1);
    pass.run(st, 1);
    ASSERT_EQ(pass.status, kOk);
    EXPECT_GT(pass.sum.kf, 0);
    EXPECT_LT(pass.sum.kf, 21);
    // Neither nk nor the parameter limit ended the pass.
    const double c = pass.sum.charge;
    EXPECT_LT(pass.sum.kf + pass.sum.it * c + 1.0, pass.sum.neff - c - 2.0);
    EXPECT_FALSE(has_duplicate(pass));
}

TEST(ForwardStop, FewObservationsAddNothing) {
    // N_eff = 5: the limit 5 - c - 2 lies below the constant's single parameter.
    Data d = testing::uniform(5, 2, 9);
    for (int i = 0; i < 5; ++i) d.y[i] = float(i * i);
    Pass pass(d, 5, 2);
    State st;
    pass.run(st, 0);
    EXPECT_EQ(pass.status, kOk);
    EXPECT_EQ(pass.sum.kf, 0);
    EXPECT_EQ(pass.sum.it, 0);
    EXPECT_FLOAT_EQ(pass.lin0, 6.0f);
}

TEST(ForwardStop, EffectiveParametersStayBelowTheLimit) {
    Data d = synthetic(60, 12);
    Pass pass(d, 41, 2);
    State st;
    speed(st, 1);
    pass.run(st, 0);
    ASSERT_EQ(pass.status, kOk);
    ASSERT_LT(pass.sum.kf, 41);
    ASSERT_GT(pass.sum.kf, 0);
    // C = r + it c + 1 with r <= kf reached N_eff - c - 2, one iteration earlier it had not.
    const double c = pass.sum.charge, limit = pass.sum.neff - c - 2.0;
    EXPECT_GE(pass.sum.kf + pass.sum.it * c + 1.0, limit);
    EXPECT_LT((pass.sum.it - 1) * c + 1.0, limit);
}

TEST(BackwardRecord, SampleReuseRecordOfTheSequence) {
    Data d = synthetic(200, 5);
    const int nk = 11;
    Pass pass(d, nk, 2);
    State st;
    xvzarngo(st, 1);
    pass.run(st, 0);
    ASSERT_EQ(pass.status, kOk);
    const std::vector<float>& r = pass.bx;
    auto R = [&](int pos) { return r[pos - 1]; };
    EXPECT_FLOAT_EQ(R(2), float(pass.sum.neff));
    EXPECT_FLOAT_EQ(R(3), float(pass.sum.var));
    EXPECT_FLOAT_EQ(R(4), float(pass.sum.ybar));
    EXPECT_EQ(R((nk + 1) * (nk + 1) + 4), float(pass.sum.kf));
    // Training error never falls as terms are removed; sizes beyond the fit repeat it.
    for (int k = 2; k <= nk; ++k) EXPECT_LE(R(4 + k), R(4 + k - 1) * (1 + 1e-6f)) << k;
    EXPECT_LT(R(5), R(3));
}

TEST(BackwardRecord, NoTermLeavesTheHeaderIntact) {
    // Constant y: every coefficient of the full fit is 0 and the per-term charge is 0.
    Data d = testing::uniform(50, 2, 6);
    std::fill(d.y.begin(), d.y.end(), 2.0f);
    const int nk = 5;
    Pass pass(d, nk, 1);
    State st;
    xvzarngo(st, 1);
    pass.run(st, 0);
    ASSERT_EQ(pass.status, kOk);
    ASSERT_GT(pass.sum.kf, 0);
    const std::vector<float>& r = pass.bx;
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[3], 2.0f) << "R(4) keeps the mean of y";
    for (int m = 1; m <= nk; ++m) EXPECT_EQ(pass.t(5, m), 0.0f);
    EXPECT_EQ(pass.lin0, 2.0f);
}

}  // namespace
}  // namespace zarn36

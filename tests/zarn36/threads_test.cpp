// Fits on several workers: every model record is the same, bit for bit, whatever the
// worker count, on categorical, logistic, sample-reuse and cubic fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "entry.h"
#include "state.h"
#include "status.h"

namespace zarn36 {
namespace {

// Two ordinal predictors, one with ties, and two categorical ones (3 and 7 labels);
// every ninth weight is 0.
struct Table {
    int n = 0, p = 5;
    std::vector<double> x, y, w, lx{1, 1, 2, -1, -1};
};

Table table(int n, bool binary) {
    Table t;
    t.n = n;
    t.x.resize(static_cast<std::size_t>(n) * t.p);
    t.y.resize(n);
    t.w.resize(n);
    std::uint32_t s = 2718;
    auto u = [&] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    };
    const double labels[] = {4, 1, 9};
    for (int i = 0; i < n; ++i) {
        const double a = u(), b = u(), c = std::floor(20 * u()) / 20;
        const double d = labels[static_cast<int>(3 * u())], e = 1 + static_cast<int>(7 * u());
        const double row[] = {a, b, c, d, e};
        for (int j = 0; j < t.p; ++j) t.x[static_cast<std::size_t>(j) * n + i] = row[j];
        const double f = 3 * std::max(0.0, a - 0.3) + 2 * a * b + (d == 9 ? 1.0 : 0.0) +
                         (static_cast<int>(e) % 3 == 0 ? c : 0.0) + 0.2 * (u() - 0.5);
        t.y[i] = binary ? (f > 1.6 ? 1 : 0) : f;
        t.w[i] = i % 9 == 0 ? 0 : 1 + (i % 4);
    }
    return t;
}

struct Settings {
    const char* what;
    bool binary;
    double nk, mi, speed, il, nxv, fv;
};

struct Record {
    int status = -1;
    std::vector<double> rmodel, imodel;
};

Record fit(const Table& t, const Settings& c, int threads) {
    State st;
    st.workers.threads = threads;
    st.workers.min_work = 0.0;  // every step that can run on workers does
    const int nk = static_cast<int>(c.nk), mi = static_cast<int>(c.mi);
    Record r;
    r.rmodel.assign(static_cast<std::size_t>(3 + 5 * nk + nk * (5 * mi + 1) + 2 * t.p + 40 +
                                             nk * 8),
                    -1.0);
    r.imodel.assign(static_cast<std::size_t>(21 + nk * (8 + 3 * mi)), -1.0);
    const double n = t.n, p = t.p, lr = static_cast<double>(r.rmodel.size()),
                 li = static_cast<double>(r.imodel.size()), zero = 0, df = 3, seed = 4711, ic = 0,
                 ms = 0;
    r.status = fit_entry(st, &n, &p, t.x.data(), t.y.data(), t.w.data(), &c.nk, &c.mi,
                         t.lx.data(), r.rmodel.data(), r.imodel.data(), &lr, &li, &zero, &zero,
                         &zero, &c.speed, &c.il, &df, &c.nxv, &seed, &c.fv, &ic, &ms);
    return r;
}

TEST(FitThreads, EveryWorkerCountGivesTheSameRecord) {
    const Table plain = table(700, false), binary = table(700, true);
    const Settings cases[] = {
        {"categorical, every parent and variable", false, 15, 2, 1, 0, 0, 0},
        {"categorical, three factors, queue with remembered variables", false, 15, 3, 4, 0, 0, 0.1},
        {"additive", false, 11, 1, 1, 0, 0, 0},
        {"logistic refit of both forms", true, 11, 2, 1, 1, 0, 0},
        {"logistic refit, second kind", true, 11, 2, 4, 2, 0, 0},
        {"cross-validation", false, 11, 2, 1, 0, 5, 0},
        {"test set", false, 11, 2, 4, 0, -3, 0},
    };
    for (const Settings& c : cases) {
        const Table& t = c.binary ? binary : plain;
        const Record one = fit(t, c, 1);
        ASSERT_EQ(one.status, kOk) << c.what;
        for (int threads : {2, 3, 8}) {
            const Record many = fit(t, c, threads);
            EXPECT_EQ(many.status, one.status) << c.what << ", " << threads << " workers";
            // Compared as bits: a NaN or a signed zero must match too.
            ASSERT_EQ(many.rmodel.size(), one.rmodel.size());
            for (std::size_t k = 0; k < one.rmodel.size(); ++k) {
                ASSERT_EQ(std::memcmp(&many.rmodel[k], &one.rmodel[k], sizeof(double)), 0)
                    << c.what << ", " << threads << " workers, rmodel " << k + 1;
            }
            EXPECT_EQ(many.imodel, one.imodel) << c.what << ", " << threads << " workers";
        }
    }
}

}  // namespace
}  // namespace zarn36

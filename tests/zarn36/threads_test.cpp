// Fits on several workers: every model record is the same, bit for bit, whatever the
// worker count, on categorical, logistic, sample-reuse and cubic fits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "driver/driver.h"
#include "driver/fit.h"
#include "driver/scaling.h"
#include "entry.h"
#include "fit_data.h"
#include "forward/pass.h"
#include "forward/psort.h"
#include "reuse/cvzarn.h"
#include "settings.h"
#include "state.h"
#include "status.h"
#include "sync.h"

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
    testing::Lcg g(2718);
    auto u = [&] { return static_cast<double>(g.next()); };
    const double labels[] = {4, 1, 9};
    for (int i = 0; i < n; ++i) {
        const double a = u(), b = u(), c = std::floor(20 * u()) / 20;
        const double d = labels[static_cast<int>(3 * u())], e = 1 + static_cast<int>(7 * u());
        const double row[] = {a, b, c, d, e};
        t.x.insert(t.x.end(), row, row + t.p);  // row-major here, transposed below
        const double f = 3 * std::max(0.0, a - 0.3) + 2 * a * b + (d == 9 ? 1.0 : 0.0) +
                         (static_cast<int>(e) % 3 == 0 ? c : 0.0) + 0.2 * (u() - 0.5);
        t.y.push_back(binary ? (f > 1.6 ? 1 : 0) : f);
        t.w.push_back(i % 9 == 0 ? 0 : 1 + (i % 4));
    }
    std::vector<double> cols(t.x.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < t.p; ++j) cols[static_cast<std::size_t>(j) * n + i] = t.x[static_cast<std::size_t>(i) * t.p + j];
    }
    t.x = std::move(cols);
    return t;
}

struct Settings {
    const char* what;
    bool binary;
    double nk, mi, speed, il, nxv, fv;
    int n = 700;
};

struct Record {
    int status = -1;
    std::vector<double> rmodel, imodel;
};

Record fit(const Table& t, const Settings& c, int threads, bool trial_no_memory = false) {
    State st;
    st.workers.threads = threads;
    st.workers.trial_no_memory = trial_no_memory;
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
    const Settings cases[] = {
        {"categorical, every parent and variable", false, 15, 2, 1, 0, 0, 0},
        {"categorical, three factors, queue with remembered variables", false, 15, 3, 4, 0, 0, 0.1},
        {"additive", false, 11, 1, 1, 0, 0, 0},
        {"logistic refit of both forms", true, 11, 2, 1, 1, 0, 0},
        {"logistic refit, second kind", true, 11, 2, 4, 2, 0, 0},
        {"cross-validation", false, 11, 2, 1, 0, 5, 0},
        {"test set", false, 11, 2, 4, 0, -3, 0},
        {"more parts than observations", false, 7, 2, 1, 0, 60, 0, 45},
    };
    for (const Settings& c : cases) {
        const Table t = table(c.n, c.binary);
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

// A fit makes workers when its work reaches the threshold; with sample reuse each trial fit
// counts (parts past n are one trial together).
TEST(FitThreads, SampleReuseTrialsCountInTheWorkThatMakesWorkers) {
    struct Case { int n, nk, nxv, threads, workers; };
    for (const Case c : {Case{8000, 21, 0, 8, 1}, Case{8000, 21, 10, 8, 8}, Case{8000, 21, -3, 8, 8},
                         Case{4000, 21, -3, 8, 1}, Case{10000, 21, 0, 8, 8}, Case{8000, 21, 10, 1, 1},
                         Case{24, 21, 46, 8, 1}, Case{1000, 21, 2000000000, 8, 8}}) {
        State st;
        st.workers.threads = c.threads;
        xvalid(st, c.nxv);
        EXPECT_EQ(fit_workers(st, c.n, c.nk), c.workers) << c.n << " rows, nxv " << c.nxv;
    }
}

// The sample-reuse stage alone, on workers or not: the trial fits leave the model parts
// and the record as one trial at a time would, also where the last trial builds fewer
// terms than an earlier one.
struct Reuse {
    float lin0 = 0.0f;
    ReuseResult res;
    std::vector<float> tb, ctab, rec;
};

// Every step that can run on workers does, unless the settings say otherwise.
ThreadSettings all_steps() {
    ThreadSettings t;
    t.min_work = 0.0;
    return t;
}

Reuse reuse(const testing::Data& d, int nk, int nxv, numlib::Pool* pool,
            const ThreadSettings& workers = all_steps()) {
    State st;
    st.workers = workers;
    xvalid(st, nxv);
    stseed(st, 4711);
    const Partition part = partition(d.n, d.p, nk, 0, true);
    std::vector<float> x = d.x, rwork(part.rlen, 0.0f);
    std::vector<double> dwork(part.dlen, 0.0);
    std::vector<int> iwork(part.ilen, 0);
    Reuse r;
    r.tb.assign(5 * static_cast<std::size_t>(nk), 0.5f);
    r.ctab.assign(2 * static_cast<std::size_t>(d.p) + 1, 0.0f);
    for (int j = 0; j < d.p; ++j) {
        int* a = iwork.data() + static_cast<std::ptrdiff_t>(j) * d.n;
        for (int i = 0; i < d.n; ++i) a[i] = i + 1;
        psort(x.data() + static_cast<std::ptrdiff_t>(j) * d.n, a, 1, d.n);
    }
    atoscl(st, d.n, d.p, d.w.data(), x.data(), d.lx.data(), iwork.data(),
           rwork.data() + (part.centre - 1), rwork.data() + (part.scale - 1), r.ctab.data());
    const PassInput in{d.n, d.p, nk, 2, x.data(), d.y.data(), d.w.data(), d.lx.data(),
                       iwork.data(), 0, 3.0f, 0.0f};
    const PassWork wk{rwork.data(), dwork.data(), dwork.data() + (part.proj - 1), pool};
    float* folds = rwork.data() + (part.folds - 1);
    r.res = cvzarn(st, in, r.lin0, r.tb.data(), r.ctab.data(), wk, folds, folds + 2 * d.n);
    r.rec.assign(rwork.begin(), rwork.begin() + (nk + 1) * (nk + 1) + 5);
    return r;
}

TEST(ReuseThreads, TrialsOnWorkersLeaveTheStateOfOneAtATime) {
    testing::Data d = testing::uniform(50, 3, 99);
    testing::Lcg g(5);
    for (int i = 1; i <= d.n; ++i) {
        d.y[i - 1] = 4.0f * std::max(0.0f, d.at(i, 1) - 0.3f) * d.at(i, 2) + 0.3f * g.next();
        d.w[i - 1] = 0.5f + g.next();
    }
    // Weights only on the observations of the third part of nxv 3: the last trial has no
    // training weight and is skipped, so the areas end as the second trial left them
    // (and the held-out weight is 0: df is kept).
    testing::Data last = d;
    {
        State st;
        stseed(st, 4711);
        std::vector<float> folds(2 * static_cast<std::size_t>(d.n));
        shuffle(st, d.n, d.w.data(), folds.data());
        for (int i = 1; i <= d.n; ++i) last.w[fold_obs(folds.data(), d.n, i) - 1] = i % 3 == 0 ? 1.0f : 0.0f;
    }
    numlib::Pool pool(3);
    struct Case { const testing::Data* data; int nxv; };
    for (const Case c : {Case{&d, 2}, Case{&d, 4}, Case{&d, 7}, Case{&d, 60}, Case{&last, 3}}) {
        const Reuse one = reuse(*c.data, 21, c.nxv, nullptr), many = reuse(*c.data, 21, c.nxv, &pool);
        ASSERT_EQ(one.res.estimated, c.data == &d) << c.nxv;
        EXPECT_EQ(many.res.df, one.res.df) << c.nxv;
        EXPECT_EQ(many.res.trials, one.res.trials) << c.nxv;
        EXPECT_EQ(many.res.heldout, one.res.heldout) << c.nxv;
        EXPECT_EQ(many.lin0, one.lin0) << c.nxv;
        EXPECT_EQ(many.tb, one.tb) << c.nxv;
        EXPECT_EQ(many.ctab, one.ctab) << c.nxv;
        EXPECT_EQ(many.rec, one.rec) << c.nxv;
    }
}

// Workers that obtain fewer work areas than the trials ahead need: trials too small for
// the workers by themselves go ahead on as many workers as have areas, larger ones one at
// a time; either way the stage ends as without workers.
TEST(ReuseThreads, WorkersWithoutTheirAreasFitFewerTrialsAtOnce) {
    const testing::Data d = testing::uniform(60, 3, 7);
    const Reuse one = reuse(d, 15, 6, nullptr);
    numlib::Pool pool(4);
    ASSERT_EQ(pool.size(), 4);
    struct Case { double min_work; int areas, ahead; };
    // 60 rows, nk 15: 900 units a trial, 5400 for the six.
    for (const Case c : {Case{1000, 0, 0}, Case{1000, 1, 2}, Case{1000, 2, 3}, Case{1000, 3, 4},
                         Case{1000, 50, 4}, Case{0, 2, 0}, Case{0, 3, 4}, Case{6000, 50, 0}}) {
        ThreadSettings t;
        t.min_work = c.min_work;
        t.areas = c.areas;
        const Reuse many = reuse(d, 15, 6, &pool, t);
        SCOPED_TRACE(::testing::Message() << "min_work " << c.min_work << ", areas " << c.areas);
        EXPECT_EQ(many.res.ahead, c.ahead);
        EXPECT_EQ(many.res.df, one.res.df);
        EXPECT_EQ(many.lin0, one.lin0);
        EXPECT_EQ(many.tb, one.tb);
        EXPECT_EQ(many.ctab, one.ctab);
        EXPECT_EQ(many.rec, one.rec);
    }
}

// A trial on a worker that cannot obtain memory fails the stage; the fit call then fits
// again on the calling thread alone and returns the record of a fit without workers.
TEST(FitThreads, FitWhoseWorkersRunOutOfMemoryIsTheFitWithoutThem) {
    const testing::Data d = testing::uniform(60, 3, 7);
    numlib::Pool pool(3);
    ThreadSettings failing = all_steps();
    failing.trial_no_memory = true;
    EXPECT_THROW(reuse(d, 15, 6, &pool, failing), std::bad_alloc);

    const Settings c{"cross-validation", false, 11, 2, 1, 0, 5, 0};
    const Table t = table(c.n, false);
    const Record one = fit(t, c, 1);
    ASSERT_EQ(one.status, kOk);
    for (int threads : {2, 8}) {
        const Record many = fit(t, c, threads, true);
        EXPECT_EQ(many.status, kOk) << threads;
        EXPECT_EQ(many.rmodel, one.rmodel) << threads;
        EXPECT_EQ(many.imodel, one.imodel) << threads;
    }
}

}  // namespace
}  // namespace zarn36

// Calls of both exports from several threads at once give, call for call, the results of
// the same calls made one after another (CI also runs this under ThreadSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "zarn36.h"

namespace {

// One fit and one prediction of its own data: ordinal and categorical predictors, and by
// job number least squares or logistic, with or without sample reuse, several speeds.
struct Job {
    // The exports take every argument as a pointer to double, so sizes and switches are doubles
    // too. Each job owns all it passes, and threads share no test data.
    double n, p = 3, nk, mi, speed, il, df = 3, nxv, seed, fv = 0, ic, ms = 0;
    double lrmodel = 3000, limodel = 1000, zero = 0, form;
    std::vector<double> x, y, w, lx = {1, 1, -1};
    std::vector<double> rmodel, imodel, f;
    int fit_status = -1, predict_status = -1;

    // The settings cycle with different periods to mix the cases. Job 7 has n = 74, nk = 5, mi =
    // 2, speed 4, logistic, nxv = -3 and form 2. Logistic and speed both follow k % 4, so logistic
    // jobs all run at speed 4.
    explicit Job(int k)
        : n(60 + 7 * (k % 5)), nk(5 + k % 7), mi(1 + k % 3), speed(1 + k % 4), il(k % 4 == 3),
          nxv(k % 5 == 1 ? 4 : (k % 5 == 2 ? -3 : 0)), seed(1000 + k), ic(k % 3),
          form(1 + k % 2) {
        const int rows = static_cast<int>(n);
        std::uint32_t s = 99u + 7919u * static_cast<std::uint32_t>(k);
        // The top 24 bits of the state divided by 2^24 give a value in [0, 1); the start depends
        // on k alone, so equal job numbers give equal data.
        auto u = [&s] {
            s = s * 1664525u + 1013904223u;
            return (s >> 8) / 16777216.0;
        };
        x.resize(3 * rows), y.resize(rows), w.resize(rows);
        for (int i = 0; i < rows; ++i) {
            const double a = u(), b = u(), c = static_cast<int>(4 * u());
            x[i] = a, x[rows + i] = b, x[2 * rows + i] = c;
            const double t = 3 * std::max(0.0, a - 0.3) + (c == 2 ? 1 : 0) + b * (c > 0) + 0.1 * u();
            y[i] = il > 0 ? (t > 1.2 ? 1 : 0) : t;
            w[i] = 1 + (i % 4 == 0);
        }
    }

    void run() {
        // Refilling with -1 gives entries the calls leave alone the same bits in both runs, so
        // whole buffers can be compared.
        rmodel.assign(static_cast<std::size_t>(lrmodel), -1.0);
        imodel.assign(static_cast<std::size_t>(limodel), -1.0);
        fit_status = _dll_zarn36(&n, &p, x.data(), y.data(), w.data(), &nk, &mi, lx.data(),
                                 rmodel.data(), imodel.data(), &lrmodel, &limodel, &zero, &zero,
                                 &zero, &speed, &il, &df, &nxv, &seed, &fv, &ic, &ms);
        f.assign(static_cast<std::size_t>(n), -1.0);
        // Needs the record of the fit just made. The lengths go in the order limodel, lrmodel
        // here, the reverse of the fit call, and the compiler cannot catch a swap.
        predict_status = _dll_zarn36_predict(&n, &p, &limodel, &lrmodel, imodel.data(),
                                             rmodel.data(), &form, x.data(), f.data());
    }
};

// Stricter than ==: 0.0 and -0.0 differ, while identical NaNs match.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Concurrent, FourThreadsGiveTheSerialResults) {
    constexpr int kJobs = 48, kThreads = 4;
    std::vector<Job> serial, threaded;
    for (int k = 0; k < kJobs; ++k) serial.emplace_back(k), threaded.emplace_back(k);
    for (Job& j : serial) j.run();

    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&threaded, t] {
            // Thread t takes jobs t, t + 4, t + 8 and so on, so no two threads touch the same
            // element, and the vector no longer grows.
            for (int k = t; k < kJobs; k += kThreads) threaded[k].run();
        });
    }
    for (std::thread& th : pool) th.join();

    for (int k = 0; k < kJobs; ++k) {
        const Job& a = serial[k];
        const Job& b = threaded[k];
        // Without this, two runs failing alike would compare equal and pass.
        ASSERT_EQ(a.fit_status, 0) << k;
        ASSERT_EQ(a.predict_status, 0) << k;
        EXPECT_EQ(b.fit_status, a.fit_status) << k;
        EXPECT_EQ(b.predict_status, a.predict_status) << k;
        EXPECT_TRUE(same_bits(a.rmodel, b.rmodel)) << "rmodel of job " << k;
        EXPECT_TRUE(same_bits(a.imodel, b.imodel)) << "imodel of job " << k;
        EXPECT_TRUE(same_bits(a.f, b.f)) << "prediction of job " << k;
    }
}

}  // namespace

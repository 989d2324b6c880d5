#include "dllindex.h"
#include "indexing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> indxBetween(std::vector<double> bounds, std::vector<double> values) {
    double m = static_cast<double>(bounds.size());
    double n = static_cast<double>(values.size());
    std::vector<double> index(values.size(), -7.0);
    EXPECT_EQ(dll_IndxBetween(&m, &n, bounds.data(), values.data(), index.data()), 0);
    return index;
}

TEST(IndxBetween, PositionOfFirstBoundNotBelowValue) {
    const struct {
        std::vector<double> bounds, values, want;
    } cases[] = {
        // Intervals closed on the right; m + 1 above every bound.
        {{1, 2, 3}, {0.5, 1, 1.5, 3, 3.5}, {1, 1, 2, 3, 4}},
        {{1, 2, 3}, {-kInf, kInf, -0.0}, {1, 4, 1}},
        // A NaN value is never located.
        {{1, 2, 3}, {kNaN}, {4}},
        // Unsorted bounds are scanned from the first.
        {{5, 1, 3}, {2, 6, 0.5}, {1, 4, 1}},
        // A NaN bound is passed over.
        {{1, kNaN, 3}, {2, 0, 4}, {3, 1, 4}},
        // Ties: the first of equal bounds.
        {{1, 2, 2, 2, 5}, {2, 2.5}, {2, 5}},
        // No bounds: every value gets 1.
        {{}, {-1, 0, kNaN, 9}, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(indxBetween(c.bounds, c.values), c.want);
}

TEST(IndxBetween, CountsAreTruncatedAndNonPositiveValueCountWritesNothing) {
    std::vector<double> bounds = {1, 2, 3};
    std::vector<double> values = {2.5, 2.5, 2.5};
    std::vector<double> index(3, -7.0);
    const struct {
        double m, n;
        std::vector<double> want;
    } cases[] = {
        {2.9, 2.9, {3, 3, -7}},   // m = 2, n = 2
        {-4, 3, {1, 1, 1}},       // a negative bound count scans nothing
        {kNaN, 1, {1, -7, -7}},   // NaN count converts to INT32_MIN
        {3, 0, {-7, -7, -7}},
        {3, -2, {-7, -7, -7}},
        {3, kNaN, {-7, -7, -7}},
    };
    for (const auto& c : cases) {
        std::fill(index.begin(), index.end(), -7.0);
        double m = c.m, n = c.n;
        dll_IndxBetween(&m, &n, bounds.data(), values.data(), index.data());
        EXPECT_EQ(index, c.want) << "m=" << c.m << " n=" << c.n;
    }
}

// The interleaved search taken for ascending bounds must give the linear scan's answer for
// every value: on and next to bounds, between and outside them, +-0, +-inf and NaN; on
// lists with runs of equal bounds, infinite ends, mixed signed zeros, m = 1 and lists long
// enough for the prefetching steps; for value counts that are not a multiple of the lanes.
// Nothing past the n-th index is written.
TEST(IndxBetween, SearchOnAscendingBoundsAgreesWithLinearScan) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coarse(-6, 6);
    std::uniform_real_distribution<double> fine(-4.0, 4.0);
    const double kSentinel = -7.0;
    for (int trial = 0; trial < 600; ++trial) {
        int m = trial < 100 ? trial % 9 + 1 : 1 + static_cast<int>(rng() % 300);
        if (trial % 50 == 0) m = 1000 + static_cast<int>(rng() % 20000);
        std::vector<double> bounds(m);
        for (auto& b : bounds) b = trial % 2 ? coarse(rng) * 0.5 : fine(rng);  // coarse: runs
        if (trial % 7 == 0) bounds[0] = -kInf;
        if (trial % 11 == 0) bounds[m - 1] = kInf;
        if (trial % 5 == 0)
            for (int j = 0; j < m; j += 3) bounds[j] = trial % 10 ? 0.0 : -0.0;
        std::sort(bounds.begin(), bounds.end());
        ASSERT_TRUE(dllindex::ascending(m, bounds.data()));

        std::vector<double> values = {kNaN, -kInf, kInf, -0.0, 0.0, 1e300, -1e300};
        for (int j = 0; j < m; j += 1 + m / 200) {
            const double b = bounds[j];
            values.insert(values.end(), {b, std::nextafter(b, -kInf), std::nextafter(b, kInf)});
        }
        for (int k = 0; k < 20; ++k) values.push_back(trial % 2 ? coarse(rng) * 0.25 : fine(rng));
        std::shuffle(values.begin(), values.end(), rng);
        values.resize(values.size() - trial % 16);  // every remainder of the lanes

        const int n = static_cast<int>(values.size());
        std::vector<double> fast(n + 16, kSentinel), slow(n);
        dllindex::indxBetween(m, n, bounds.data(), values.data(), fast.data());
        dllindex::indxBetweenLinear(m, n, bounds.data(), values.data(), slow.data());
        ASSERT_EQ(std::vector<double>(fast.begin(), fast.begin() + n), slow) << "trial " << trial;
        ASSERT_EQ(std::vector<double>(fast.begin() + n, fast.end()),
                  std::vector<double>(16, kSentinel))
            << "trial " << trial;
    }
}

// Values in order, located from the position of the values before them: runs of equal
// bounds give the first of the run, -0 and +0 are one value, values past either end get
// 1 and m + 1, a NaN among ascending values still gets m + 1.
TEST(IndxBetween, OrderedValuesAmongRunsOfEqualBoundsAndSignedZeros) {
    const std::vector<double> bounds = {-kInf, -1, -0.0, 0, -0.0, 0, 2, 2, 2, 5, kInf};
    const struct {
        const char* what;
        std::vector<double> values, want;
    } cases[] = {
        {"ascending",
         {-kInf, -2, -1, -0.5, -0.0, 0, 0.5, 2, 2, 3, 5, 6, kInf},
         {1, 2, 2, 3, 3, 3, 7, 7, 7, 10, 10, 11, 11}},
        {"one value", std::vector<double>(40, 2.0), std::vector<double>(40, 7.0)},
        {"zeros of both signs", {-0.0, 0, -0.0, 0, 0, -0.0}, {3, 3, 3, 3, 3, 3}},
        {"past the last bound", std::vector<double>(20, kNaN), std::vector<double>(20, 12.0)},
        {"NaN among ascending", {-1, 0, kNaN, 2, 5, kNaN, kInf}, {2, 3, 12, 7, 10, 12, 11}},
        {"nearly ascending",
         {-1, 0, -0.5, 2, 1, 2, 5, 3, 6, kInf},
         {2, 3, 3, 7, 7, 7, 10, 10, 11, 11}},
        {"descending", {kInf, 5, 2, 0, -0.0, -1, -kInf}, {11, 10, 7, 3, 3, 2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(indxBetween(bounds, c.values), c.want) << c.what;
}

enum ValueOrder { kAscending, kNearly, kRuns, kSawtooth, kWithNaN, kJumps, kDescending, kShuffled };

// Puts values (all but NaN) into one of the orders above.
void arrange(std::vector<double>& values, int order, std::mt19937& rng) {
    const int n = static_cast<int>(values.size());
    const auto up = [](double a, double b) { return a < b; };
    const auto sortRange = [&](int from, int to) {
        std::sort(values.begin() + from, values.begin() + std::min(n, to), up);
    };
    if (order != kRuns && order != kShuffled) sortRange(0, n);
    switch (order) {
        case kNearly:  // one value in 4 swapped with one of its next 7
            for (int i = 0; i + 8 < n; i += 4) std::swap(values[i], values[i + 1 + rng() % 7]);
            break;
        case kRuns:  // runs of one value, of 1 to 40
            for (int i = 0; i < n; i += 1 + static_cast<int>(rng() % 40))
                std::fill(values.begin() + i, values.begin() + std::min(n, i + 40), values[i]);
            break;
        case kSawtooth:  // ascending runs of 100, each falling back
            std::shuffle(values.begin(), values.end(), rng);
            for (int i = 0; i < n; i += 100) sortRange(i, i + 100);
            break;
        case kWithNaN:
            for (int i = static_cast<int>(rng() % 20); i < n; i += 1 + static_cast<int>(rng() % 30))
                values[i] = kNaN;
            break;
        case kJumps:  // every 17th value to one end and back
            for (int i = 0; i < n; i += 17) values[i] = i % 2 ? kInf : -kInf;
            break;
        case kDescending: std::reverse(values.begin(), values.end()); break;
        default: break;
    }
}

// Value orders located from the previous set of values (ascending, nearly ascending, runs
// of one value, ascending runs that fall back, ascending with NaNs or with far jumps) and
// others (descending, shuffled), on bound lists with runs, signed zeros and infinite ends,
// short and long: every position is the one the bisection of every value gives (and the
// linear scan, on the shorter lists); nothing past the n-th index is written.
TEST(IndxBetween, SearchNearThePreviousValuesAgreesWithBisection) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    const double kSentinel = -7.0;
    for (int trial = 0; trial < 800; ++trial) {
        const int order = trial % (kShuffled + 1);
        int m = 2 + static_cast<int>(rng() % (trial % 3 ? 300 : 3000));
        if (trial % 40 == 0) m = 20000 + static_cast<int>(rng() % 30000);
        std::vector<double> bounds(m);
        for (auto& b : bounds) b = trial % 2 ? std::round(u(rng) * 2) * 0.5 : u(rng);  // odd: runs
        if (trial % 5 == 0)
            for (int j = 0; j < m; j += 3) bounds[j] = trial % 10 ? 0.0 : -0.0;
        std::sort(bounds.begin(), bounds.end());
        if (trial % 7 == 0) bounds[0] = -kInf;
        if (trial % 11 == 0) bounds[m - 1] = kInf;

        // Values on the bounds, next to them and between them.
        std::vector<double> values(1 + rng() % (trial % 4 ? 200 : 5000));
        for (auto& v : values) {
            const double b = bounds[rng() % m];
            const int pick = static_cast<int>(rng() % 4);
            v = pick == 0   ? u(rng) * 1.2
                : pick == 1 ? b
                            : std::nextafter(b, pick == 2 ? -kInf : kInf);
        }
        arrange(values, order, rng);

        const int n = static_cast<int>(values.size());
        std::vector<double> fast(n + 16, kSentinel), want(n);
        dllindex::indxBetween(m, n, bounds.data(), values.data(), fast.data());
        dllindex::indxBetweenBisection(m, n, bounds.data(), values.data(), want.data());
        ASSERT_EQ(std::vector<double>(fast.begin(), fast.begin() + n), want)
            << "trial " << trial << " order " << order << " m " << m << " n " << n;
        ASSERT_EQ(std::vector<double>(fast.begin() + n, fast.end()),
                  std::vector<double>(16, kSentinel))
            << "trial " << trial;
        if (static_cast<long>(m) * n <= 2000000) {
            std::vector<double> slow(n);
            dllindex::indxBetweenLinear(m, n, bounds.data(), values.data(), slow.data());
            ASSERT_EQ(want, slow) << "trial " << trial;
        }
    }
}

// Fewer values than one set of lanes, on exactly sized arrays (the sanitizer build catches a
// stray read or write).
TEST(IndxBetween, FewerValuesThanLanes) {
    const std::vector<double> bounds = {-1, 0, 0, 2, 2, 2, 3, kInf};
    for (int n = 1; n < 16; ++n) {
        std::vector<double> values(n), want(n);
        for (int i = 0; i < n; ++i) values[i] = i % 5 == 4 ? kNaN : i * 0.5 - 1.25;
        dllindex::indxBetweenLinear(8, n, bounds.data(), values.data(), want.data());
        EXPECT_EQ(indxBetween(bounds, values), want) << "n=" << n;
    }
}

TEST(IndxBetween, OrderCheckRejectsDescentAndNaN) {
    const struct {
        std::vector<double> bounds;
        bool ascending;
    } cases[] = {
        {{1, 1, 2}, true},
        {{-kInf, 0, kInf}, true},
        {{1, 3, 2}, false},
        {{1, kNaN, 3}, false},
        {{kNaN}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dllindex::ascending(static_cast<int>(c.bounds.size()), c.bounds.data()),
                  c.ascending);
}

struct ProdCall {
    double R, C, K;
    std::vector<double> target, factors, colidx;
};

// Runs the export on exactly sized arrays, so any stray write is caught by the sanitizer
// build as well as by the comparison.
std::vector<double> prod(ProdCall c) {
    EXPECT_EQ(dll_recserrowprodindx(&c.R, &c.C, &c.K, c.target.data(), c.factors.data(),
                                    c.colidx.data()),
              0);
    return c.target;
}

TEST(RecserRowProdIndx, MultipliesSelectedColumnsRowByRow) {
    const std::vector<double> t = {1, 2, 3, 4, 5, 6};  // 2 rows of 3
    const struct {
        ProdCall call;
        std::vector<double> want;
    } cases[] = {
        {{2, 3, 1, t, {10, 100}, {2}}, {1, 2, 30, 4, 5, 600}},
        // A column listed twice is multiplied by both factor columns.
        {{2, 3, 2, t, {10, 100, 1000, 10000}, {1, 1}}, {1, 2000, 3, 4, 50000000, 6}},
        // The column number is truncated.
        {{2, 3, 1, t, {10, 100}, {1.7}}, {1, 20, 3, 4, 500, 6}},
        // Only the first R rows.
        {{1, 3, 1, t, {10}, {0}}, {10, 2, 3, 4, 5, 6}},
        // Counts are truncated.
        {{2.9, 3.2, 1.5, t, {10, 100}, {0}}, {10, 2, 3, 400, 5, 6}},
        {{0, 3, 1, t, {10}, {0}}, t},
        {{2, 3, 0, t, {}, {}}, t},
        {{-1, 3, 1, t, {10}, {0}}, t},
        {{kNaN, 3, 1, t, {10}, {0}}, t},
    };
    for (const auto& c : cases) {
        auto call = c.call;
        if (call.colidx.empty()) call.colidx.push_back(0);  // K = 0 reads none of them
        EXPECT_EQ(prod(call), c.want) << "R=" << c.call.R << " C=" << c.call.C;
    }
}

TEST(RecserRowProdIndx, ColumnOutsideTheRowIsSkippedAndOthersStillApply) {
    const std::vector<double> t = {1, 2, 3, 4, 5, 6};
    for (double bad : {-1.0, -0.5, 3.0, 3.5, 1e10, -1e10, kNaN, kInf}) {
        // The bad column sits between two good ones: only the good ones change.
        EXPECT_EQ(prod({2, 3, 3, t, {10, 7, 100, 20, 7, 200}, {0, bad, 2}}),
                  (std::vector<double>{10, 2, 300, 80, 5, 1200}))
            << "colidx " << bad;
    }
    // No column fits a row length of 0 or less.
    for (double C : {0.0, -3.0, kNaN})
        EXPECT_EQ(prod({2, C, 1, t, {10, 100}, {0}}), t) << "C=" << C;
}

// With a fractional column next to the row's end, j*C + c rounds up to the next row once
// j*C is large; the column must stay in its row, also in the last row.
TEST(RecserRowProdIndx, FractionalColumnStaysInItsRowForLargeRowOffsets) {
    const int R = 3000, C = 3;
    const double c = 3.0 - std::ldexp(1.0, -40);  // truncates to column 2
    ASSERT_EQ(std::trunc(double((R - 1) * C) + c), double(R * C));  // the sum does carry
    ProdCall call{R, C, 1, std::vector<double>(R * C, 1.0), std::vector<double>(R, 2.0), {c}};
    const auto out = prod(call);
    for (int j = 0; j < R; ++j) {
        ASSERT_EQ(out[j * C + 0], 1.0) << "row " << j;
        ASSERT_EQ(out[j * C + 1], 1.0) << "row " << j;
        ASSERT_EQ(out[j * C + 2], 2.0) << "row " << j;
    }
}

}  // namespace

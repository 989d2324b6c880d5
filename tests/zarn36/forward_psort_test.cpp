// The index sort: keys ordered, every index kept, the procedure's own tie order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "fit_data.h"
#include "forward/psort.h"
#include "sync.h"

namespace zarn36 {
namespace {

// Sorts vectors of 1-based indices by the float keys they point at, and checks both key order and
// tie order. The helper here sorts a fresh identity permutation 1..n in one psort call. The shape
// tests pass its result to expect_sorted_permutation, which accepts equal keys in either order.
// The piecewise and threaded tests are stricter: they use it as the reference and compare whole
// index vectors, so a change in tie order fails them even when the keys are still sorted.
std::vector<int> sorted_index(const std::vector<float>& v) {
    std::vector<int> a(v.size());
    std::iota(a.begin(), a.end(), 1);
    psort(v.data(), a.data(), 1, static_cast<int>(v.size()));
    return a;
}

void expect_sorted_permutation(const std::vector<float>& v, const std::vector<int>& a,
                               const char* what) {
    // The sorted copy must read 1..n, so no index is lost or doubled. This comes first because the
    // order check below uses a[i] - 1 as a subscript into v.
    std::vector<int> seen(a);
    std::sort(seen.begin(), seen.end());
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int>(i + 1)) << what;
    for (std::size_t i = 1; i < a.size(); ++i) {
        ASSERT_LE(v[a[i - 1] - 1], v[a[i] - 1]) << what << " at " << i;
    }
}

TEST(Psort, OrdersKeysOfEveryShape) {
    struct Case {
        const char* what;
        int n;
        float (*key)(int i, testing::Lcg& g);
    };
    // The organ pipe falls from 1000 at i = 0 to 0 at i = 1000 and climbs back to 1000 at i =
    // 2000, so each key but 0 occurs twice.
    const Case cases[] = {
        {"random", 5000, [](int, testing::Lcg& g) { return g.next(); }},
        {"few distinct values", 5000, [](int, testing::Lcg& g) { return float(int(g.next() * 4)); }},
        {"ascending", 3000, [](int i, testing::Lcg&) { return float(i); }},
        {"descending", 3000, [](int i, testing::Lcg&) { return float(-i); }},
        {"all equal", 1000, [](int, testing::Lcg&) { return 1.0f; }},
        {"organ pipe", 2001, [](int i, testing::Lcg&) { return float(std::abs(i - 1000)); }},
        {"two elements", 2, [](int i, testing::Lcg&) { return float(-i); }},
        {"one element", 1, [](int, testing::Lcg&) { return 0.0f; }},
    };
    for (const Case& c : cases) {
        // Reseeded per case, so a case's keys don't depend on the cases before it.
        testing::Lcg g(3);
        std::vector<float> v(c.n);
        for (int i = 0; i < c.n; ++i) v[i] = c.key(i, g);
        expect_sorted_permutation(v, sorted_index(v), c.what);
    }
}

TEST(Psort, LargeInputWithTiesAndRandomKeys) {
    testing::Lcg g(17);
    std::vector<float> v(1 << 20);
    for (auto& k : v) k = float(int(g.next() * 1000.0f));
    expect_sorted_permutation(v, sorted_index(v), "2^20 keys");
}

TEST(Psort, TieOrderIsTheProceduresNotTheInputOrder) {
    // Traced by hand through the partition: keys 2, 1, 2, 1.
    EXPECT_EQ(sorted_index({2, 1, 2, 1}), (std::vector<int>{2, 4, 3, 1}));
    // A segment of the interior goes through insertion, which keeps equal keys in place.
    const std::vector<float> v = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    const std::vector<int> a = sorted_index(v);
    expect_sorted_permutation(v, a, "equal keys");
}

TEST(Psort, SortsOnlyTheGivenRange) {
    const std::vector<float> v = {9, 8, 7, 6, 5, 4};
    std::vector<int> a = {1, 2, 3, 4, 5, 6};
    // Only the index pointer is shifted. The entries 3, 4, 5 still refer to the whole of v, with
    // keys 7, 6, 5, so they come out as 5, 4, 3.
    psort(v.data(), a.data() + 2, 1, 3);  // a(3..5) as a 1-based vector of its own
    EXPECT_EQ(a, (std::vector<int>{1, 2, 5, 4, 3, 6}));
}

// The sort in pieces: segments finished in any order, or all columns on workers, leave the
// index vector exactly as one psort does, ties included.
TEST(PsortPieces, SegmentsInAnyOrderGiveTheSortsOrder) {
    struct Case {
        const char* what;
        int n, parts, least;
        int levels;  // distinct keys, 0 for random keys
    };
    const Case cases[] = {
        {"random keys, small segments", 3000, 16, 2, 0},
        {"few distinct keys", 3000, 16, 2, 3},
        {"segments near the insertion size", 400, 64, 12, 0},
        {"one part", 500, 1, 2, 5},
        {"too few elements to cut", 20, 8, 100, 0},
    };
    for (const Case& c : cases) {
        testing::Lcg g(11);
        std::vector<float> v(static_cast<std::size_t>(c.n));
        for (float& k : v) k = c.levels > 0 ? float(int(g.next() * c.levels)) : g.next();
        std::vector<int> a(v.size());
        std::iota(a.begin(), a.end(), 1);
        std::vector<Segment> segs(static_cast<std::size_t>(c.parts));
        const int count = psplit(v.data(), a.data(), 1, c.n, c.parts, c.least, segs.data());
        // Checked before the loop below, which uses count to index segs, an array of c.parts
        // entries.
        ASSERT_GE(count, 1) << c.what;
        ASSERT_LE(count, c.parts) << c.what;
        // Finishing from the last segment to the first shows that no segment relies on an earlier
        // one being finished.
        for (int s = count - 1; s >= 0; --s) pfinish(v.data(), a.data(), 1, segs[static_cast<std::size_t>(s)]);
        EXPECT_EQ(a, sorted_index(v)) << c.what;
    }
}

TEST(PsortThreads, ColumnsOnWorkersAsSortedOneByOne) {
    const int n = 60000, p = 3;  // large enough for each column to be cut
    testing::Lcg g(5);
    std::vector<float> x(static_cast<std::size_t>(n) * p);
    for (std::size_t k = 0; k < x.size(); ++k) {
        // Column 1 keeps its random keys. Columns 2 and 3 are scaled by 7 and 900 and truncated,
        // which produces ties.
        x[k] = k < static_cast<std::size_t>(n) ? g.next() : float(int(g.next() * (k < 2u * n ? 7 : 900)));
    }
    std::vector<int> serial(x.size()), pooled(x.size());
    // The null pool gives the one-thread reference for the pooled run.
    psortcols(n, p, x.data(), serial.data(), nullptr);
    numlib::Pool pool(4);
    psortcols(n, p, x.data(), pooled.data(), &pool);
    EXPECT_EQ(pooled, serial);
    for (int j = 0; j < p; ++j) {
        // Column j occupies positions j * n to (j + 1) * n - 1, for example 60000 to 119999 for j
        // = 1. Its indices count from 1 within the column, so they compare directly with a
        // separate sort of that column.
        const std::vector<float> col(x.begin() + std::ptrdiff_t{j} * n, x.begin() + std::ptrdiff_t{j + 1} * n);
        EXPECT_TRUE(std::equal(serial.begin() + std::ptrdiff_t{j} * n, serial.begin() + std::ptrdiff_t{j + 1} * n,
                               sorted_index(col).begin()))
            << "column " << j;
    }
}

}  // namespace
}  // namespace zarn36

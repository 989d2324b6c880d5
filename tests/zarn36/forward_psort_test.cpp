// The index sort: keys ordered, every index kept, the procedure's own tie order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "fit_data.h"
#include "forward/psort.h"

namespace zarn36 {
namespace {

std::vector<int> sorted_index(const std::vector<float>& v) {
    std::vector<int> a(v.size());
    std::iota(a.begin(), a.end(), 1);
    psort(v.data(), a.data(), 1, static_cast<int>(v.size()));
    return a;
}

void expect_sorted_permutation(const std::vector<float>& v, const std::vector<int>& a,
                               const char* what) {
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
    psort(v.data(), a.data() + 2, 1, 3);  // a(3..5) as a 1-based vector of its own
    EXPECT_EQ(a, (std::vector<int>{1, 2, 5, 4, 3, 6}));
}

}  // namespace
}  // namespace zarn36

// Coding and standardization of the fit data, and their undoing.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "driver/scaling.h"
#include "forward/psort.h"

namespace zarn36 {
namespace {

// Result of scale_data: the coded columns, still in row order, with the centre, scale and value
// table that sclato needs to undo the coding.
struct Scaled {
    std::vector<float> x, centre, scale, ctab;
};

Scaled scale_data(State& st, int n, const std::vector<float>& x, const std::vector<float>& w,
                  const std::vector<int>& lx) {
    const int p = static_cast<int>(lx.size());
    // x is copied, so the caller's values stay available for comparison. ctab has room for the 2p
    // + 1 header entries and n distinct values per column, the most there can be; the -7 fill
    // shows which entries were never written.
    Scaled s{x, std::vector<float>(p), std::vector<float>(p), std::vector<float>(2 * p + 1 + n * p, -7.0f)};
    std::vector<int> order(static_cast<std::size_t>(n) * p);
    for (int j = 0; j < p; ++j) {
        // Row numbers start at 1 in each column's own block, and sorting reorders these numbers,
        // not the x values.
        std::iota(order.begin() + j * n, order.begin() + (j + 1) * n, 1);
        psort(s.x.data() + j * n, order.data() + j * n, 1, n);
    }
    atoscl(st, n, p, w.data(), s.x.data(), lx.data(), order.data(), s.centre.data(),
           s.scale.data(), s.ctab.data());
    return s;
}

TEST(Scaling, CategoricalCodesOrdinalStandardizationAndExcludedColumns) {
    // x1 categorical (values 1, 3), x2 ordinal with a zero weight, x3 categorical
    // 5, 2, 5, 9, x4 excluded, x5 constant ordinal.
    const int n = 4;
    const std::vector<float> x = {3, 1, 3, 3,  1, 2, 3, 100,  5, 2, 5, 9,  4, 4, 8, 8,  6, 6, 6, 6};
    const std::vector<float> w = {1, 1, 2, 0};
    const std::vector<int> lx = {-1, 1, -2, 0, 1};
    State st;
    Scaled s = scale_data(st, n, x, w, lx);
    // Codes are ranks among the column's distinct values.
    EXPECT_EQ(std::vector<float>(s.x.begin(), s.x.begin() + 4), (std::vector<float>{2, 1, 2, 2}));
    EXPECT_EQ(std::vector<float>(s.x.begin() + 8, s.x.begin() + 12), (std::vector<float>{2, 1, 2, 3}));
    EXPECT_EQ(s.centre[0], 0.0f);
    EXPECT_EQ(s.scale[0], 2.0f);
    EXPECT_EQ(s.centre[2], 2.0f) << "offset: two values listed before";
    EXPECT_EQ(s.scale[2], 3.0f);
    // Weighted mean (1 + 2 + 6) / 4 and deviation; the zero-weight row is ignored.
    EXPECT_FLOAT_EQ(s.centre[1], 2.25f);
    // The weights sum to 4 and the squares to 1.5625 + 0.0625 + 1.125 = 2.75, so the deviation is
    // about 0.829. The 100 in row 4 enters neither sum.
    const double sd = std::sqrt((1.25 * 1.25 + 0.25 * 0.25 + 2 * 0.75 * 0.75) / 4.0);
    EXPECT_FLOAT_EQ(s.scale[1], float(sd));
    EXPECT_FLOAT_EQ(s.x[4], float(-1.25 / sd));
    EXPECT_EQ(s.centre[3], 0.0f);
    EXPECT_EQ(s.scale[3], 0.0f);
    EXPECT_EQ(std::vector<float>(s.x.begin() + 12, s.x.begin() + 16), (std::vector<float>{4, 4, 8, 8}));
    EXPECT_EQ(s.centre[4], 6.0f);
    // A constant column has deviation 0, so its scale is 1 and 0 * 1 + 6 gives the value back.
    EXPECT_EQ(s.scale[4], 1.0f);
    EXPECT_EQ(std::vector<float>(s.x.begin() + 16, s.x.end()), std::vector<float>(4, 0.0f));
    // ctab: count, first/last positions, then the value lists.
    const std::vector<float> head = {2, 12, 13, 0, 0, 14, 16, 0, 0, 0, 0, 1, 3, 2, 5, 9};
    // Positions count from 1 and predictor j owns the pair 2j, 2j + 1. For x3, code 3 is at 11 +
    // offset 2 + 3 = 16, which holds 9.
    EXPECT_EQ(std::vector<float>(s.ctab.begin(), s.ctab.begin() + 16), head);
    EXPECT_EQ(st.fzarn_codes, 1);
    EXPECT_EQ(st.czarn_codes, 1);

    sclato(st, n, 5, s.x.data(), s.centre.data(), s.scale.data(), s.ctab.data());
    for (int k = 0; k < 20; ++k) {
        // Only x2 goes through a rounded division, so it alone gets a tolerance; the other columns
        // must return exactly.
        if (k >= 4 && k < 8) {
            EXPECT_NEAR(s.x[k], x[k], 1e-5f * 100) << k;
        } else {
            EXPECT_EQ(s.x[k], x[k]) << k;
        }
    }
    EXPECT_EQ(st.fzarn_codes, 0);
    EXPECT_EQ(st.czarn_codes, 0);
}

TEST(Scaling, NoCategoricalPredictorLeavesTheCodeSwitchesAndAZeroTable) {
    State st;
    const std::vector<float> x = {1, 2, 3, 4};
    Scaled s = scale_data(st, 4, x, {1, 1, 1, 1}, {1});
    EXPECT_EQ(std::vector<float>(s.ctab.begin(), s.ctab.begin() + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(s.ctab[3], -7.0f) << "nothing written after 2p + 1";
    EXPECT_EQ(st.fzarn_codes, 0);
}

TEST(Scaling, SingleValueCategoricalHasAOneEntryList) {
    State st;
    Scaled s = scale_data(st, 3, {4, 4, 4}, {1, 1, 1}, {-1});
    // Count 1, first and last position 4, then the value, which is also 4; the -7 marks the end of
    // the list.
    EXPECT_EQ(std::vector<float>(s.ctab.begin(), s.ctab.begin() + 5), (std::vector<float>{1, 4, 4, 4, -7}));
    EXPECT_EQ(s.x, std::vector<float>(3, 1.0f));
}

}  // namespace
}  // namespace zarn36

/*
 * Checks the conversion of doubles to 32-bit integers on a table of edge values: the fraction is
 * dropped first, and NaN, infinities and results outside the int range give INT32_MIN.
 */
#include "toint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using numlib::toint;

TEST(HostIntegerConversion, TruncatesTowardZeroAndMapsTheRestToIntMin) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {
        {2.9, 2},
        {-1.7, -1},
        {-0.5, 0},
        {0.0, 0},
        {-0.0, 0},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {2147483648.0, INT32_MIN},  // 2^31
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},  // -2^31 - 0.5 truncates into range
        {-2147483649.0, INT32_MIN},
        {1e10, INT32_MIN},
        {-1e10, INT32_MIN},
        {std::nan(""), INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(toint(c.in), c.out) << c.in;
    // Truncates to one above INT32_MIN, so a real result here cannot be mistaken for the
    // out-of-range value.
    EXPECT_EQ(toint(-2147483647.9), -2147483647);
}

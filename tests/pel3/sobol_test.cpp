#include "pel3.h"
#include "state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using pel3::Sobol;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnset = -7.0;

int call(Sobol& s, double count, std::vector<double>& x) { return pel3::sobol(s, &count, x.data()); }

std::vector<double> point(Sobol& s, int dims = 6) {
    std::vector<double> x(dims, kUnset);
    EXPECT_EQ(call(s, dims, x), 0);
    return x;
}

TEST(Sobol, FirstPointsAfterReset) {
    Sobol s;
    std::vector<double> x(6, kUnset);
    EXPECT_EQ(call(s, -1, x), 0);  // the first reset prepares the table
    EXPECT_EQ(x, std::vector<double>(6, kUnset));
    EXPECT_EQ(point(s), (std::vector<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(point(s), (std::vector<double>{0.25, 0.75, 0.25, 0.25, 0.75, 0.75}));
    EXPECT_EQ(point(s), (std::vector<double>{0.75, 0.25, 0.75, 0.75, 0.25, 0.25}));
    EXPECT_EQ(point(s), (std::vector<double>{0.375, 0.625, 0.125, 0.625, 0.125, 0.875}));
}

TEST(Sobol, PreparedDirectionNumbers) {
    Sobol s;
    std::vector<double> x(1);
    call(s, -1, x);
    EXPECT_EQ(s.v(1, 1), 0x20000000u);
    EXPECT_EQ(s.v(2, 1), 0x30000000u);
    EXPECT_EQ(s.v(3, 1), 0x28000000u);
    EXPECT_EQ(s.scale, 1.0 / (1 << 30));
    // The direction number of bit j is an odd m < 2^j shifted left by 30 - j bits.
    for (int k = 1; k <= 6; ++k)
        for (int j = 1; j <= 30; ++j) {
            const std::uint32_t v = s.v(j, k), m = v >> (30 - j);
            ASSERT_EQ(m << (30 - j), v) << "bit " << j << " dim " << k;
            ASSERT_TRUE(m % 2 == 1 && m < (1u << j)) << "bit " << j << " dim " << k;
        }
}

TEST(Sobol, LaterResetReturnsOneAndRestartsTheSequence) {
    Sobol s;
    std::vector<double> x(6);
    call(s, -1, x);
    const std::vector<std::uint32_t> prepared(std::begin(s.dir), std::end(s.dir));
    for (int i = 0; i < 5; ++i) point(s);
    EXPECT_EQ(call(s, -1.5, x), 1);  // truncates to -1: a reset
    EXPECT_EQ(std::vector<std::uint32_t>(std::begin(s.dir), std::end(s.dir)), prepared);
    EXPECT_EQ(point(s), std::vector<double>(6, 0.5));
}

// Coordinates written and count written back, by the count passed.
TEST(Sobol, CountSelectsTheCoordinatesWritten) {
    const struct {
        double count;
        int written;
        double back;
    } cases[] = {
        {10, 6, 10}, {6, 6, 6}, {2.7, 2, 2}, {1, 1, 1}, {0, 0, 0}, {-0.5, 0, 0},
    };
    for (const auto& c : cases) {
        Sobol s;
        std::vector<double> x(8, kUnset);
        call(s, -1, x);
        point(s);  // (0.5, ...)
        double count = c.count;
        EXPECT_EQ(pel3::sobol(s, &count, x.data()), 0);
        EXPECT_EQ(count, c.back);
        const std::vector<double> second = {0.25, 0.75, 0.25, 0.25, 0.75, 0.75};
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(x[k], k < c.written ? second[k] : kUnset) << "count " << c.count;
        EXPECT_EQ(s.counter, 2u) << "count " << c.count;  // moved in every case
    }
}

TEST(Sobol, NaNCountResets) {
    Sobol s;
    std::vector<double> x(6);
    call(s, -1, x);
    point(s);
    double count = kNaN;
    EXPECT_EQ(pel3::sobol(s, &count, x.data()), 1);
    EXPECT_EQ(count, -2147483648.0);
    EXPECT_EQ(point(s), std::vector<double>(6, 0.5));
}

// Dimensions beyond the count are not advanced by a draw.
TEST(Sobol, UnrequestedDimensionsDoNotAdvance) {
    Sobol s;
    std::vector<double> x(6);
    call(s, -1, x);
    point(s, 2);
    point(s, 2);
    // The third draw (lowest zero bit 1) applies bit 1 only to dimensions 3..6, which
    // missed the first two draws.
    EXPECT_EQ(point(s), (std::vector<double>{0.75, 0.25, 0.5, 0.5, 0.5, 0.5}));
}

TEST(Sobol, DrawsBeforeFirstResetAreZero) {
    Sobol s;
    EXPECT_EQ(point(s), std::vector<double>(6, 0.0));
    EXPECT_EQ(point(s), std::vector<double>(6, 0.0));
    std::vector<double> x(6);
    EXPECT_EQ(call(s, -1, x), 0);
    EXPECT_EQ(point(s), std::vector<double>(6, 0.5));
}

TEST(Sobol, CounterOutOfBitsReturnsOneWritesNothingThenGoesOn) {
    Sobol s;
    std::vector<double> x(6);
    call(s, -1, x);
    s.counter = (1u << 30) - 1;  // thirty trailing one bits
    std::fill(x.begin(), x.end(), kUnset);
    EXPECT_EQ(call(s, 6, x), 1);
    EXPECT_EQ(x, std::vector<double>(6, kUnset));
    EXPECT_EQ(s.counter, 1u << 30);
    EXPECT_EQ(call(s, 6, x), 0);
    s.counter = 0xFFFFFFFFu;  // wraps: 32 trailing ones
    EXPECT_EQ(call(s, 6, x), 1);
    EXPECT_EQ(s.counter, 0u);
}

// Point i (0-based) in Gray-code order is the XOR of the direction numbers of the bits
// set in gray(i + 1); and the first 2^b - 1 points with the origin put exactly one
// point in each interval of width 2^-b in every dimension.
TEST(Sobol, PointsMatchGrayCodeSumsAndStratify) {
    Sobol s;
    std::vector<double> x(6);
    call(s, -1, x);
    const int b = 12, n = (1 << b) - 1;
    std::vector<std::vector<int>> hits(6, std::vector<int>(1 << b, 0));
    for (int k = 0; k < 6; ++k) hits[k][0] = 1;  // the origin
    for (int i = 0; i < n; ++i) {
        const auto p = point(s);
        const std::uint32_t gray = (i + 1) ^ ((i + 1) >> 1);
        for (int k = 1; k <= 6; ++k) {
            std::uint32_t sum = 0;
            for (int j = 1; j <= 30; ++j)
                if (gray >> (j - 1) & 1u) sum ^= s.v(j, k);
            ASSERT_EQ(p[k - 1], sum * s.scale) << "point " << i << " dim " << k;
            ++hits[k - 1][static_cast<int>(p[k - 1] * (1 << b))];
        }
    }
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(hits[k], std::vector<int>(1 << b, 1)) << "dim " << k + 1;
}

TEST(Exports, SobolThroughTheExport) {
    double count = -1, x[6];
    _dllsobol(&count, x);  // 0 or 1, depending on earlier tests in this process
    count = 6;
    EXPECT_EQ(_dllsobol(&count, x), 0);
    EXPECT_EQ(std::vector<double>(x, x + 6), std::vector<double>(6, 0.5));
    count = -1;
    EXPECT_EQ(_dllsobol(&count, x), 1);
}

}  // namespace

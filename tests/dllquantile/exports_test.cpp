#include "dllquantile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr double kSearchTol = 1e-8;
constexpr double kHost = -7;  // what the host left in an output element

std::vector<double> quantiles(double n, std::vector<double> p, std::vector<double> q,
                              std::vector<double> a, std::vector<double> b) {
    std::vector<double> x(p.size(), kHost);
    EXPECT_EQ(dllquantile(&n, p.data(), q.data(), a.data(), b.data(), x.data()), 0);
    return x;
}

TEST(DllQuantile, ComputesEachElementAndSkipsRejectedOnes) {
    auto x = quantiles(6, {0.5, 0.3, 0.3, 0.2, 0.2, 0.9}, {0.5, 0.7, 0.3, 0.8, 0.8, 0.1},
                       {4, 1, 2, 0, 2, 1}, {4, 1, 2, 3, -1, 1});
    EXPECT_NEAR(x[0], 0.5, kSearchTol * 0.5);  // a = b, p = q
    EXPECT_NEAR(x[1], 0.3, kSearchTol * 0.3);  // uniform
    EXPECT_EQ(x[2], kHost);                    // q != 1 - p
    EXPECT_EQ(x[3], kHost);                    // a = 0
    EXPECT_EQ(x[4], kHost);                    // b < 0
    EXPECT_NEAR(x[5], 0.9, kSearchTol * 0.1);  // p > q: solved for y
}

TEST(DllQuantile, ShapesWithoutAnAnswerKeepTheHostValue) {
    auto x = quantiles(3, {0.5, 0.9, 0.25}, {0.5, 0.1, 0.75}, {1e308, kInf, 1}, {1e308, 2, 1});
    EXPECT_EQ(x[0], kHost);
    EXPECT_EQ(x[1], kHost);
    EXPECT_NEAR(x[2], 0.25, kSearchTol * 0.25);
}

TEST(DllQuantile, CountIsTruncatedAndNonPositiveCountWritesNothing) {
    const struct {
        double n;
        int written;
    } cases[] = {{0, 0}, {-3, 0}, {kNaN, 0}, {-kInf, 0}, {0.99, 0}, {2.9, 2}, {3, 3}};
    for (const auto& c : cases) {
        auto x = quantiles(c.n, {0.25, 0.5, 0.75}, {0.75, 0.5, 0.25}, {1, 1, 1}, {1, 1, 1});
        for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i] != kHost, i < c.written) << c.n << " " << i;
    }
}

// 3 x 4 source matrix, row-major: element (r, c) = 10 r + c.
struct Submat {
    double rows = 3, cols = 4;
    std::vector<double> src = {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34};

    std::vector<double> operator()(std::vector<double> ri, std::vector<double> ci, double nr,
                                   double nc, double f1, double f2, double f3, size_t outlen) {
        std::vector<double> out(outlen, kHost);
        EXPECT_EQ(dllsubmat(&rows, &cols, src.data(), ri.data(), ci.data(), &nr, &nc, out.data(),
                            &f1, &f2, &f3),
                  0);
        return out;
    }
};

TEST(DllSubmat, FourModesAndFlagPrecedence) {
    Submat g;
    using V = std::vector<double>;
    // Paired vectors: nr elements, nc ignored.
    EXPECT_EQ(g({1, 3, 2}, {4, 1, 2}, 3, 99, 0, 0, 0, 4), (V{14, 31, 22, kHost}));
    // elementwise: one pair per output element.
    EXPECT_EQ(g({1, 2, 3, 3}, {1, 2, 3, 4}, 2, 2, 0, 0, 1, 4), (V{11, 22, 33, 34}));
    // onecolperrow: row indices per element, the column of output row i from ci[i].
    EXPECT_EQ(g({1, 2, 3, 1}, {2, 4, 0, 0}, 2, 2, 1, 0, 0, 4), (V{12, 22, 34, 14}));
    // onerowperrow: the row of output row i from ri[i], column indices per element.
    EXPECT_EQ(g({3, 1, 0, 0}, {1, 2, 3, 4}, 2, 2, 0, 1, 0, 4), (V{31, 32, 13, 14}));
    // elementwise wins over onecolperrow, onecolperrow over onerowperrow.
    EXPECT_EQ(g({1, 2, 3, 3}, {1, 2, 3, 4}, 2, 2, 1, 1, 1, 4), (V{11, 22, 33, 34}));
    EXPECT_EQ(g({1, 2, 3, 1}, {2, 4, 0, 0}, 2, 2, 1, 1, 0, 4), (V{12, 22, 34, 14}));
    // A flag counts only when it truncates to exactly 1.
    EXPECT_EQ(g({1, 3}, {4, 1}, 2, 2, 0, 0, 2, 4), (V{14, 31, kHost, kHost}));
    EXPECT_EQ(g({1, 2, 3, 3}, {1, 2, 3, 4}, 2, 2, 0, 0, 1.9, 4), (V{11, 22, 33, 34}));
    EXPECT_EQ(g({1, 3}, {4, 1}, 2, 2, 0, 0, kNaN, 4), (V{14, 31, kHost, kHost}));
    // Nothing to gather.
    EXPECT_EQ(g({1}, {1}, 0, 5, 0, 0, 1, 2), (V{kHost, kHost}));
    EXPECT_EQ(g({1}, {1}, -2, 1, 0, 0, 0, 2), (V{kHost, kHost}));
}

TEST(DllSubmat, FractionalIndicesFollowTheOffsetRule) {
    Submat g;
    using V = std::vector<double>;
    // trunc(trunc(c - 1) + (r - 1) cols): column 2.7 is column 2, column 0.5 is column 1;
    // row 1.5 moves half a row, row 0.9 back by 0.4 of a row.
    EXPECT_EQ(g({2, 1.5, 1.5, 2.99, 3, 0.9}, {2.7, 1, 3, 1, 0.5, 3}, 6, 0, 0, 0, 0, 6),
              (V{22, 13, 21, 24, 31, 12}));
}

TEST(DllSubmat, IndexOutsideTheSourceLeavesTheOutputElement) {
    Submat g;
    using V = std::vector<double>;
    // Rows 0 and 4, columns 0 and 5, NaN and huge indices address nothing.
    EXPECT_EQ(g({0, 4, 1, 1, kNaN, 1, 1e300, -1e300, 2}, {1, 1, 0, 5, 1, kNaN, 1, 1, 1}, 9, 0, 0,
                0, 0, 9),
              (V{kHost, kHost, kHost, kHost, kHost, kHost, kHost, kHost, 21}));
    // A fractional row within range whose offset passes the last element.
    EXPECT_EQ(g({3.5, 3.4}, {4, 1}, 2, 0, 0, 0, 0, 2), (V{kHost, 32}));
    // The same rule in the other modes.
    EXPECT_EQ(g({1, 9, 2, 2}, {1, 1, 7, 4}, 2, 2, 0, 0, 1, 4), (V{11, kHost, kHost, 24}));
    EXPECT_EQ(g({1, 2, 3, 1}, {7, 4}, 2, 2, 1, 0, 0, 4), (V{kHost, kHost, 34, 14}));
    EXPECT_EQ(g({0, 2}, {1, 2, 3, 4}, 2, 2, 0, 1, 0, 4), (V{kHost, kHost, 23, 24}));
    // A source with no rows or columns (or a NaN count) has no element to address.
    g.rows = 0;
    EXPECT_EQ(g({1}, {1}, 1, 0, 0, 0, 0, 1), (V{kHost}));
    g.rows = 3;
    g.cols = kNaN;
    EXPECT_EQ(g({1}, {1}, 1, 0, 0, 0, 0, 1), (V{kHost}));
}

}  // namespace

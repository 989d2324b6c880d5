#include "dllindex.h"

#include <algorithm>
#include <cstdint>

#include "indexing.h"
#include "toint.h"

namespace dllindex {

bool ascending(int m, const double* bounds) {
    if (m <= 0) return true;
    if (bounds[0] != bounds[0]) return false;
    // b[j] >= b[j-1] fails for a descent and for a NaN on either side. Blocks without an
    // early exit let the comparisons run branch-free.
    constexpr int kBlock = 256;
    for (int start = 1; start < m; start += kBlock) {
        const int end = m - start < kBlock ? m : start + kBlock;
        bool ok = true;
        for (int j = start; j < end; ++j) ok &= bounds[j] >= bounds[j - 1];
        if (!ok) return false;
    }
    return true;
}

void indxBetweenLinear(int m, int n, const double* bounds, const double* values,
                       double* index) {
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        std::int64_t j = 1;
        while (j <= m && !(bounds[j - 1] >= v)) ++j;
        index[i] = static_cast<double>(j);
    }
}

void indxBetween(int m, int n, const double* bounds, const double* values, double* index) {
    if (n <= 0) return;
    if (m <= 1 || !ascending(m, bounds)) {
        indxBetweenLinear(m, n, bounds, values, index);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double v = values[i];
        if (v != v) {  // no bound is >= NaN
            index[i] = static_cast<double>(m) + 1.0;
            continue;
        }
        // Bisection: on ascending bounds the first bound >= v is the first not below v.
        const int lo = static_cast<int>(std::lower_bound(bounds, bounds + m, v) - bounds);
        index[i] = static_cast<double>(lo) + 1.0;
    }
}

void recserrowprodindx(int R, int C, int K, double* target, const double* factors,
                       const double* colidx) {
    for (int i = 0; i < K; ++i) {
        const double c = colidx[i];
        if (!(c >= 0.0 && c < static_cast<double>(C))) continue;  // addresses no column
        // trunc(j*C + c) taken as j*C + trunc(c): the same offset, except that the sum
        // rounded next to a large row offset could carry the column into the next row.
        const std::int64_t col = numlib::toint(c);
        for (int j = 0; j < R; ++j) {
            target[static_cast<std::int64_t>(j) * C + col] *=
                factors[static_cast<std::int64_t>(j) * K + i];
        }
    }
}

}  // namespace dllindex

int dll_IndxBetween(double* nbounds, double* nvalues, double* bounds, double* values,
                    double* index) {
    dllindex::indxBetween(numlib::toint(*nbounds), numlib::toint(*nvalues), bounds, values,
                          index);
    return 0;
}

int dll_recserrowprodindx(double* nrows, double* rowlen, double* nsel, double* target,
                          double* factors, double* colidx) {
    dllindex::recserrowprodindx(numlib::toint(*nrows), numlib::toint(*rowlen),
                                numlib::toint(*nsel), target, factors, colidx);
    return 0;
}

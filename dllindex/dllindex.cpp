#include "dllindex.h"

#include <cstddef>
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

namespace {

// Values searched side by side: enough independent loads in flight to hide the cache
// misses of a large bound list.
constexpr int kLanes = 16;

// Beyond this distance between probes the next probe is prefetched: it is unlikely to be
// in the first-level cache, while nearer probes are.
constexpr std::size_t kPrefetchFrom = 256;

// Positions of kLanes values among ascending, NaN-free bounds[0..m-1], m >= 1. Every lane
// halves [0, m) the same number of times, so the lanes step in lockstep and each step is
// a conditional move rather than a branch. The test !(b >= v) moves a NaN value right at
// every step, so it ends at m + 1 as in the linear scan.
void searchLanes(const double* bounds, std::size_t m, const double* v, double* index) {
    const double* at[kLanes];
    for (int k = 0; k < kLanes; ++k) at[k] = bounds;
    std::size_t len = m;
    while (len > 1) {
        const std::size_t half = len / 2;
        const std::size_t next = (len - half) / 2;  // the following step's probe offset
        if (next >= kPrefetchFrom) {
            for (int k = 0; k < kLanes; ++k) {
                at[k] = at[k][half] >= v[k] ? at[k] : at[k] + half;
                __builtin_prefetch(at[k] + next);
            }
        } else {
            for (int k = 0; k < kLanes; ++k) at[k] = at[k][half] >= v[k] ? at[k] : at[k] + half;
        }
        len -= half;
    }
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t below = !(*at[k] >= v[k]);
        index[k] = static_cast<double>(static_cast<std::size_t>(at[k] - bounds) + below + 1);
    }
}

}  // namespace

void indxBetween(int m, int n, const double* bounds, const double* values, double* index) {
    if (n <= 0) return;
    if (m <= 1 || !ascending(m, bounds)) {
        indxBetweenLinear(m, n, bounds, values, index);
        return;
    }
    const std::size_t len = static_cast<std::size_t>(m);
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) searchLanes(bounds, len, values + i, index + i);
    if (i < n) {
        // The last values padded to a full set of lanes; only theirs are written back.
        double v[kLanes], out[kLanes];
        for (int k = 0; k < kLanes; ++k) v[k] = values[i + (i + k < n ? k : 0)];
        searchLanes(bounds, len, v, out);
        for (int k = 0; i + k < n; ++k) index[i + k] = out[k];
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

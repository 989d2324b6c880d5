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

// A set of lanes is "nearly ascending" when it has no NaN and at most this many of its
// neighbours step down. Random values pass about once in 240 sets.
constexpr int kMaxDescents = 4;

// How far from a guess a count is galloped for, at least, before the search gives up and
// takes the window to the end of the bounds: the probes of a failed search stay within a
// few cache lines of memory the previous sets touched. The reach grows with the spread.
constexpr std::size_t kReach = 64;

// The count of bounds below v (below: not >= v) when bounds[g] >= v or g == m, so that
// the count is at most g: galloping down from g by 1, 2, 4, ... and bisecting the bracket.
// 0 (a lower bound) when the count is more than `reach` below g.
std::size_t countDown(const double* bounds, double v, std::size_t g, std::size_t reach) {
    std::size_t lo = 0, hi = g;  // the count lies in [lo, hi]
    for (std::size_t d = 1; d <= g; d *= 2) {
        if (d > reach) return 0;
        if (!(bounds[g - d] >= v)) {
            lo = g - d + 1;
            break;
        }
        hi = g - d;
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (bounds[mid] >= v) hi = mid; else lo = mid + 1;
    }
    return lo;
}

// The count of bounds below v when bounds[g] is below it (g < m), so that the count
// exceeds g: galloping up and bisecting. m (an upper bound) when the count is more than
// `reach` above g.
std::size_t countUp(const double* bounds, std::size_t m, double v, std::size_t g,
                    std::size_t reach) {
    std::size_t lo = g + 1, hi = m;
    for (std::size_t d = 1; d < m - g; d *= 2) {
        if (d > reach) return m;
        if (bounds[g + d] >= v) {
            hi = g + d;
            break;
        }
        lo = g + d + 1;
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (bounds[mid] >= v) hi = mid; else lo = mid + 1;
    }
    return lo;
}

// What the sets located so far tell the next one: the count of bounds below the largest
// value of the last set (or of its last value) and the spread of its counts.
struct Trail {
    std::size_t from = 0;
    std::size_t spread = 0;
};

// A nearly ascending set: every value lies between the smallest and the largest, so its
// count of bounds below lies in any window [lo, hi] with lo at most the count of the
// smallest and hi at least that of the largest. lo is the previous set's end unless the
// smallest value is below it, hi is lo plus twice the previous spread unless the largest
// value is above that; past either, the count is galloped for within reach. The lanes are
// bisected within the window only, and when every value has the count lo, not at all.
// Returns false, touching nothing, for a set that does not nearly ascend.
bool searchNear(const double* bounds, std::size_t m, const double* v, double* index,
                Trail& trail) {
    int descents = 0, nans = 0;
    for (int k = 1; k < kLanes; ++k) descents += v[k] < v[k - 1];
    for (int k = 0; k < kLanes; ++k) nans += v[k] != v[k];
    if (descents > kMaxDescents || nans != 0) return false;
    // Smallest and largest by halving, in independent pairs.
    constexpr int kHalf = kLanes / 2;
    double lowest[kHalf], highest[kHalf];
    for (int k = 0; k < kHalf; ++k) {
        const double a = v[k], b = v[k + kHalf];
        lowest[k] = b < a ? b : a;
        highest[k] = b > a ? b : a;
    }
    for (int w = kHalf / 2; w >= 1; w /= 2) {
        for (int k = 0; k < w; ++k) {
            lowest[k] = lowest[k + w] < lowest[k] ? lowest[k + w] : lowest[k];
            highest[k] = highest[k + w] > highest[k] ? highest[k + w] : highest[k];
        }
    }
    const std::size_t reach = trail.spread > kReach / 2 ? 2 * trail.spread : kReach;
    std::size_t lo = trail.from;
    if (lo > 0 && bounds[lo - 1] >= lowest[0]) lo = countDown(bounds, lowest[0], lo - 1, reach);
    if (lo == m || bounds[lo] >= highest[0]) {
        for (int k = 0; k < kLanes; ++k) index[k] = static_cast<double>(lo + 1);
        trail.from = lo;
        trail.spread = 0;
        return true;
    }
    std::size_t hi = m;
    if (m - lo > 2 * trail.spread + 1) {
        hi = lo + 2 * trail.spread + 1;
        if (!(bounds[hi] >= highest[0])) hi = countUp(bounds, m, highest[0], hi, reach);
    }
    searchLanes(bounds + lo, hi - lo, v, index);
    double first = index[0], last = index[0];
    for (int k = 1; k < kLanes; ++k) {
        first = index[k] < first ? index[k] : first;
        last = index[k] > last ? index[k] : last;
    }
    for (int k = 0; k < kLanes; ++k) index[k] += static_cast<double>(lo);
    trail.from = lo + static_cast<std::size_t>(last) - 1;
    trail.spread = static_cast<std::size_t>(last - first);
    return true;
}

// f(v, out) on every full set of lanes of values[0..n-1], then on the last values padded to
// a full set by repeating the last one (which keeps an ascending tail ascending); only
// theirs are written back.
template <class F>
void eachSet(int n, const double* values, double* index, F f) {
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) f(values + i, index + i);
    if (i < n) {
        double v[kLanes], out[kLanes];
        for (int k = 0; k < kLanes; ++k) v[k] = values[i + k < n ? i + k : n - 1];
        f(v, out);
        for (int k = 0; i + k < n; ++k) index[i + k] = out[k];
    }
}

// Sets bisected among all bounds before the test for a nearly ascending set is made
// again, after a run of failed tests: random values are tested once in 64 sets.
constexpr int kMaxBackoff = 63;

}  // namespace

void indxBetween(int m, int n, const double* bounds, const double* values, double* index) {
    if (n <= 0) return;
    if (m <= 1 || !ascending(m, bounds)) {
        indxBetweenLinear(m, n, bounds, values, index);
        return;
    }
    const std::size_t len = static_cast<std::size_t>(m);
    Trail trail;
    // Full sets of lanes near the previous set while they nearly ascend. A set that fails
    // the test is bisected among all bounds together with the next 0, 1, 3, 7, ... sets,
    // up to kMaxBackoff; then the test is made again.
    const int sets = n / kLanes;
    int backoff = 0;
    for (int s = 0; s < sets;) {
        if (searchNear(bounds, len, values + s * kLanes, index + s * kLanes, trail)) {
            backoff = 0;
            ++s;
            continue;
        }
        const int end = sets - s > backoff ? s + backoff + 1 : sets;
        for (; s < end; ++s) searchLanes(bounds, len, values + s * kLanes, index + s * kLanes);
        backoff = backoff < kMaxBackoff ? 2 * backoff + 1 : kMaxBackoff;
        trail.from = static_cast<std::size_t>(index[s * kLanes - 1]) - 1;
        trail.spread = 0;
    }
    const int done = sets * kLanes;
    eachSet(n - done, values + done, index + done, [&](const double* v, double* out) {
        if (!searchNear(bounds, len, v, out, trail)) searchLanes(bounds, len, v, out);
    });
}

void indxBetweenBisection(int m, int n, const double* bounds, const double* values,
                          double* index) {
    if (n <= 0) return;
    const std::size_t len = static_cast<std::size_t>(m);
    eachSet(n, values, index,
            [&](const double* v, double* out) { searchLanes(bounds, len, v, out); });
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

// Singleton's quicksort on an index vector: median-of-three partitioning, the larger
// part stacked and the smaller processed next, segments of at most 11 elements not at
// the start finished by straight insertion against the element on their left.
#include "forward/psort.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "sync.h"
#include "view.h"

namespace zarn36 {

namespace {

// Whether psort partitions segment i..j of the sort of i0..: more than 11 elements, or
// two or more at the start.
bool partitioned(int i0, int i, int j) { return i < j && (j - i > 10 || i == i0); }

// Partitions i..j around the median of its first, middle and last keys: afterwards every
// key of i..l is at most the pivot, every key of k..j at least, and k > l.
void partition(Vec1<const float> v, Vec1<int> a, int i, int j, int& l, int& k) {
    k = i;
    const int ij = (i + j) / 2;
    int t = a(ij);
    float vt = v(t);
    if (v(a(i)) > vt) {
        a(ij) = a(i);
        a(i) = t;
        t = a(ij);
        vt = v(t);
    }
    l = j;
    if (v(a(j)) < vt) {
        a(ij) = a(j);
        a(j) = t;
        t = a(ij);
        vt = v(t);
        if (v(a(i)) > vt) {
            a(ij) = a(i);
            a(i) = t;
            t = a(ij);
            vt = v(t);
        }
    }
    for (;;) {
        do {
            --l;
        } while (v(a(l)) > vt);
        const int tt = a(l);
        do {
            ++k;
        } while (v(a(k)) < vt);
        if (k > l) break;
        a(l) = a(k);
        a(k) = tt;
    }
}

// Sorts segment i..j of the sort of i0.. to its end. It reads and writes a only within
// i..j: the straight insertion stops at i, where psort's element on the left (never
// greater than any key of the segment) would stop it.
void finish(Vec1<const float> v, Vec1<int> a, int i0, int i, int j) {
    // The smaller part is always processed first, so the stack depth stays below
    // log2(j - i + 1) < 32 for any int range.
    int il[32];
    int iu[32];
    int m = 0;
    const int lo = i;
    if (i >= j) return;
    for (;;) {
        if (partitioned(i0, i, j)) {
            int l = 0, k = 0;
            partition(v, a, i, j, l, k);
            if (l - i > j - k) {
                il[m] = i;
                iu[m] = l;
                i = k;
            } else {
                il[m] = k;
                iu[m] = j;
                j = l;
            }
            ++m;
            continue;
        }
        if (i < j && i != i0) {
            for (int s = i; s < j; ++s) {
                const int t = a(s + 1);
                const float vt = v(t);
                if (v(a(s)) <= vt) continue;
                int k = s;
                do {
                    a(k + 1) = a(k);
                    --k;
                } while (k >= lo && vt < v(a(k)));
                a(k + 1) = t;
            }
        }
        if (m == 0) return;
        --m;
        i = il[m];
        j = iu[m];
    }
}

}  // namespace

void psort(const float* v, int* a, int i0, int j0) {
    finish(Vec1<const float>(v), Vec1<int>(a), i0, i0, j0);
}

int psplit(const float* v_, int* a_, int i0, int j0, int parts, int least, Segment* out) {
    Vec1<const float> v(v_);
    Vec1<int> a(a_);
    int count = 0;
    if (i0 < j0 && parts > 0) out[count++] = Segment{i0, j0};
    while (count < parts) {
        int big = -1;
        for (int s = 0; s < count; ++s) {
            const Segment g = out[s];
            if (g.j - g.i + 1 < least || !partitioned(i0, g.i, g.j)) continue;
            if (big < 0 || g.j - g.i > out[big].j - out[big].i) big = s;
        }
        if (big < 0) break;
        const Segment g = out[big];
        int l = 0, k = 0;
        partition(v, a, g.i, g.j, l, k);
        // Parts of one element or none are done.
        const Segment left{g.i, l}, right{k, g.j};
        int put = 0;
        for (const Segment& h : {left, right}) {
            if (h.i >= h.j) continue;
            out[put++ == 0 ? big : count++] = h;
        }
        if (put == 0) out[big] = out[--count];
    }
    return count;
}

void pfinish(const float* v, int* a, int i0, Segment s) {
    finish(Vec1<const float>(v), Vec1<int>(a), i0, s.i, s.j);
}

void psortcols(int n, int p, const float* x, int* order, numlib::Pool* pool) {
    auto column = [&](int j) {
        int* a = order + static_cast<std::ptrdiff_t>(j) * n;
        for (int i = 0; i < n; ++i) a[i] = i + 1;
        return a;
    };
    auto serial = [&] {
        for (int j = 0; j < p; ++j) psort(x + static_cast<std::ptrdiff_t>(j) * n, column(j), 1, n);
    };
    const int workers = pool != nullptr ? pool->size() : 1;
    if (workers < 2 || p < 1) return serial();
    // Each column is first cut into a few segments (its top partitions), then every
    // segment of every column is finished on its own, the largest first. Without memory
    // for the list of segments the columns are sorted one by one.
    constexpr int kLeast = 1 << 14;  // no smaller segment is cut
    const int parts = std::clamp((4 * workers + p - 1) / p, 1, 64);
    std::vector<Segment> segs;
    std::vector<int> counts;
    struct Task {
        int col;
        Segment s;
    };
    std::vector<Task> tasks;
    try {
        segs.resize(static_cast<std::size_t>(p) * parts);
        counts.resize(static_cast<std::size_t>(p));
        tasks.reserve(segs.size());
    } catch (const std::bad_alloc&) {
        return serial();
    }
    numlib::run(pool, static_cast<std::size_t>(p), [&](std::size_t j, int) {
        const float* v = x + static_cast<std::ptrdiff_t>(j) * n;
        counts[j] = psplit(v, column(static_cast<int>(j)), 1, n, parts, kLeast,
                           segs.data() + j * static_cast<std::size_t>(parts));
    });
    for (int j = 0; j < p; ++j) {
        for (int s = 0; s < counts[static_cast<std::size_t>(j)]; ++s) {
            tasks.push_back(Task{j, segs[static_cast<std::size_t>(j) * parts + s]});
        }
    }
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
        return a.s.j - a.s.i > b.s.j - b.s.i;
    });
    numlib::run(pool, tasks.size(), [&](std::size_t t, int) {
        const Task& k = tasks[t];
        pfinish(x + static_cast<std::ptrdiff_t>(k.col) * n, order + static_cast<std::ptrdiff_t>(k.col) * n,
                1, k.s);
    });
}

}  // namespace zarn36

// Singleton's quicksort on an index vector: median-of-three partitioning, the larger
// part stacked and the smaller processed next, segments of at most 11 elements not at
// the start finished by straight insertion against the element on their left.
#include "forward/psort.h"

#include "view.h"

namespace zarn36 {

void psort(const float* v_, int* a_, int i0, int j0) {
    Vec1<const float> v(v_);
    Vec1<int> a(a_);
    // The smaller part is always processed first, so the stack depth stays below
    // log2(j0 - i0 + 1) < 32 for any int range.
    int il[32];
    int iu[32];
    int m = 0;
    int i = i0;
    int j = j0;
    if (i >= j) return;
    for (;;) {
        if (i < j && (j - i > 10 || i == i0)) {
            // Partition i..j around the median of the first, middle and last keys.
            int k = i;
            const int ij = (i + j) / 2;
            int t = a(ij);
            float vt = v(t);
            if (v(a(i)) > vt) {
                a(ij) = a(i);
                a(i) = t;
                t = a(ij);
                vt = v(t);
            }
            int l = j;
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
            // Straight insertion; a(i - 1) is not greater than any key of i..j.
            for (int s = i; s < j; ++s) {
                const int t = a(s + 1);
                const float vt = v(t);
                if (v(a(s)) <= vt) continue;
                int k = s;
                do {
                    a(k + 1) = a(k);
                    --k;
                } while (vt < v(a(k)));
                a(k + 1) = t;
            }
        }
        if (m == 0) return;
        --m;
        i = il[m];
        j = iu[m];
    }
}

}  // namespace zarn36

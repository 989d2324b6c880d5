// Index sort of the fit data and the parent queue.
#ifndef ZARN36_FORWARD_PSORT_H
#define ZARN36_FORWARD_PSORT_H

namespace numlib {
class Pool;
}

namespace zarn36 {

// Sorts the 1-based index vector a(i0..j0) so that v(a(i0)) <= ... <= v(a(j0)); v is
// not changed. Keys must not be NaN. Equal keys end in the order this quicksort gives.
void psort(const float* v, int* a, int i0, int j0);

// A segment a(i..j) of a sort.
struct Segment {
    int i, j;
};

// The sort of psort in pieces: psplit makes the partitions psort makes of a(i0..j0),
// largest segment first, until there are `parts` segments or none of at least `least`
// elements is left to partition, and writes the segments still to sort to out (at most
// parts). pfinish(v, a, i0, s) then sorts one of them; once every segment is finished,
// in any order or at once on several threads, a is as psort leaves it. Returns the count.
int psplit(const float* v, int* a, int i0, int j0, int parts, int least, Segment* out);
void pfinish(const float* v, int* a, int i0, Segment s);

// Column j of the n x p order table (1-based observation indices) sorted by column j of
// x, as psort sorts 1..n; with a pool, the columns' segments on its workers.
void psortcols(int n, int p, const float* x, int* order, numlib::Pool* pool);

}  // namespace zarn36

#endif

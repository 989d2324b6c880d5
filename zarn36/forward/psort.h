// Index sort of the fit data and the parent queue.
#ifndef ZARN36_FORWARD_PSORT_H
#define ZARN36_FORWARD_PSORT_H

namespace zarn36 {

// Sorts the 1-based index vector a(i0..j0) so that v(a(i0)) <= ... <= v(a(j0)); v is
// not changed. Keys must not be NaN. Equal keys end in the order this quicksort gives.
void psort(const float* v, int* a, int i0, int j0);

}  // namespace zarn36

#endif

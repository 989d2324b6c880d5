// Internals of dllindex, on counts already converted to integers.
#ifndef DLLINDEX_INDEXING_H
#define DLLINDEX_INDEXING_H

namespace dllindex {

// index[i] = 1-based position of the first of bounds[0..m-1] that is >= values[i],
// or m + 1 when there is none (a NaN value or bound never compares true).
// Ascending bounds without NaN are searched by a branch-free bisection that steps 16
// values at a time; others are scanned linearly. Both give the same position.
void indxBetween(int m, int n, const double* bounds, const double* values, double* index);

// The linear scan alone, for every order of bounds.
void indxBetweenLinear(int m, int n, const double* bounds, const double* values, double* index);

// Whether bounds[0..m-1] is non-decreasing and free of NaN.
bool ascending(int m, const double* bounds);

// target[trunc(j*C + colidx[i])] *= factors[j*K + i] for i < K (outer), j < R (inner).
// A column whose colidx[i] is not in [0, C) (or is NaN) is skipped and left untouched;
// the offset of a kept column is j*C + trunc(colidx[i]).
void recserrowprodindx(int R, int C, int K, double* target, const double* factors,
                       const double* colidx);

}  // namespace dllindex

#endif

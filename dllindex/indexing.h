// Internals of dllindex, on counts already converted to integers.
#ifndef DLLINDEX_INDEXING_H
#define DLLINDEX_INDEXING_H

namespace dllindex {

// index[i] = 1-based position of the first of bounds[0..m-1] that is >= values[i],
// or m + 1 when there is none (a NaN value or bound never compares true).
// Ascending bounds without NaN are searched 16 values at a time: a set of values that
// nearly ascends from the position of the previous set by galloping to its smallest and
// largest value and bisecting the bounds between them, any other set by a branch-free
// bisection of all bounds. Other bounds are scanned linearly. Every way gives the same
// position.
void indxBetween(int m, int n, const double* bounds, const double* values, double* index);

// Every set of values by bisection of all bounds, for m >= 1 ascending bounds without NaN.
void indxBetweenBisection(int m, int n, const double* bounds, const double* values,
                          double* index);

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

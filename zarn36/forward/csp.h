// Subset search for a categorical candidate variable of the forward pass.
#ifndef ZARN36_FORWARD_CSP_H
#define ZARN36_FORWARD_CSP_H

namespace zarn36 {

// Greedy search for the category subset T of predictor v whose column parent * 1{code in T}
// would lower the weighted residual sum of squares most, given the forward pass's current
// least-squares state. Starting from the empty set, each sweep tries adding every remaining
// category and merges the sweep's best, so subsets of size 1 .. nc - 2 are scored (one
// category of two); the best set seen at any size is kept. Both sides of a split must hold
// more than me of the parent's np positive observations.
//
// Arguments (pointers at element 1 of their array):
//   v, nc     the candidate predictor and its category count; x(., v) holds codes 1..nc
//   m         the tb column of the new basis function
//   n         observations; x is n x p column-major, y and w have n entries
//   nk        the maximum number of basis functions (row length of q)
//   tb        5 x nk; writes tb(1, m) (criterion) and tb(3, m) <- s
//   ctab      writes the 0/1 subset vector at ctab(s + 1 .. s + nc)
//   s         the working subset cursor of the forward pass
//   ybar, wsum  the pass's weighted mean of y and total weight W
//   d         y-coefficients d_1..d_r of the orthonormal columns
//   r         the current rank, at most nk - 1
//   np, me    positive observations of the parent and the top-end span
//   parent    n parent values b(i) >= 0
//   q         orthonormal columns stored per observation: q_j(i) at q[(i - 1) * nk + j - 1]
//   sums      scratch of (r + 3) * (nc + 1) doubles, at most (nk + 2) * (nc + 1)
//   iscr      scratch of 2 * nc ints
//
// Returns the number of subsets scored; 0 means no split was found (then tb(1, m) is
// 9.9e30). With nc <= 1 only tb(1, m) <- 9.9e30 is written. The criterion in tb(1, m) is
// the best negative RSS reduction; nothing of the least-squares state is changed.
// Observations whose code lies outside 1..nc are passed over.
int csp(int v, int nc, int m, int n, const float* x, const float* y, const float* w, int nk,
        float* tb, float* ctab, int s, double ybar, const double* d, int r, int np, double wsum,
        int me, const float* parent, const double* q, double* sums, int* iscr);

}  // namespace zarn36

#endif

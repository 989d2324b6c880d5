// Eligibility of a variable for a parent basis function: the additive-only roles of lx,
// the ordinal/categorical rule and the list of prohibited pairs.
#ifndef ZARN36_FORWARD_ELG_H
#define ZARN36_FORWARD_ELG_H

#include "state.h"

namespace zarn36 {

constexpr int kMaxPairs = 1000;

// 1 if variable v may be multiplied into basis function m (0 = the constant), else 0.
// tb points at tb(1, 1) (5 rows), ctab at ctab(1).
int elg(const State& st, int v, int m, const int* lx, const float* tb, const float* ctab);
void stelg(State& st, int k);

// Prohibits (k = 0) or allows again (k != 0) the pair {i, j}; i = 0 or j = 0 empties the
// list. Returns false when a new pair does not fit in the full list (it is not added).
bool setint(State& st, int i, int j, int k);
// 0 if the pair {i, j} is prohibited, else 1.
int intalw(const State& st, int i, int j);

// Number of ordinal (kind 1) or categorical (any other kind) factors on m's chain.
int nordc(int kind, int m, const float* tb, const float* ctab);

}  // namespace zarn36

#endif

// Standardization of the ordinal predictors and coding of the categorical ones.
#ifndef ZARN36_DRIVER_SCALING_H
#define ZARN36_DRIVER_SCALING_H

#include "state.h"

namespace numlib {
class Pool;
}

namespace zarn36 {

// Standardizes ordinal columns of x (n x p) to weighted mean 0 and deviation 1, replaces
// categorical values by their codes 1..nc, fills centre/scale and ctab(1 .. 2p + 1 + the
// value lists), and sets the category-code switches when a predictor is categorical.
// With a pool, the columns on its workers (the results are the same).
void atoscl(State& st, int n, int p, const float* w, float* x, const int* lx,
            const int* order, float* centre, float* scale, float* ctab,
            numlib::Pool* pool = nullptr);

// Restores x from the codes and standardized values and clears the code switches.
void sclato(State& st, int n, int p, float* x, const float* centre, const float* scale,
            const float* ctab, numlib::Pool* pool = nullptr);

}  // namespace zarn36

#endif

/* Interval positions among bounds and an in-place column product. */
#ifndef DLLINDEX_H
#define DLLINDEX_H

#include "export.h"

/* index[i] = 1-based position of the first bound >= values[i], or m + 1. */
NUMLIB_API int NUMLIB_CALL dll_IndxBetween(double* nbounds, double* nvalues, double* bounds,
                                           double* values, double* index);

/* target[j*C + colidx[i]] *= factors[j*K + i] for i < K, j < R. */
NUMLIB_API int NUMLIB_CALL dll_recserrowprodindx(double* nrows, double* rowlen, double* nsel,
                                                 double* target, double* factors,
                                                 double* colidx);

#endif

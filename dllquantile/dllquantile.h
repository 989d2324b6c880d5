/* Beta-distribution quantiles and a submatrix gather. Every argument points to host-owned doubles. */
#ifndef DLLQUANTILE_H
#define DLLQUANTILE_H

#include "export.h"

/* x[i] = beta quantile of lower-tail p[i] (upper-tail q[i]) with shapes a[i], b[i], i < n. */
NUMLIB_API int NUMLIB_CALL dllquantile(double* n, double* p, double* q, double* a, double* b,
                                       double* x);

/* Gathers elements of the row-major matrix src by 1-based index arrays into out. */
NUMLIB_API int NUMLIB_CALL dllsubmat(double* rows, double* cols, double* src, double* ri,
                                     double* ci, double* nr, double* nc, double* out,
                                     double* onecolperrow, double* onerowperrow,
                                     double* elementwise);

#endif

/* Adaptive regression-spline fit and prediction. Every argument points to host-owned doubles. */
#ifndef ZARN36_H
#define ZARN36_H

#include "export.h"

/* Fit: 23 arguments (n, p, x, y, w, nk, mi, lx, rmodel, imodel, lengths of rmodel,
   imodel, rwork, dwork, iwork, speed, il, df, nxv, seed, fv, ic, ms). */
NUMLIB_API int NUMLIB_CALL _dll_zarn36(double* n, double* p, double* x, double* y, double* w,
                                       double* nk, double* mi, double* lx, double* rmodel,
                                       double* imodel, double* lrmodel, double* limodel,
                                       double* lrwork, double* ldwork, double* liwork,
                                       double* speed, double* il, double* df, double* nxv,
                                       double* seed, double* fv, double* ic, double* ms);

/* Prediction: 9 arguments (n, p, length of imodel, length of rmodel, imodel, rmodel,
   form, x, f). */
NUMLIB_API int NUMLIB_CALL _dll_zarn36_predict(double* n, double* p, double* limodel,
                                               double* lrmodel, double* imodel,
                                               double* rmodel, double* form, double* x,
                                               double* f);

#endif

/* Shuffled congruential uniform generators and a 6-dimensional Sobol sequence. */
#ifndef PEL3_H
#define PEL3_H

#include "export.h"

/* Draws uniform deviates, singly or in runs, updating the caller's seed in place, and steps or
   resets a Sobol sequence kept between calls. */
NUMLIB_API int NUMLIB_CALL _dllrnd1(double* seed, double* out);
NUMLIB_API int NUMLIB_CALL _dllrndu1(double* seed, double* values, double* n, double* out);
NUMLIB_API int NUMLIB_CALL _dllrnd2(double* seed, double* out);
NUMLIB_API int NUMLIB_CALL _dllrndu2(double* seed, double* values, double* n, double* out);
NUMLIB_API int NUMLIB_CALL _dllsobol(double* count, double* x);

#endif

// Elementary functions of the library: natural logarithm, exponential, power, sine and
// cosine computed here in plain double arithmetic, so that every platform (whatever its
// C library) gives the same bits. Square root is the correctly rounded IEEE operation.
#ifndef DLLQUANTILE_FMATH_H
#define DLLQUANTILE_FMATH_H

#include <cmath>

namespace dq {

double flog(double x);            // ln x
double fexp(double x);            // e^x
double fpow(double x, double y);  // x^y for x >= 0
double fsin(double x);            // sin x for |x| <= pi/4
double fcos(double x);            // cos x for |x| <= pi/4
inline double fsqrt(double x) { return std::sqrt(x); }

}  // namespace dq

#endif

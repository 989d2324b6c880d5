// Elementary functions used by the special functions, in one place so that every
// routine of the library reaches the platform's mathematics through the same door.
#ifndef DLLQUANTILE_FMATH_H
#define DLLQUANTILE_FMATH_H

#include <cmath>

namespace dq {

inline double flog(double x) { return std::log(x); }
inline double fexp(double x) { return std::exp(x); }
inline double fpow(double x, double y) { return std::pow(x, y); }
inline double fsqrt(double x) { return std::sqrt(x); }
inline double fsin(double x) { return std::sin(x); }
inline double fcos(double x) { return std::cos(x); }

}  // namespace dq

#endif

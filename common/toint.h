// The host's one rule for a double used as an integer.
#ifndef NUMLIB_TOINT_H
#define NUMLIB_TOINT_H

#include <cstdint>

namespace numlib {

// Truncation toward zero; NaN, or a value whose truncation lies outside
// -2147483648..2147483647, gives -2147483648.
inline std::int32_t toint(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

}  // namespace numlib

#endif

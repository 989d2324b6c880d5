// Feeds arbitrary doubles to dllquantile: p, a, b from the input, q either from the input
// or as 1 - p, so that both rejected and accepted elements are explored. An element's
// result is either the host's value or a point of [0, 1].
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dllquantile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 4 * sizeof(double)) return 0;
    std::uint8_t mode = data[0];
    double v[4];
    std::memcpy(v, data + 1, sizeof v);
    double p = v[0], q = v[1], a = v[2], b = v[3];
    if (mode & 1) p = std::fabs(std::fmod(p, 1.0));  // NaN stays NaN
    if (mode & 2) q = 1.0 - p;
    if (mode & 4) a = std::fabs(a);
    if (mode & 8) b = std::fabs(b);
    double n = 1, x = -7.0;
    dllquantile(&n, &p, &q, &a, &b, &x);
    if (!(x == -7.0 || (x >= 0.0 && x <= 1.0))) std::abort();
    return 0;
}

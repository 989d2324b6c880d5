// Elementary functions of the libraries: natural logarithm, exponential, power, sine and
// cosine computed here in plain double arithmetic, so that every platform (whatever its
// C library) gives the same bits. Square root is the correctly rounded IEEE operation.
// Reductions: x = 2^k (1 + f) with sqrt(2)/2 <= 1 + f < sqrt(2) for ln; e^x = 2^k e^r with
// |r| <= ln(2)/2 for exp. The kernels are truncated Taylor series whose first omitted term
// is below 2^-60 of the result on the reduced range; errors stay within about one unit in
// the last place (measured against 50-digit values).
#ifndef NUMLIB_FMATH_H
#define NUMLIB_FMATH_H

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace numlib {

namespace fmath_detail {

// ln 2 split so that k * kLn2Hi is exact for |k| < 2^20.
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 0x3fe62e42fee00000
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kSqrt2 = 1.41421356237309504880;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// 2^k as a double for -1022 <= k <= 1023.
inline double pow2(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// y 2^k with one rounding, also when the result is subnormal.
inline double scale(double y, int k) {
    if (k > 1023) return y * pow2(1023) * pow2(k - 1023);
    if (k < -1022) return y * pow2(k + 1000) * pow2(-1000);
    return y * pow2(k);
}

// x = 2^k m with sqrt(2)/2 <= m < sqrt(2), for finite x > 0.
inline double decompose(double x, int& k) {
    k = 0;
    if (x < 0x1p-1022) {  // subnormal
        x *= 0x1p54;
        k = -54;
    }
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    k += static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m >= kSqrt2) {
        m *= 0.5;
        ++k;
    }
    return m;
}

// 2 atanh(s) - 2 s = z (2/3 + z (2/5 + ... + z 2/25)) / ... with z = s^2: the tail of
// ln((1 + s)/(1 - s)) after 2 s, divided by s.
inline double logtail(double z) {
    constexpr double c[12] = {2.0 / 3,  2.0 / 5,  2.0 / 7,  2.0 / 9,  2.0 / 11, 2.0 / 13,
                              2.0 / 15, 2.0 / 17, 2.0 / 19, 2.0 / 21, 2.0 / 23, 2.0 / 25};
    double r = c[11];
    for (int i = 10; i >= 0; --i) r = r * z + c[i];
    return z * r;
}

// e^r - 1 - r for |r| <= 0.35: r^2 (1/2! + r/3! + ... + r^13/15!).
inline double expkernel(double r) {
    constexpr double c[14] = {1.0 / 2,
                              1.0 / 6,
                              1.0 / 24,
                              1.0 / 120,
                              1.0 / 720,
                              1.0 / 5040,
                              1.0 / 40320,
                              1.0 / 362880,
                              1.0 / 3628800,
                              1.0 / 39916800,
                              1.0 / 479001600,
                              1.0 / 6227020800,
                              1.0 / 87178291200,
                              1.0 / 1307674368000};
    double p = c[13];
    for (int i = 12; i >= 0; --i) p = p * r + c[i];
    return r * r * p;
}

// Exact products and sums of doubles (no fused multiply-add needed).
struct DD {
    double hi, lo;
};
inline DD twosum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
inline void split(double a, double& h, double& l) {
    double c = 134217729.0 * a;  // 2^27 + 1
    h = c - (c - a);
    l = a - h;
}
inline DD twoprod(double a, double b) {
    double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// e^(hi + lo) for |lo| <= 2^-40 |hi|, with hi already checked against the overflow and
// underflow limits.
inline double expdd(double hi, double lo) {
    double t = hi * kInvLn2;
    int k = static_cast<int>(t < 0 ? t - 0.5 : t + 0.5);
    double rh = hi - k * kLn2Hi;  // exact
    double rl = k * kLn2Lo - lo;
    double r = rh - rl;
    double y = 1.0 + (rh + (expkernel(r) - rl));
    return scale(y, k);
}


// ln x = k ln 2 + ln(1 + f), ln(1 + f) = f - (f^2/2 - s (f^2/2 + tail)), s = f/(2 + f).
inline double flog(double x) {
    if (!(x > 0.0)) return x == 0.0 ? -kInf : kNaN;
    if (x == kInf) return x;
    int k;
    double f = decompose(x, k) - 1.0;  // exact
    double dk = k;
    if (f == 0.0) return dk * kLn2Hi + dk * kLn2Lo;
    double s = f / (2.0 + f);
    double hfsq = 0.5 * f * f;
    double r = logtail(s * s);
    return dk * kLn2Hi - ((hfsq - (s * (hfsq + r) + dk * kLn2Lo)) - f);
}

// e^x = 2^k (1 + r + (e^r - 1 - r)), r = x - k ln 2 carried as hi - lo.
inline double fexp(double x) {
    if (x != x) return x;
    if (x > 709.782712893383973096) return kInf;
    if (x < -745.133219101941108420) return 0.0;
    return expdd(x, 0.0);
}

// x^y = e^(y ln x) with ln x and the product carried to about 100 bits.
inline double fpow(double x, double y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x != x || y != y) return kNaN;
    if (x < 0.0) return kNaN;
    if (x == 0.0) return y > 0.0 ? 0.0 : kInf;
    if (x == kInf) return y > 0.0 ? kInf : 0.0;
    int k;
    double f = decompose(x, k) - 1.0;
    // ln(1 + f) = 2 s + s tail(s^2), s = f / (2 + f) in two parts.
    DD d = twosum(2.0, f);
    double sh = f / d.hi;
    DD prod = twoprod(sh, d.hi);
    double sl = ((f - prod.hi) - prod.lo - sh * d.lo) / d.hi;
    double tail = sh * logtail(sh * sh);
    double dk = k;
    DD l = twosum(dk * kLn2Hi, 2.0 * sh);
    l.lo += (2.0 * sl + tail) + dk * kLn2Lo;
    DD lnx = twosum(l.hi, l.lo);
    // y ln x in two parts.
    if (std::fabs(y) > 0x1p900 || std::fabs(lnx.hi) > 0x1p900) return fexp(y * lnx.hi);
    DD p = twoprod(y, lnx.hi);
    p.lo += y * lnx.lo;
    DD e = twosum(p.hi, p.lo);
    if (e.hi > 709.782712893383973096) return kInf;
    if (e.hi < -745.133219101941108420) return 0.0;
    return expdd(e.hi, e.lo);
}

// sin x = x + x^3 (-1/3! + x^2/5! - ... + x^14/17!) on |x| <= pi/4.
inline double fsin(double x) {
    constexpr double c[8] = {-1.0 / 6,          1.0 / 120,          -1.0 / 5040,
                             1.0 / 362880,      -1.0 / 39916800,    1.0 / 6227020800,
                             -1.0 / 1307674368000, 1.0 / 355687428096000};
    double z = x * x;
    double p = c[7];
    for (int i = 6; i >= 0; --i) p = p * z + c[i];
    return x + x * z * p;
}

// cos x = 1 - (x^2/2 - x^4 (1/4! - x^2/6! + ... + x^14/18!)) on |x| <= pi/4.
inline double fcos(double x) {
    constexpr double c[8] = {1.0 / 24,          -1.0 / 720,          1.0 / 40320,
                             -1.0 / 3628800,    1.0 / 479001600,     -1.0 / 87178291200,
                             1.0 / 20922789888000, -1.0 / 6402373705728000};
    double z = x * x;
    double p = c[7];
    for (int i = 6; i >= 0; --i) p = p * z + c[i];
    double hz = 0.5 * z;
    return 1.0 - (hz - z * z * p);
}

}  // namespace fmath_detail

using fmath_detail::fcos;
using fmath_detail::fexp;
using fmath_detail::flog;
using fmath_detail::fpow;
using fmath_detail::fsin;
inline double fsqrt(double x) { return std::sqrt(x); }

}  // namespace numlib

#endif

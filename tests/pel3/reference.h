// The generators as first built, in double-precision Schrage arithmetic with no lock:
// the oracle that the integer arithmetic must match bit for bit. A seed whose magnitude
// is the modulus is not special here (its state steps to 0), so compare only others.
#ifndef PEL3_REFERENCE_H
#define PEL3_REFERENCE_H

#include <cstdint>

#include "toint.h"

namespace pel3ref {

using numlib::toint;

struct Lcg {
    double a, m, q, r;  // q = m div a, r = m mod a
};
constexpr Lcg kGen1{16807.0, 2147483647.0, 127773.0, 2836.0};
constexpr Lcg kGen2a{40014.0, 2147483563.0, 53668.0, 12211.0};
constexpr double kClamp = 0.99999988;
constexpr double kScale1 = 1.0 / 2147483647.0;
constexpr double kScale2 = 1.0 / 2147483563.0;

inline double schrage(const Lcg& c, double s) {
    const double k = toint(s / c.q);
    s = c.a * (s - k * c.q) - c.r * k;
    return s < 0.0 ? s + c.m : s;
}

// 40692*s mod 2147483399 in 32-bit integers.
inline std::int32_t schrage2(std::int32_t s) {
    const std::int32_t k = s / 52774;
    s = 40692 * (s - k * 52774) - 3791 * k;
    return s < 0 ? s + 2147483399 : s;
}

inline double restartSeed(double s) { return s < 0.0 ? -s : 1.0; }

inline double fillTable(const Lcg& c, double s, std::int32_t* table) {
    for (int j = 39; j >= 0; --j) {
        s = schrage(c, s);
        if (j < 32) table[j] = toint(s);
    }
    return s;
}

inline double deviate(std::int32_t held, double scale) {
    const double value = held * scale;
    return value > kClamp ? kClamp : value;
}

struct Gen1 {
    std::int32_t table[32] = {};
    std::int32_t held = 0;
};

struct Gen2 {
    std::int32_t table[32] = {};
    std::int32_t held = 0;
    std::int32_t second = 123456789;
};

inline void rnd1(Gen1& g, double* seed, double* out) {
    double s = toint(*seed);
    if (s <= 0.0 || g.held == 0) {
        s = fillTable(kGen1, restartSeed(s), g.table);
        g.held = g.table[0];
    }
    s = schrage(kGen1, s);
    const std::int32_t j = g.held / 67108864;
    g.held = g.table[j];
    g.table[j] = toint(s);
    *seed = s;
    *out = deviate(g.held, kScale1);
}

inline void rnd2(Gen2& g, double* seed, double* out) {
    double s = toint(*seed);
    if (s <= 0.0) {
        s = restartSeed(s);
        g.second = toint(s);
        s = fillTable(kGen2a, s, g.table);
        g.held = g.table[0];
    }
    s = schrage(kGen2a, s);
    g.second = schrage2(g.second);
    const std::int32_t j = g.held / 67108862;
    g.held = g.table[j] - g.second;
    g.table[j] = toint(s);
    if (g.held < 1) g.held += 2147483562;
    *seed = s;
    *out = deviate(g.held, kScale2);
}

template <class G, class One>
void many(G& g, One one, double* seed, double* values, double n, double* out) {
    const std::int32_t count = toint(n);
    for (std::int32_t i = 0; i < count; ++i) {
        one(g, seed, out);
        values[i] = *out;
    }
}

inline void rndu1(Gen1& g, double* seed, double* values, double n, double* out) {
    many(g, rnd1, seed, values, n, out);
}
inline void rndu2(Gen2& g, double* seed, double* values, double n, double* out) {
    many(g, rnd2, seed, values, n, out);
}

}  // namespace pel3ref

#endif

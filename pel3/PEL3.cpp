#include "pel3.h"

#include <bit>

#include "state.h"
#include "toint.h"

namespace pel3 {
namespace {

using numlib::toint;

constexpr double kClamp = 0.99999988;  // largest deviate handed out

// Constants of a multiplicative congruential step s -> a*s mod m.
struct Lcg {
    double a, m, q, r;  // q = m div a, r = m mod a
};
constexpr Lcg kGen1{16807.0, 2147483647.0, 127773.0, 2836.0};
constexpr Lcg kGen2a{40014.0, 2147483563.0, 53668.0, 12211.0};
constexpr double kScale1 = 1.0 / 2147483647.0;
constexpr double kScale2 = 1.0 / 2147483563.0;
constexpr std::int32_t kDiv1 = 67108864;  // 1 + (m - 1) div 32
constexpr std::int32_t kDiv2 = 67108862;  // 1 + (m1 - 1) div 32
constexpr std::int32_t kFold2 = 2147483562;

// a*s mod m by Schrage's factorisation m = a*q + r, exact in double.
double schrage(const Lcg& c, double s) {
    const double k = toint(s / c.q);
    s = c.a * (s - k * c.q) - c.r * k;
    return s < 0.0 ? s + c.m : s;
}

// The second generator of generator 2 in 32-bit integers: 40692*s mod 2147483399.
// |40692 * (s - k*q)| < 40692*52774 < 2^31, so nothing overflows.
std::int32_t schrage2(std::int32_t s) {
    const std::int32_t k = s / 52774;
    s = 40692 * (s - k * 52774) - 3791 * k;
    return s < 0 ? s + 2147483399 : s;
}

// Restart value of a non-positive seed: its magnitude, or 1 for zero.
double restartSeed(double s) { return s < 0.0 ? -s : 1.0; }

// Fills the table after 8 warm-up steps; table[31] first, table[0] last.
double fillTable(const Lcg& c, double s, std::int32_t* table) {
    for (int j = kTableSize + 7; j >= 0; --j) {
        s = schrage(c, s);
        if (j < kTableSize) table[j] = toint(s);
    }
    return s;
}

double deviate(std::int32_t held, double scale) {
    const double value = held * scale;
    return value > kClamp ? kClamp : value;
}

}  // namespace

void rnd1(Gen1& g, double* seed, double* out) {
    double s = toint(*seed);
    if (s <= 0.0 || g.held == 0) {
        s = fillTable(kGen1, restartSeed(s), g.table);
        g.held = g.table[0];
    }
    s = schrage(kGen1, s);
    // Table entries are states in 0..m-1, so j lies in 0..31.
    const std::int32_t j = g.held / kDiv1;
    g.held = g.table[j];
    g.table[j] = toint(s);
    *seed = s;
    *out = deviate(g.held, kScale1);
}

void rnd2(Gen2& g, double* seed, double* out) {
    double s = toint(*seed);
    if (s <= 0.0) {
        s = restartSeed(s);
        g.second = toint(s);
        s = fillTable(kGen2a, s, g.table);
        g.held = g.table[0];
    }
    s = schrage(kGen2a, s);
    g.second = schrage2(g.second);
    // held is a table entry, a state in 0..m1-1, or the folded value of the last draw
    // in 1..m1-1 (0 only at load), so j lies in 0..31.
    const std::int32_t j = g.held / kDiv2;
    g.held = g.table[j] - g.second;
    g.table[j] = toint(s);
    if (g.held < 1) g.held += kFold2;
    *seed = s;
    *out = deviate(g.held, kScale2);
}

void rndu1(Gen1& g, double* seed, double* values, double n, double* out) {
    const std::int32_t count = toint(n);
    for (std::int32_t i = 0; i < count; ++i) {
        rnd1(g, seed, out);
        values[i] = *out;
    }
}

void rndu2(Gen2& g, double* seed, double* values, double n, double* out) {
    const std::int32_t count = toint(n);
    for (std::int32_t i = 0; i < count; ++i) {
        rnd2(g, seed, out);
        values[i] = *out;
    }
}

namespace {

constexpr int kDegree[kSobolDims] = {1, 2, 3, 3, 4, 4};
constexpr std::uint32_t kPoly[kSobolDims] = {0, 1, 1, 2, 1, 4};  // interior coefficients

// Zeroes the point; on the first call also turns the initial numbers into direction
// numbers by the recurrence of each dimension's primitive polynomial.
int reset(Sobol& s) {
    for (auto& a : s.acc) a = 0;
    s.counter = 0;
    if (s.v(1, 1) != 1) return 1;
    s.scale = 1.0 / (1u << kSobolBits);
    for (int k = 1; k <= kSobolDims; ++k) {
        const int d = kDegree[k - 1];
        for (int j = 1; j <= d; ++j) s.v(j, k) <<= (kSobolBits - j);
        for (int j = d + 1; j <= kSobolBits; ++j) {
            std::uint32_t v = s.v(j - d, k);
            v ^= v >> d;
            std::uint32_t b = kPoly[k - 1];
            for (int l = d - 1; l >= 1; --l) {
                if (b & 1u) v ^= s.v(j - l, k);
                b >>= 1;
            }
            s.v(j, k) = v;
        }
    }
    return 0;
}

}  // namespace

int sobol(Sobol& s, double* count, double* x) {
    const std::int32_t n = toint(*count);
    *count = n;
    if (n < 0) return reset(s);
    const std::uint32_t i = s.counter++;
    const int c = 1 + std::countr_one(i);  // lowest zero bit of i, 1-based
    if (c > kSobolBits) return 1;
    const int dims = n < kSobolDims ? n : kSobolDims;
    for (int k = 1; k <= dims; ++k) {
        s.acc[k - 1] ^= s.v(c, k);
        x[k - 1] = s.acc[k - 1] * s.scale;
    }
    return 0;
}

}  // namespace pel3

namespace {
pel3::State state;  // constant-initialised at load
}

int _dllrnd1(double* seed, double* out) {
    pel3::rnd1(state.gen1, seed, out);
    return 0;
}

int _dllrndu1(double* seed, double* values, double* n, double* out) {
    pel3::rndu1(state.gen1, seed, values, *n, out);
    return 0;
}

int _dllrnd2(double* seed, double* out) {
    pel3::rnd2(state.gen2, seed, out);
    return 0;
}

int _dllrndu2(double* seed, double* values, double* n, double* out) {
    pel3::rndu2(state.gen2, seed, values, *n, out);
    return 0;
}

int _dllsobol(double* count, double* x) { return pel3::sobol(state.sobol, count, x); }

// Process-wide state of pel3: the two shuffled congruential generators and the Sobol
// sequence. The export layer holds one instance; the internals take it explicitly.
#ifndef PEL3_STATE_H
#define PEL3_STATE_H

#include <cstdint>

namespace pel3 {

constexpr int kTableSize = 32;

// Generator 1: multiplier 16807 modulo 2^31 - 1, with a shuffle table.
struct Gen1 {
    std::int32_t table[kTableSize] = {};
    std::int32_t held = 0;  // last value taken from the table; 0 until started
};

// Generator 2: two congruential generators combined, with a shuffle table.
struct Gen2 {
    std::int32_t table[kTableSize] = {};
    std::int32_t held = 0;             // last combined value
    std::int32_t second = 123456789;   // state of the generator of modulus 2147483399
};

constexpr int kSobolDims = 6;
constexpr int kSobolBits = 30;

// Sobol sequence in Gray-code order.
struct Sobol {
    // Direction numbers, bit-major: bit j (1..30), dimension k (1..6) at (j-1)*6 + k-1.
    // Rows 1..4 hold the initial numbers until the first reset prepares the table.
    std::uint32_t dir[kSobolBits * kSobolDims] = {
        1, 1, 1, 1, 1, 1,
        3, 1, 3, 3, 1, 1,
        5, 7, 7, 3, 3, 5,
        15, 11, 5, 15, 13, 9,
    };
    std::uint32_t acc[kSobolDims] = {};  // current point, in units of 2^-30
    std::uint32_t counter = 0;           // index of the next point since the last reset
    double scale = 0.0;                  // 2^-30 once prepared

    std::uint32_t& v(int j, int k) { return dir[(j - 1) * kSobolDims + (k - 1)]; }
};

struct State {
    Gen1 gen1;
    Gen2 gen2;
    Sobol sobol;
};

// Single draws: seed is read, truncated, updated in place; the deviate goes to out.
void rnd1(Gen1& g, double* seed, double* out);
void rnd2(Gen2& g, double* seed, double* out);

// n draws into values[0..n-1], exactly a loop of single draws through out.
// A count of 0 or less (or NaN) touches nothing.
void rndu1(Gen1& g, double* seed, double* values, double n, double* out);
void rndu2(Gen2& g, double* seed, double* values, double n, double* out);

// Negative count: reset (returns 1 when already prepared). Otherwise the next point,
// coordinates 1..min(count, 6) into x; returns 1 when the counter has run out of bits.
// The count is truncated and written back.
int sobol(Sobol& s, double* count, double* x);

}  // namespace pel3

#endif

// Process-wide state of pel3: the two shuffled congruential generators and the Sobol
// sequence, each behind its own lock. The export layer holds one instance; the internals
// take it explicitly.
#ifndef PEL3_STATE_H
#define PEL3_STATE_H

#include <cstdint>

#include "sync.h"

namespace pel3 {

constexpr int kTableSize = 32;

// a*s mod m for m = 2^31 - C and 0 <= s <= 2^31, exact in 64-bit integers: with
// a*s = hi*2^31 + lo, a*s = hi*C + lo (mod m), and hi*C + lo < 2^31 + a*C < 2m, so
// one subtraction brings it below m. The product is formed as 2a*s, whose upper word
// is hi and whose lower word is 2*lo: no shift across the words on 32-bit x86.
template <std::uint32_t A, std::uint32_t C>
constexpr std::uint32_t lcgStep(std::uint32_t s) {
    static_assert(std::uint64_t{A + 2} * C < (1u << 31));
    constexpr std::uint32_t m = (1u << 31) - C;
    const std::uint64_t p2 = std::uint64_t{2 * A} * s;
    const std::uint32_t t =
        static_cast<std::uint32_t>(p2 >> 32) * C + (static_cast<std::uint32_t>(p2) >> 1);
    return t >= m ? t - m : t;
}

// Generator 1: 16807*s mod 2^31 - 1.
constexpr std::uint32_t kMod1 = 2147483647;
constexpr std::uint32_t step1(std::uint32_t s) { return lcgStep<16807, 1>(s); }
// Generator 2: 40014*s mod 2147483563 (the host's seed), 40692*s mod 2147483399.
constexpr std::uint32_t kMod2 = 2147483563;
constexpr std::uint32_t kMod2b = 2147483399;
constexpr std::uint32_t step2(std::uint32_t s) { return lcgStep<40014, 85>(s); }
constexpr std::uint32_t step2b(std::uint32_t s) { return lcgStep<40692, 249>(s); }

// Generator 2's table slot h div 67108862, for 0 <= h < 2^31, in shifts. With
// d = 2^26 - 2 and j0 = h >> 26, the quotient is j0 or j0 + 1, and j0 + 1 exactly when
// h >= (j0 + 1)*d, that is when h + 2*j0 + 2 >= (j0 + 1)*2^26; the sum stays below
// (j0 + 2)*2^26.
constexpr std::uint32_t slot2(std::uint32_t h) {
    const std::uint32_t j0 = h >> 26;
    return (h + 2 * j0 + 2) >> 26;
}

// Generator 1: multiplier 16807 modulo 2^31 - 1, with a shuffle table. `handed` lies apart
// from `held`: stored side by side at the end of a draw, the two would be merged into one
// wide store, from which the next draw's two loads are forwarded slowly.
struct Gen1 {
    std::int32_t handed = 0;  // the state last handed back as the host's seed
    std::int32_t table[kTableSize] = {};
    std::int32_t held = 0;  // last value taken from the table; 0 until started
    numlib::FastMutex lock;
};

// Generator 2: two congruential generators combined, with a shuffle table.
struct Gen2 {
    std::int32_t handed = 0;           // the state last handed back as the host's seed
    std::int32_t table[kTableSize] = {};
    std::int32_t held = 0;             // last combined value
    std::int32_t second = 123456789;   // state of the generator of modulus 2147483399
    numlib::FastMutex lock;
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
    numlib::FastMutex lock;

    std::uint32_t& v(int j, int k) { return dir[(j - 1) * kSobolDims + (k - 1)]; }
};

struct State {
    Gen1 gen1;
    Gen2 gen2;
    Sobol sobol;
};

// Each call below holds the lock of the state it is given for its whole length, so
// concurrent calls interleave whole draws, vectors and points. The same calls without
// the lock are in namespace nolock.

// Single draws: seed is read, truncated, updated in place; the deviate goes to out.
// A seed of 0 or less restarts with its magnitude (1 for 0); so does a seed whose
// magnitude is the modulus, with 1, since its state would be 0.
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

namespace nolock {
void rnd1(Gen1& g, double* seed, double* out);
void rnd2(Gen2& g, double* seed, double* out);
void rndu1(Gen1& g, double* seed, double* values, double n, double* out);
void rndu2(Gen2& g, double* seed, double* values, double n, double* out);
int sobol(Sobol& s, double* count, double* x);
}  // namespace nolock

}  // namespace pel3

#endif

#include "pel3.h"

#include <bit>
#include <cstdint>

#include "state.h"
#include "toint.h"

namespace pel3 {
namespace {

using numlib::toint;
using LockGuard = numlib::ScopedLock<numlib::FastMutex>;

constexpr double kClamp = 0.99999988;  // largest deviate handed out
constexpr double kScale1 = 1.0 / 2147483647.0;
constexpr double kScale2 = 1.0 / 2147483563.0;
constexpr std::uint32_t kDiv1 = 67108864;  // 1 + (m - 1) div 32
constexpr std::int32_t kFold2 = 2147483562;

// The restart value of a truncated seed, or 0 when it continues. A seed of 0 or less
// restarts with its magnitude (2^31 for -2^31), 0 with 1; so does a seed of either sign
// whose magnitude is the modulus, since its state would be 0 and stay 0.
std::uint32_t restartValue(std::int32_t s, std::uint32_t mod) {
    const std::uint32_t magnitude =
        s < 0 ? 0u - static_cast<std::uint32_t>(s) : static_cast<std::uint32_t>(s);
    if (magnitude == mod || s == 0) return 1;
    return s < 0 ? magnitude : 0;
}

// Fills the table after 8 warm-up steps; table[31] first, table[0] last.
template <std::uint32_t (*Step)(std::uint32_t)>
std::uint32_t fillTable(std::uint32_t s, std::int32_t* table) {
    for (int j = kTableSize + 7; j >= 0; --j) {
        s = Step(s);
        if (j < kTableSize) table[j] = static_cast<std::int32_t>(s);
    }
    return s;
}

double deviate(std::int32_t held, double scale) {
    const double value = held * scale;
    return value > kClamp ? kClamp : value;
}

// The host's seed truncated to an integer. A seed equal to the state handed back last (as
// the host passes it on) is that state: taking it from there lets the next step start
// without waiting for the seed's conversion.
std::int32_t seedValue(std::int32_t handed, double seed) {
    return seed == handed ? handed : toint(seed);
}

// Writes the state s back as the host's seed.
void handBack(std::int32_t& handed, std::uint32_t s, double* seed) {
    handed = static_cast<std::int32_t>(s);
    *seed = s;
}

// Generator 1 over a run of draws, its state in locals: made from the host's seed
// (restarting when the seed says so, or before the first draw after load), then next()
// per draw, then save() once.
class Run1 {
public:
    using Gen = Gen1;
    Run1(Gen1& g, std::int32_t seed) : g_(g) {
        const std::uint32_t restart = restartValue(seed, kMod1);
        if (restart != 0 || g.held == 0) {
            s_ = fillTable<step1>(restart != 0 ? restart : 1, g.table);
            held_ = g.table[0];
        } else {
            s_ = static_cast<std::uint32_t>(seed);
            held_ = g.held;
        }
    }
    double next() {
        s_ = step1(s_);
        // Table entries are states in 0..m-1, so j lies in 0..31.
        const std::uint32_t j = static_cast<std::uint32_t>(held_) / kDiv1;
        held_ = g_.table[j];
        g_.table[j] = static_cast<std::int32_t>(s_);
        return deviate(held_, kScale1);
    }
    void save(double* seed) {
        g_.held = held_;
        handBack(g_.handed, s_, seed);
    }

private:
    Gen1& g_;
    std::uint32_t s_;
    std::int32_t held_;
};

// The second state of a restart: the seed as a 32-bit integer (2^31 wraps to -2^31),
// reduced modulo 2147483399, which leaves every later step as it was.
std::uint32_t secondRestart(std::uint32_t seed) {
    if (seed == 0x80000000u) return kMod2b - (seed - kMod2b);
    return seed >= kMod2b ? seed - kMod2b : seed;
}

class Run2 {
public:
    using Gen = Gen2;
    Run2(Gen2& g, std::int32_t seed) : g_(g) {
        const std::uint32_t restart = restartValue(seed, kMod2);
        if (restart != 0) {
            second_ = secondRestart(restart);
            s_ = fillTable<step2>(restart, g.table);
            held_ = g.table[0];
        } else {
            s_ = static_cast<std::uint32_t>(seed);
            second_ = static_cast<std::uint32_t>(g.second);
            held_ = g.held;
        }
    }
    double next() {
        s_ = step2(s_);
        second_ = step2b(second_);
        // held is a table entry, a state in 0..m1-1, or the folded value of the last draw
        // in 1..m1-1 (0 only at load), so j lies in 0..31.
        const std::uint32_t j = slot2(static_cast<std::uint32_t>(held_));
        held_ = g_.table[j] - static_cast<std::int32_t>(second_);
        g_.table[j] = static_cast<std::int32_t>(s_);
        if (held_ < 1) held_ += kFold2;
        return deviate(held_, kScale2);
    }
    void save(double* seed) {
        g_.held = held_;
        g_.second = static_cast<std::int32_t>(second_);
        handBack(g_.handed, s_, seed);
    }

private:
    Gen2& g_;
    std::uint32_t s_, second_;
    std::int32_t held_;
};

template <class Run>
void drawOne(typename Run::Gen& g, double* seed, double* out) {
    Run run(g, seedValue(g.handed, *seed));
    const double value = run.next();
    run.save(seed);
    *out = value;
}

// Whether seed, out and values[0..count-1] share any byte.
bool aliased(const double* seed, const double* out, const double* values, std::int32_t count) {
    const auto at = [](const double* p) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    };
    const auto meet = [&](const double* p, const double* q, std::uint64_t qBytes) {
        return at(p) < at(q) + qBytes && at(q) < at(p) + sizeof(double);
    };
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(double);
    return meet(seed, out, sizeof(double)) || meet(seed, values, bytes) || meet(out, values, bytes);
}

// n single draws. Seed and out are read and written once, unless they share memory with
// each other or with values: then draw by draw, as the single export does.
template <class Run>
void drawMany(typename Run::Gen& g, double* seed, double* values, std::int32_t count, double* out) {
    if (aliased(seed, out, values, count)) {
        for (std::int32_t i = 0; i < count; ++i) {
            drawOne<Run>(g, seed, out);
            values[i] = *out;
        }
        return;
    }
    Run run(g, seedValue(g.handed, *seed));
    double value = 0.0;
    for (std::int32_t i = 0; i < count; ++i) values[i] = value = run.next();
    run.save(seed);
    *out = value;
}

}  // namespace

namespace nolock {

void rnd1(Gen1& g, double* seed, double* out) { drawOne<Run1>(g, seed, out); }
void rnd2(Gen2& g, double* seed, double* out) { drawOne<Run2>(g, seed, out); }

void rndu1(Gen1& g, double* seed, double* values, double n, double* out) {
    const std::int32_t count = toint(n);
    if (count > 0) drawMany<Run1>(g, seed, values, count, out);
}

void rndu2(Gen2& g, double* seed, double* values, double n, double* out) {
    const std::int32_t count = toint(n);
    if (count > 0) drawMany<Run2>(g, seed, values, count, out);
}

}  // namespace nolock

void rnd1(Gen1& g, double* seed, double* out) {
    LockGuard hold(g.lock);
    nolock::rnd1(g, seed, out);
}

void rnd2(Gen2& g, double* seed, double* out) {
    LockGuard hold(g.lock);
    nolock::rnd2(g, seed, out);
}

void rndu1(Gen1& g, double* seed, double* values, double n, double* out) {
    if (toint(n) <= 0) return;
    LockGuard hold(g.lock);
    nolock::rndu1(g, seed, values, n, out);
}

void rndu2(Gen2& g, double* seed, double* values, double n, double* out) {
    if (toint(n) <= 0) return;
    LockGuard hold(g.lock);
    nolock::rndu2(g, seed, values, n, out);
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

namespace nolock {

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

}  // namespace nolock

int sobol(Sobol& s, double* count, double* x) {
    LockGuard hold(s.lock);
    return nolock::sobol(s, count, x);
}

}  // namespace pel3

namespace {
constinit pel3::State state;  // constant-initialised at load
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

// The forward and backward passes over the coded, standardized fit data.
#ifndef ZARN36_FORWARD_PASS_H
#define ZARN36_FORWARD_PASS_H

#include <cstdint>

#include "state.h"

namespace numlib {
class Pool;
}

namespace zarn36 {

// The data of one pass; arrays are 1-based in the formulas, pointers at element 1.
struct PassInput {
    int n, p, nk, mi;
    const float* x;    // n x p, coded and standardized
    const float* y;
    const float* w;
    const int* lx;
    const int* order;  // n x p order table
    int ms;
    float df;
    float fv;
};

// Work areas carved by the driver.
struct PassWork {
    float* bx;      // n x (nk + 1) basis values; then the sample-reuse record
    double* q;      // n x nk orthonormal values, nk per observation; then the cross products
    double* proj;   // nk x 4 (at least 4 nk + 1) projection vectors and scratch
    numlib::Pool* pool = nullptr;  // workers of the candidate searches; null: serial
    // The knot search reads a sorted copy of x, w and y when its memory can be had (false:
    // always through the order table; the results are the same).
    bool sorted = true;
};

// The criterion that marks "no candidate" in the forward pass: a candidate qualifies only
// with a criterion (its residual mean square times its new-variable factor) below it.
inline constexpr float kNoCandidate = 9.9e30f;

// Summary statistics of the pass.
struct PassSummary {
    double wsum = 0, ybar = 0, neff = 0, var = 0, g0 = 0;
    int it = 0;           // forward iterations
    int kf = 0;           // basis functions built
    float charge = 0;     // knot charge c
    float mean_rel = 0;   // mean relative knot charge
};

// Work done by the knot search: positive observations added, those times the rank, and
// the time spent in it (measured only when counters are requested); the elapsed time of
// the search stage (trial terms and candidate scoring), and whether the sorted view was
// used.
struct PassCounters {
    std::int64_t knot_obs = 0;
    std::int64_t knot_cells = 0;
    std::int64_t knot_ns = 0;
    std::int64_t search_ns = 0;
    bool sorted = false;
};

// Runs the forward pass and then the backward pass: writes lin0, tb columns 1..nk and
// the subset vectors of ctab. Returns kOk, or kNoPredictor when no predictor varies
// (the constant model is written).
int zarngo(State& st, const PassInput& in, float& lin0, float* tb, float* ctab,
           const PassWork& wk, PassSummary* summary = nullptr, PassCounters* counters = nullptr);

// Bytes of the sorted view a pass over these data holds at most (12 per observation and
// ordinal predictor that can take a knot).
double sortedbytes(const PassInput& in);

// Minimum knot span mn and end spans me (top) and mel (bottom) for nv eligible variables
// and np positive observations of the parent.
void mnspan(int ms, float alf, int nv, int np, int& mn, int& me, int& mel);

// Chain helpers over tb (5 rows, pointer at tb(1, 1)).
int nord(int m, const float* tb);
inline int nnord(int m, const float* tb) { return nord(m, tb); }
int jf(int m, int v, const float* tb);
int jft(int k, int v, const float* tb);
int newb(int m, const float* tb);
int ieq(float a, float b, float s);

}  // namespace zarn36

#endif

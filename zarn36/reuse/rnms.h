// The seeded uniform generator of the sample-reuse stage. Its one state word lives in
// State::seed (987654321 at load, set by stseed).
#ifndef ZARN36_REUSE_RNMS_H
#define ZARN36_REUSE_RNMS_H

#include <cstdint>

#include "state.h"

namespace zarn36 {

// One step of the multiplicative congruential generator: the state becomes the truncated
// remainder of 16807 * state by 2^31 - 1 (sign of the product kept), and the deviate is
// that state times 4.65661287e-10, rounded to single. A positive state gives deviates in
// (0, 1] (exactly 1.0 from state 2147483586 up), 0 stays 0, a negative state gives (-1, 0].
float rnms1(std::int32_t& state);

// Draws k deviates into u[0..k-1], advancing st.seed.
void rnms(State& st, float* u, int k);

}  // namespace zarn36

#endif

#include "reuse/rnms.h"

#include <cmath>

namespace zarn36 {

float rnms1(std::int32_t& state) {
    // 16807 * state is exact in double; fmod is the truncated remainder, so the result
    // stays within +-(2^31 - 2) and fits the state word.
    state = static_cast<std::int32_t>(std::fmod(16807.0 * state, 2147483647.0));
    return static_cast<float>(4.65661287e-10 * state);
}

void rnms(State& st, float* u, int k) {
    for (int i = 0; i < k; ++i) u[i] = rnms1(st.seed);
}

}  // namespace zarn36

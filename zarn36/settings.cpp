// Setters of the process-wide fit settings.
#include "settings.h"

#include <algorithm>

#include "toint.h"

namespace zarn36 {

void setms(State& st, int k) { st.driver.ms = k; }
void setdf(State& st, float d) { st.driver.df = d; }
void logit(State& st, int k) { st.driver.il = k; }
void setfv(State& st, float f) { st.driver.fv = f; }
void printm(State& st, int k) { st.driver.report = k; }
void print(State& st, int k) { printm(st, k); }

// The rule is held twice, so both copies change together; writing driver.ic alone would leave the
// eligibility test on the old rule.
void setic(State& st, int k) {
    st.driver.ic = k;
    st.elg_rule = k;
}

void xvalid(State& st, int k) {
    st.driver.nxv = k;
    xvzarngo(st, k);
}

void setfln(State& st, float f) { st.pass.fln = f; }
void setalf(State& st, float f) { st.pass.alf = f; }
void setmin(State& st, int k) { st.pass.mincnt = k; }
void setcta(State& st, float f) { st.pass.cta = f; }
void setctl(State& st, float f) { st.pass.ctl = f; }
// Passing 1.0e-7f does not restore the default exactly, since the widened float differs from the
// double 1.0e-7.
void setalr(State& st, float f) { st.pass.alr = static_cast<double>(f); }
void xvzarngo(State& st, int k) { st.pass.xvflag = k; }

void setmpr(State& st, int k) { st.queue.mpr = k; }
void setbta(State& st, float f) { st.queue.bta = f; }

void setfrq(State& st, float f) {
    // The floor caps mtr at 100 (1 / 0.01 + 0.1, truncated), also for zero or negative f.
    const float g = std::max(f, 0.01f);
    // Adding 0.1 keeps a quotient just under a whole number from truncating one low: 0.2 gives
    // 5.1, so 5.
    st.queue.mtr = numlib::toint(static_cast<float>(1.0f / g + 0.1f));
}

void speed(State& st, int s) {
    static constexpr int levels[5] = {9999, 20, 20, 10, 5};
    // 9.0e30 makes the reciprocal vanish, so levels 1 and 2 get mtr = 0.
    static constexpr float freqs[5] = {9.0e30f, 9.0e30f, 0.2f, 0.2f, 0.2f};
    const int k = std::clamp(s, 1, 5) - 1;
    setmpr(st, levels[k]);
    setfrq(st, freqs[k]);
}

// Seed 0 makes every deviate 0, so shuffle keeps the order 1..n.
void stseed(State& st, int seed) { st.seed = seed; }
void seteps(State& st, double e) { st.lsf_eps = e; }

}  // namespace zarn36

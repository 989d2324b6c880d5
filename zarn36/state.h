// State of the spline library: the control settings, the parent queue,
// the interaction rule, the evaluators' category-code switches and the sample-reuse
// generator. The export layer makes one per call from the defaults; internals take it
// explicitly.
#ifndef ZARN36_STATE_H
#define ZARN36_STATE_H

#include <cstdint>
#include <vector>

namespace zarn36 {

// Settings of the fit driver.
struct DriverSettings {
    int ms = 0;
    float df = 3.0f;
    int il = 0;
    float fv = 0.0f;
    int report = 6;  // report unit; the exports set it to 0
    int ic = 0;
    int nxv = 0;
};

// Settings of the forward and backward passes.
struct PassSettings {
    float fln = -1.0f;
    float alf = 0.05f;
    int mincnt = 5;
    float cta = 0.666667f;
    float ctl = 0.333333f;
    double alr = 1.0e-7;
    int xvflag = 0;  // record the backward sequence for sample reuse
};

// Settings of the parent queue.
struct QueueSettings {
    int mpr = 10;
    int mtr = 5;
    float bta = 1.0f;
};

// The parent queue of the forward pass, rebuilt at the start of every pass. Its arrays
// hold the constant and at most nk basis functions (capacity nk + 1), 1-based.
struct ParentQueue {
    int cap = 0;
    int nq = 0;
    int cursor = 0;
    int it = 0;
    int kpr = 0;
    std::vector<int> parent, var, vstamp, order;
    std::vector<float> priority, stamp, key;
};

// Workers of a fit. threads 0 reads ZARN36_THREADS at each fit; a step whose work (about
// one unit per observation and orthonormal column) is below min_work runs serially.
// For tests, as when memory runs out: the workers obtain at most `areas` sets of work
// areas for sample-reuse trials of their own, and with trial_no_memory every trial fitted
// ahead on the workers fails to obtain memory.
struct ThreadSettings {
    int threads = 0;
    double min_work = 2.0e5;
    int areas = 2147483647;
    bool trial_no_memory = false;
};

struct State {
    DriverSettings driver;
    PassSettings pass;
    QueueSettings queue;
    ThreadSettings workers;
    ParentQueue pq;
    int elg_rule = 0;                  // the eligibility test's copy of ic
    std::vector<std::int32_t> pairs;   // prohibited variable pairs (i < j), 2 per pair
    int fzarn_codes = 0;               // category-code switch of the linear evaluator
    int czarn_codes = 0;               // category-code switch of the cubic evaluator
    std::int32_t seed = 987654321;     // sample-reuse generator
    double lsf_eps = 1.0e-5;           // ridge fraction of lsf
};

}  // namespace zarn36

#endif

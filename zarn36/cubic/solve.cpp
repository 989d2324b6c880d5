// The least-squares solve shared by the cubic stage and the logistic refit.
#include "cubic/solve.h"

#include <vector>

#include "backward/lsq.h"
#include "state.h"

namespace zarn36 {

bool solvenormal(const State& st, int ld, int m, int rhs, double ybar, const double* a,
                 double* sol, double& a0, double* factor) {
    // lsf overwrites the solution with the right-hand side before it factors, so the
    // previous values are restored when it finds no solution.
    std::vector<double> keep(sol, sol + m);
    const double a0keep = a0;
    double g = 0.0;
    lsf(ld, m, rhs, ybar, a, sol, a0, g, factor, 1, st.lsf_eps);
    if (g < 9.9e30) return true;
    for (int i = 0; i < m; ++i) sol[i] = keep[i];
    a0 = a0keep;
    return false;
}

}  // namespace zarn36

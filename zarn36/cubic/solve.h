// The least-squares solve shared by the cubic stage and the logistic refit.
#ifndef ZARN36_CUBIC_SOLVE_H
#define ZARN36_CUBIC_SOLVE_H

namespace zarn36 {

struct State;

// Solves the centred normal equations of m columns held in a (leading dimension ld:
// cross products in columns 1..m, right-hand side in column rhs, column means in rhs + 1)
// by lsf's ridged Cholesky, into sol (m values) and the intercept a0 = ybar - sum of
// mean * coefficient; factor holds ld * m doubles. When lsf finds no solution, sol and
// a0 keep the values they had and false is returned.
bool solvenormal(const State& st, int ld, int m, int rhs, double ybar, const double* a,
                 double* sol, double& a0, double* factor);

}  // namespace zarn36

#endif

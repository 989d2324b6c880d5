// Beta quantiles: a bracketing zero finder driven by reverse communication, and the
// solve of I_x(a, b) = p for x.
#ifndef DLLQUANTILE_BETASOLVE_H
#define DLLQUANTILE_BETASOLVE_H

namespace dq {

// Working values of the zero finder; they persist across rootstep calls of one solve.
struct RootState {
    double lowend = 0, highend = 0, abstol = 0, reltol = 0;
    double a = 0, fa = 0, b = 0, fb = 0, c = 0, fc = 0, d = 0, fd = 0;
    double tol = 0, m = 0, mb = 0, num = 0, den = 0, w = 0;
    int ext = 0;
    bool first = false;
    int resume = 0;
};

void rootinit(RootState& st, const double& lowend, const double& highend, const double& abstol,
              const double& reltol);

// One step of the search for a sign change of f on [lowend, highend]. Start with
// status <= 0; on status 1 evaluate f at x into fx and call again; status 0 is
// convergence (xlo the best estimate, xhi the contrapoint), -1 failure.
void rootstep(RootState& st, int& status, double& x, const double& fx, double& xlo, double& xhi,
              int& endlow, int& fpositive);

// Mode 2 only: x (and y = 1 - x) with I_x(a, b) = p, q = 1 - p. status 0 on convergence;
// -2, -3, -6, -7, 3 for rejected p, q, a, b, p + q (x and y not written); 1 or 2 for a
// search without a sign change; 4 for a search whose tails were not a number (x, y not written).
void betasolve(const int& mode, const double& p, const double& q, double& x, double& y,
               const double& a, const double& b, int& status, double& limit);

}  // namespace dq

#endif

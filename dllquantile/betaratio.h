// The regularized incomplete beta ratio I_x(a, b) and its complement, by seven methods
// chosen from the sizes of a, b and x.
#ifndef DLLQUANTILE_BETARATIO_H
#define DLLQUANTILE_BETARATIO_H

namespace dq {

// The method routines in the order betaratio called them (for tests).
enum class Method { smallb, smalla, series, shift, gamexp, contfrac, asymp, ratio };

struct Trace {
    Method steps[6];
    int n = 0;
    void add(Method m) {
        if (n < 6) steps[n++] = m;
    }
};

// lower = I_x(a, b), upper = 1 - I_x(a, b); x <= 0 gives (0, 1), y <= 0 gives (1, 0).
void betatails(const double& x, const double& y, const double& a, const double& b,
               double& lower, double& upper);

// w = I_x(a, b), w1 = 1 - w, err the input check code (0 when accepted).
void betaratio(const double& a, const double& b, const double& x, const double& y, double& w,
               double& w1, int& err, Trace* trace = nullptr);

double ibseries(const double& a, const double& b, const double& x, const double& tol);
double ibshift(const double& a, const double& b, const double& x, const double& y, const int& n,
               const double& tol);
double ibcontfrac(const double& a, const double& b, const double& x, const double& y,
                  const double& lambda, const double& tol);
void ibgamexp(const double& a, const double& b, const double& x, const double& y, double& w,
              const double& tol, int& err);
double ibasymp(const double& a, const double& b, const double& lambda, const double& tol);
double ibsmalla(const double& a, const double& b, const double& x, const double& tol);
double ibsmallb(const double& a, const double& b, const double& x, const double& tol);
double ibfront(const double& a, const double& b, const double& x, const double& y);
double ibfrontexp(const int& mu, const double& a, const double& b, const double& x,
                  const double& y);

}  // namespace dq

#endif

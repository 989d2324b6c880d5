// Machine constants and the double-precision special functions behind the incomplete
// beta ratio. Every routine takes its arguments by address, returns its result, keeps
// no state and never prints.
#ifndef DLLQUANTILE_SUPPORT_H
#define DLLQUANTILE_SUPPORT_H

namespace dq {

int machint(const int& i);           // IEEE integer and floating-point parameters, i = 1..10
double machreal(const int& k);       // 1: 2^-52, 2: 2^-1022, >= 3: largest double
double explimit(const int& l);       // largest (l = 0) or most negative (l != 0) safe exponent
double lnplus1(const double& a);     // ln(1 + a)
double xminuslnplus1(const double& x);  // x - ln(1 + x)
double expminus1(const double& x);   // e^x - 1
double expsum(const int& mu, const double& x);  // e^(mu + x)
double gammam1(const double& a);     // 1/Gamma(a + 1) - 1, -0.5 <= a <= 1.5
double lngamma1p(const double& a);   // ln Gamma(1 + a), -0.2 <= a <= 1.25
double lngamma(const double& a);     // ln Gamma(a), a > 0
double lngammasum(const double& a, const double& b);  // ln Gamma(a + b), 1 <= a, b <= 2
double lngamratio(const double& a, const double& b);  // ln(Gamma(b) / Gamma(a + b)), b >= 8
double stirlingdiff(const double& a, const double& b);  // D(a) + D(b) - D(a + b), a, b >= 8
double lnbeta(const double& a, const double& b);      // ln B(a, b)
double erfvalue(const double& x);                     // erf(x)
double erfcscaled(const int& ind, const double& x);   // erfc(x), or e^(x^2) erfc(x) if ind != 0
double digamma(const double& x);                      // psi(x)
// P(a, x) and Q(a, x) for 0 <= a <= 1, given r = e^-x x^a / Gamma(a).
void incgamsmall(const double& a, const double& x, const double& r, double& p, double& q,
                 const double& tol);

inline double fmax2(const double& a, const double& b) { return a > b ? a : b; }
inline double fmin2(const double& a, const double& b) { return a < b ? a : b; }
// |a| with the sign of b (plus when b >= 0).
inline double fsign(const double& a, const double& b) {
    double m = a < 0 ? -a : a;
    return b >= 0 ? m : -m;
}
// Term limit of the open-ended series and continued fractions. Convergent arguments need
// far fewer terms; a sum that has not converged by then (infinite or not-a-number shapes)
// gives up with a result that is not a number.
constexpr int kMaxTerms = 100000;
constexpr double kNotANumber = __builtin_nan("");

// Truncation toward zero; NaN or out of int range gives -2147483648.
int ftrunc(const double& a);

}  // namespace dq

#endif

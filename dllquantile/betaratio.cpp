// Incomplete beta ratio: a driver that computes the smaller tail directly and seven
// methods (power series, shift by recurrence, continued fraction, incomplete-gamma
// expansion, asymptotic expansion, and the series for a very small a or b).
#include "betaratio.h"

#include <cmath>

#include "fmath.h"
#include "support.h"

namespace dq {

using numlib::fexp;
using numlib::flog;
using numlib::fpow;
using numlib::fsqrt;

namespace {

constexpr double kSmallestNormal = 0x1p-1022;

const double kLn07 = flog(0.7);
const double kLn09 = flog(0.9);

// v^y <= bound for 0 < y <= 1: decided from y ln v when that lies clearly (1e-9) away from
// ln bound, which the error of either form (below 1e-12) cannot cross; otherwise by fpow.
inline bool powatmost(double v, double y, double bound, double lnbound) {
    double t = y * flog(v);
    double lb = lnbound;
    if (t < lb - 1e-9) return true;
    if (t > lb + 1e-9) return false;
    return fpow(v, y) <= bound;
}

// (1 + gammam1(apb - 1))/apb for apb > 1, else 1 + gammam1(apb): 1/Gamma(apb).
inline double recipgamma(double apb) {
    if (apb > 1.0) return (1.0 + gammam1(apb - 1.0)) / apb;
    return 1.0 + gammam1(apb);
}

// x^a y^b / B(a, b), times e^mu when scaled (through expsum, without the test for x or y = 0).
double front(bool scaled, int mu, double a, double b, double x, double y) {
    auto ex = [&](double e) { return scaled ? expsum(mu, e) : fexp(e); };
    if (!scaled && (x == 0.0 || y == 0.0)) return 0.0;
    double a0 = fmin2(a, b);
    if (a0 < 8.0) {
        double lnx, lny;
        if (x <= 0.375) {
            lnx = flog(x);
            lny = lnplus1(-x);
        } else if (y > 0.375) {
            lnx = flog(x);
            lny = flog(y);
        } else {
            lnx = lnplus1(-y);
            lny = flog(y);
        }
        double z = a * lnx + b * lny;
        if (a0 >= 1.0) return ex(z - lnbeta(a, b));
        double b0 = fmax2(a, b);
        if (b0 >= 8.0) {
            double u = lngamma1p(a0) + lngamratio(a0, b0);
            return a0 * ex(z - u);
        }
        if (b0 > 1.0) {
            double u = lngamma1p(a0);
            int n = ftrunc(b0 - 1.0);
            if (n >= 1) {
                double c = 1.0;
                for (int i = 1; i <= n; ++i) {
                    b0 = b0 - 1.0;
                    c = c * b0 / (a0 + b0);
                }
                u = u + flog(c);
            }
            z = z - u;
            b0 = b0 - 1.0;
            double t = recipgamma(a0 + b0);
            return a0 * ex(z) * (1.0 + gammam1(b0)) / t;
        }
        double e = ex(z);
        if (e == 0.0) return 0.0;
        double c = (1.0 + gammam1(a)) * (1.0 + gammam1(b)) / recipgamma(a + b);
        return e * (a0 * c) / (1.0 + a0 / b0);
    }
    // Both parameters >= 8: expansions about the mode x0.
    double h, x0, y0, lambda;
    if (a > b) {
        h = b / a;
        x0 = 1.0 / (1.0 + h);
        y0 = h / (1.0 + h);
        lambda = (a + b) * y - b;
    } else {
        h = a / b;
        x0 = h / (1.0 + h);
        y0 = 1.0 / (1.0 + h);
        lambda = a - (a + b) * x;
    }
    double e = -lambda / a;
    double u = std::fabs(e) > 0.6 ? e - flog(x / x0) : xminuslnplus1(e);
    e = lambda / b;
    double v = std::fabs(e) > 0.6 ? e - flog(y / y0) : xminuslnplus1(e);
    constexpr double c = 0.398942280401433;  // 1/sqrt(2 pi)
    return c * fsqrt(b * x0) * ex(-(a * u + b * v)) * fexp(-stirlingdiff(a, b));
}

}  // namespace

double ibfront(const double& a, const double& b, const double& x, const double& y) {
    return front(false, 0, a, b, x, y);
}

double ibfrontexp(const int& mu, const double& a, const double& b, const double& x,
                  const double& y) {
    return front(true, mu, a, b, x, y);
}

// I_x(a, b) by the power series in x, for b <= 1 or b x <= 0.7; front factor
// x^a / (a B(a, b)) from lnbeta, or from lngamma1p and gammam1 when min(a, b) < 1.
double ibseries(const double& a, const double& b, const double& x, const double& tol) {
    if (x == 0.0) return 0.0;
    double r;
    double a0 = fmin2(a, b);
    if (a0 >= 1.0) {
        double z = a * flog(x) - lnbeta(a, b);
        r = fexp(z) / a;
    } else {
        double b0 = fmax2(a, b);
        if (b0 >= 8.0) {
            double u = lngamma1p(a0) + lngamratio(a0, b0);
            r = (a0 / a) * fexp(a * flog(x) - u);
        } else if (b0 > 1.0) {
            double u = lngamma1p(a0);
            int m = ftrunc(b0 - 1.0);
            if (m >= 1) {
                double c = 1.0;
                for (int i = 1; i <= m; ++i) {
                    b0 = b0 - 1.0;
                    c = c * b0 / (a0 + b0);
                }
                u = u + flog(c);
            }
            double z = a * flog(x) - u;
            b0 = b0 - 1.0;
            double t = recipgamma(a0 + b0);
            r = fexp(z) * (a0 / a) * (1.0 + gammam1(b0)) / t;
        } else {
            r = fpow(x, a);
            if (r == 0.0) return 0.0;
            double apb = a + b;
            double z = recipgamma(apb);
            double c = (1.0 + gammam1(a)) * (1.0 + gammam1(b)) / z;
            r = r * c * (b / apb);
        }
    }
    if (r == 0.0 || a <= 0.1 * tol) return r;
    double sum = 0.0;
    double n = 0.0;
    double c = 1.0;
    double bound = tol / a;
    double t;
    int terms = 0;
    do {
        if (++terms > kMaxTerms) return kNotANumber;
        n = n + 1.0;
        c = c * ((0.5 - b / n) + 0.5) * x;
        t = c / (a + n);
        sum = sum + t;
    } while (std::fabs(t) > bound);
    return r * (1.0 + a * sum);
}

// I_x(a, b) - I_x(a + n, b) as the front factor times a finite sum of n terms; the first
// terms are summed without a test while they still grow.
double ibshift(const double& a, const double& b, const double& x, const double& y, const int& n,
               const double& tol) {
    double apb = a + b;
    double ap1 = a + 1.0;
    int mu = 0;
    double d = 1.0;
    auto scaleup = [&] {  // carry the front factor as e^mu x^a y^b / B(a, b), start at e^-mu
        mu = ftrunc(std::fabs(explimit(1)));
        int k = ftrunc(explimit(0));
        if (k < mu) mu = k;
        d = fexp(-static_cast<double>(mu));
    };
    if (n != 1 && a >= 1.0 && apb >= 1.1 * ap1) scaleup();
    double r = ibfrontexp(mu, a, b, x, y) / a;
    // An unscaled front factor below the normal range has lost its digits (or is 0) while
    // the sum it multiplies may be large: redo it scaled.
    if (mu == 0 && n != 1 && r < kSmallestNormal) {
        scaleup();
        r = ibfrontexp(mu, a, b, x, y) / a;
    }
    if (n == 1 || r == 0.0) return r;
    int nm1 = n - 1;
    double w = d;
    int k = 0;
    if (b > 1.0) {
        if (y > 1e-4) {
            double t = (b - 1.0) * x / y - a;
            if (!(t >= 1.0))
                k = 0;
            else if (t >= nm1)
                k = nm1;
            else
                k = ftrunc(t);
        } else {
            k = nm1;
        }
        for (int i = 1; i <= k; ++i) {
            d = ((apb + (i - 1)) / (ap1 + (i - 1))) * x * d;
            w = w + d;
        }
        if (k == nm1) return r * w;
    }
    for (int i = k + 1; i <= nm1; ++i) {
        d = ((apb + (i - 1)) / (ap1 + (i - 1))) * x * d;
        w = w + d;
        if (d <= tol * w) break;
    }
    return r * w;
}

// I_x(a, b) for a, b > 1 by its continued fraction, evaluated forward with rescaling.
double ibcontfrac(const double& a, const double& b, const double& x, const double& y,
                  const double& lambda, const double& tol) {
    double r0 = ibfront(a, b, x, y);
    if (r0 == 0.0) return 0.0;
    double c = 1.0 + lambda;
    double c0 = b / a;
    double c1 = 1.0 + 1.0 / a;
    double yp1 = y + 1.0;
    double n = 0.0, p = 1.0, s = a + 1.0;
    double an = 0.0, bn = 1.0, anp1 = 1.0, bnp1 = c / c1;
    double r = c1 / c;
    for (int terms = 1;; ++terms) {
        if (terms > kMaxTerms) return kNotANumber;
        n = n + 1.0;
        double t = n / a;
        double w = n * (b - n) * x;
        double e = a / s;
        double alpha = (p * (p + c0) * e * e) * (w * x);
        e = (1.0 + t) / (c1 + t + t);
        double beta = n + w / s + e * (c + n * yp1);
        p = 1.0 + t;
        s = s + 2.0;
        t = alpha * an + beta * anp1;
        an = anp1;
        anp1 = t;
        t = alpha * bn + beta * bnp1;
        bn = bnp1;
        bnp1 = t;
        double rprev = r;
        r = anp1 / bnp1;
        if (std::fabs(r - rprev) <= tol * r) break;
        an = an / bnp1;
        bn = bn / bnp1;
        anp1 = r;
        bnp1 = 1.0;
    }
    return r0 * r;
}

// Adds to w the expansion of I_x(a, b) in incomplete gamma ratios Q(b + 2k, z), for large
// a and b <= 1, at most 30 terms; err = 1 when it cannot start or its sum turns non-positive.
void ibgamexp(const double& a, const double& b, const double& x, const double& y, double& w,
              const double& tol, int& err) {
    double bm1 = (b - 0.5) - 0.5;
    double nu = a + 0.5 * bm1;
    double lnx = y > 0.375 ? flog(x) : lnplus1(-y);
    double z = -nu * lnx;
    if (b * z == 0.0) {
        err = 1;
        return;
    }
    double r = b * (1.0 + gammam1(b)) * fexp(b * flog(z)) * fexp(a * lnx) * fexp(0.5 * bm1 * lnx);
    double u = r * fexp(-(lngamratio(b, a) + b * flog(nu)));
    if (u == 0.0) {
        err = 1;
        return;
    }
    double p, q;
    incgamsmall(b, z, r, p, q, tol);
    double v = 0.25 * ((1.0 / nu) * (1.0 / nu));
    double t2 = 0.25 * (lnx * lnx);
    double l = w / u;
    double j = q / r;
    double sum = j;
    double t = 1.0;
    double cn = 1.0;
    double tn = 0.0;
    double c[31], d[31];
    for (int n = 1; n <= 30; ++n) {
        double btn = b + tn;
        j = (btn * (btn + 1.0) * j + (z + btn + 1.0) * t) * v;
        tn = tn + 2.0;
        t = t * t2;
        cn = cn / (tn * (tn + 1.0));
        c[n] = cn;
        double s = 0.0;
        double coef = b - n;
        for (int i = 1; i <= n - 1; ++i) {
            s = s + coef * c[i] * d[n - i];
            coef = coef + b;
        }
        d[n] = bm1 * cn + s / n;
        double dj = d[n] * j;
        sum = sum + dj;
        if (sum <= 0.0) {
            err = 1;
            return;
        }
        if (std::fabs(dj) <= tol * (sum + l)) break;
    }
    err = 0;
    w = w + u * sum;
}

// I_x(a, b) for large a and b by the asymptotic expansion in the deviation lambda, with
// erfc of sqrt(f) and orders up to 20.
double ibasymp(const double& a, const double& b, const double& lambda, const double& tol) {
    constexpr double e0 = 1.12837916709551;   // 2/sqrt(pi)
    constexpr double e1 = 0.353553390593274;  // 2^(-3/2)
    constexpr int num = 20;
    double mn = fmin2(a, b);
    double mx = fmax2(a, b);
    double h = mn / mx;
    double r0 = 1.0 / (1.0 + h);
    double r1 = (b - a) / mx;
    double w0 = 1.0 / fsqrt(mn * (1.0 + h));
    double f = a * xminuslnplus1(-lambda / a) + b * xminuslnplus1(lambda / b);
    double t = fexp(-f);
    if (t == 0.0) return 0.0;
    double z0 = fsqrt(f);
    double z = 0.5 * (z0 / e1);
    double z2 = f + f;
    double A[num + 2], B[num + 2], C[num + 2], D[num + 2];
    A[1] = (2.0 / 3.0) * r1;
    C[1] = -0.5 * A[1];
    D[1] = -C[1];
    double j0 = (0.5 / e0) * erfcscaled(1, z0);
    double j1 = e1;
    double sum = j0 + D[1] * w0 * j1;
    double s = 1.0, h2 = h * h, hn = 1.0, w = w0, znm1 = z, zn = z2;
    for (int n = 2; n <= num; n += 2) {
        hn = h2 * hn;
        A[n] = 2.0 * r0 * (1.0 + h * hn) / (n + 2.0);
        s = s + hn;
        A[n + 1] = 2.0 * r1 * s / (n + 3.0);
        for (int i = n; i <= n + 1; ++i) {
            double r = -0.5 * (i + 1.0);
            B[1] = r * A[1];
            for (int m = 2; m <= i; ++m) {
                double bsum = 0.0;
                for (int jj = 1; jj <= m - 1; ++jj) bsum = bsum + (jj * r - (m - jj)) * A[jj] * B[m - jj];
                B[m] = r * A[m] + bsum / m;
            }
            C[i] = B[i] / (i + 1.0);
            double dsum = 0.0;
            for (int jj = 1; jj <= i - 1; ++jj) dsum = dsum + D[i - jj] * C[jj];
            D[i] = -(dsum + C[i]);
        }
        j0 = e1 * znm1 + (n - 1.0) * j0;
        j1 = e1 * zn + n * j1;
        znm1 = z2 * znm1;
        zn = z2 * zn;
        w = w0 * w;
        double t0 = D[n] * w * j0;
        w = w0 * w;
        double t1 = D[n + 1] * w * j1;
        sum = sum + (t0 + t1);
        if (std::fabs(t0) + std::fabs(t1) <= tol * sum) break;
    }
    return e0 * t * fexp(-stirlingdiff(a, b)) * sum;
}

// 1 - I_x(a, b) for a <= min(tol, tol b), b x <= 1, x <= 0.5: -a (c + series), with c
// from digamma(b) when b tol <= 0.02.
double ibsmalla(const double& a, const double& b, const double& x, const double& tol) {
    constexpr double g = 0.577215664901533;  // Euler's constant
    double bx = b * x;
    double t = x - bx;
    double c;
    if (b * tol <= 0.02)
        c = flog(x) + digamma(b) + g + t;
    else
        c = flog(bx) + g + t;
    double bound = 5.0 * tol * std::fabs(c);
    double j = 1.0, s = 0.0, aj;
    int terms = 0;
    do {
        if (++terms > kMaxTerms) return kNotANumber;
        j = j + 1.0;
        t = t * (x - bx / j);
        aj = t / j;
        s = s + aj;
    } while (std::fabs(aj) > bound);
    return -a * (c + s);
}

// I_x(a, b) for b < min(tol, tol a), x <= 0.5: (b/a) x^a (1 + a sum x^k/(a + k)).
double ibsmallb(const double& a, const double& b, const double& x, const double& tol) {
    double r = 1.0;
    if (a > 0.001 * tol) {
        double t = a * flog(x);
        if (t < explimit(1)) return 0.0;
        r = fexp(t);
    }
    r = (b / a) * r;
    double bound = tol / a;
    double an = a + 1.0;
    double t = x;
    double s = t / an;
    double c;
    int terms = 0;
    do {
        if (++terms > kMaxTerms) return kNotANumber;
        an = an + 1.0;
        t = x * t;
        c = t / an;
        s = s + c;
    } while (std::fabs(c) > bound);
    return r * (1.0 + a * s);
}

// Both tails of I_x(a, b): checks the arguments, settles the degenerate cases, reduces the
// problem so that the smaller tail is computed directly by one method (or a shift followed
// by a second one), and returns the other tail as (0.5 - t) + 0.5.
void betaratio(const double& a, const double& b, const double& x, const double& y, double& w,
               double& w1, int& err, Trace* trace) {
    auto note = [&](Method m) {
        if (trace) trace->add(m);
    };
    double eps = machreal(1);
    w = 0.0;
    w1 = 0.0;
    if (a < 0.0 || b < 0.0) {
        err = 1;
        return;
    }
    if (a == 0.0 && b == 0.0) {
        err = 2;
        return;
    }
    if (x < 0.0 || x > 1.0) {
        err = 3;
        return;
    }
    if (y < 0.0 || y > 1.0) {
        err = 4;
        return;
    }
    if (std::fabs(((x + y) - 0.5) - 0.5) > 3.0 * eps) {
        err = 5;
        return;
    }
    err = 0;
    if (x == 0.0) {
        if (a == 0.0) {
            err = 6;
            return;
        }
        w = 0.0;
        w1 = 1.0;
        return;
    }
    if (y == 0.0) {
        if (b == 0.0) {
            err = 7;
            return;
        }
        w = 1.0;
        w1 = 0.0;
        return;
    }
    if (a == 0.0) {
        w = 1.0;
        w1 = 0.0;
        return;
    }
    if (b == 0.0) {
        w = 0.0;
        w1 = 1.0;
        return;
    }
    eps = fmax2(eps, 1e-15);
    if (fmax2(a, b) < 0.001 * eps) {
        note(Method::ratio);
        w = b / (a + b);
        w1 = a / (a + b);
        return;
    }

    bool ind = false;
    double a0 = a, b0 = b, x0 = x, y0 = y;
    auto swap = [&] {
        ind = true;
        a0 = b;
        b0 = a;
        x0 = y;
        y0 = x;
    };
    // Which tail a branch computed: the lower (w) or the upper (w1).
    bool upper = false;

    if (fmin2(a0, b0) <= 1.0) {
        if (x > 0.5) swap();
        bool expand = false;  // shift-and-expand of the upper tail
        bool shift = false;
        if (b0 < fmin2(eps, eps * a0)) {
            note(Method::smallb);
            w = ibsmallb(a0, b0, x0, eps);
        } else if (a0 < fmin2(eps, eps * b0) && b0 * x0 <= 1.0) {
            note(Method::smalla);
            w1 = ibsmalla(a0, b0, x0, eps);
            upper = true;
        } else if (fmax2(a0, b0) > 1.0) {
            if (b0 <= 1.0) {
                note(Method::series);
                w = ibseries(a0, b0, x0, eps);
            } else if (x0 >= 0.3) {
                note(Method::series);
                w1 = ibseries(b0, a0, y0, eps);
                upper = true;
            } else if (x0 < 0.1 && powatmost(x0 * b0, a0, 0.7, kLn07)) {
                note(Method::series);
                w = ibseries(a0, b0, x0, eps);
            } else if (b0 > 15.0) {
                w1 = 0.0;
                expand = true;
            } else {
                expand = shift = true;
            }
        } else {
            if (a0 >= fmin2(0.2, b0) || powatmost(x0, a0, 0.9, kLn09)) {
                note(Method::series);
                w = ibseries(a0, b0, x0, eps);
            } else if (x0 >= 0.3) {
                note(Method::series);
                w1 = ibseries(b0, a0, y0, eps);
                upper = true;
            } else {
                expand = shift = true;
            }
        }
        if (expand) {
            if (shift) {
                const int n = 20;
                note(Method::shift);
                w1 = ibshift(b0, a0, y0, x0, n, eps);
                b0 = b0 + n;
            }
            note(Method::gamexp);
            int ierr;
            ibgamexp(b0, a0, y0, x0, w1, 15.0 * eps, ierr);
            upper = true;
        }
    } else {
        double lambda = a > b ? (a + b) * y - b : a - (a + b) * x;
        if (lambda < 0.0) {
            swap();
            lambda = std::fabs(lambda);
        }
        if (b0 < 40.0 && b0 * x0 <= 0.7) {
            note(Method::series);
            w = ibseries(a0, b0, x0, eps);
        } else if (b0 < 40.0) {
            int n = ftrunc(b0);
            b0 = b0 - n;
            if (b0 == 0.0) {
                n = n - 1;
                b0 = 1.0;
            }
            note(Method::shift);
            w = ibshift(b0, a0, y0, x0, n, eps);
            if (x0 <= 0.7) {
                note(Method::series);
                w = w + ibseries(a0, b0, x0, eps);
            } else {
                if (a0 <= 15.0) {
                    const int n20 = 20;
                    note(Method::shift);
                    w = w + ibshift(a0, b0, x0, y0, n20, eps);
                    a0 = a0 + n20;
                }
                note(Method::gamexp);
                int ierr;
                ibgamexp(a0, b0, x0, y0, w, 15.0 * eps, ierr);
            }
        } else {
            double lim = a0 > b0 ? b0 : a0;
            if (lim <= 100.0 || lambda > 0.03 * lim) {
                note(Method::contfrac);
                w = ibcontfrac(a0, b0, x0, y0, lambda, 15.0 * eps);
            } else {
                note(Method::asymp);
                w = ibasymp(a0, b0, lambda, 100.0 * eps);
            }
        }
    }
    if (upper)
        w = (0.5 - w1) + 0.5;
    else
        w1 = (0.5 - w) + 0.5;
    if (ind) {
        double t = w;
        w = w1;
        w1 = t;
    }
}

// The tails the quantile search needs, with the ends of [0, 1] settled directly.
void betatails(const double& x, const double& y, const double& a, const double& b,
               double& lower, double& upper) {
    if (!(x > 0.0)) {
        lower = 0.0;
        upper = 1.0;
        return;
    }
    if (y <= 0.0) {
        lower = 1.0;
        upper = 0.0;
        return;
    }
    int err;
    betaratio(a, b, x, y, lower, upper, err);
}

}  // namespace dq

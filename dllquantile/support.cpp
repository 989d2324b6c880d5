// Special functions of the incomplete beta ratio: rational and polynomial forms on
// fixed ranges. Coefficients are listed in ascending powers; the forms are evaluated
// by Horner's rule from the highest power down.
#include "support.h"

#include <cmath>

#include "fmath.h"
#include "toint.h"

namespace dq {

using numlib::fcos;
using numlib::fexp;
using numlib::flog;
using numlib::fsin;
using numlib::fsqrt;

namespace {

// Horner's rule over coefficients c[0] + c[1] t + ... + c[N-1] t^(N-1).
template <int N>
inline double poly(const double (&c)[N], double t) {
    double s = c[N - 1];
    for (int i = N - 2; i >= 0; --i) s = s * t + c[i];
    return s;
}

// 1 + d[0] t + ... + d[N-1] t^N: a denominator whose constant term is exactly 1.
template <int N>
inline double poly1(const double (&d)[N], double t) {
    double s = d[N - 1];
    for (int i = N - 2; i >= 0; --i) s = s * t + d[i];
    return s * t + 1.0;
}

// Stirling coefficients c0..c5 of Delta(z), ln Gamma(z) = (z - 0.5) ln z - z + 0.5 ln 2pi + Delta(z).
constexpr double kStirling[6] = {0.0833333333333333, -0.00277777777760991, 7.93650666825390e-04,
                                 -5.95202931351870e-04, 8.37308034031215e-04,
                                 -0.00165322962780713};

// The series (c/b) (c0 + c1 s3 t + c2 s5 t^2 + ... + c5 s11 t^5) with t = 1/b^2 shared by
// lngamratio and stirlingdiff; x is the reduced ratio that builds s3..s11.
inline double stirlingseries(double x, double c, double b) {
    const double* k = kStirling;
    double x2 = x * x;
    double s3 = 1.0 + (x + x2);
    double s5 = 1.0 + (x + x2 * s3);
    double s7 = 1.0 + (x + x2 * s5);
    double s9 = 1.0 + (x + x2 * s7);
    double s11 = 1.0 + (x + x2 * s9);
    double t = (1.0 / b) * (1.0 / b);
    double w = ((((k[5] * s11 * t + k[4] * s9) * t + k[3] * s7) * t + k[2] * s5) * t +
                k[1] * s3) * t + k[0];
    return w * (c / b);
}

// Numerator and denominator coefficients of the erf / erfc forms.
constexpr double kErfA[5] = {0.128379167095513, 0.0479137145607681, 0.0323076579225834,
                             -0.00133733772997339, 7.71058495001320e-05};
constexpr double kErfB[3] = {0.375795757275549, 0.0538971687740286, 0.00301048631703895};
constexpr double kErfP[8] = {300.459261020162, 451.918953711873, 339.320816734344,
                             152.989285046940, 43.1622272220567, 7.21175825088309,
                             0.564195517478974, -1.36864857382717e-07};
constexpr double kErfQ[8] = {300.459260956983, 790.950925327898, 931.354094850610,
                             638.980264465631, 277.585444743988, 77.0001529352295,
                             12.7827273196294, 1.00000000000000};
constexpr double kErfR[5] = {0.282094791773523, 4.65807828718470, 21.3688200555087,
                             26.2370141675169, 2.10144126479064};
constexpr double kErfS[4] = {18.0124575948747, 99.0191814623914, 187.114811799590,
                             94.1537750555460};
constexpr double kRootPi = 0.564189583547756;  // 1/sqrt(pi)

// erf and erfc numerator on |x| <= 0.5, with the exact 1 added last.
inline double erfsmall(double t) { return poly(kErfA, t) + 1.0; }

// (1/sqrt(pi) - t R(t)) / |x| with t = 1/x^2: e^(x^2) erfc(|x|) for |x| > 4.
inline double erfctail(double t, double ax) {
    double top = poly(kErfR, t);
    double bot = poly1(kErfS, t);
    return (kRootPi - t * top / bot) / ax;
}

}  // namespace

int ftrunc(const double& a) { return numlib::toint(a); }

// IEEE values: integer base, digits and maximum; single and double base digits and exponents.
int machint(const int& i) {
    static constexpr int table[10] = {2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    return (i >= 1 && i <= 10) ? table[i - 1] : 0;
}

// Relative spacing, smallest normal and largest double, built from the machint table.
double machreal(const int& k) {
    int kk = k < 1 ? 1 : k;
    const double b = machint(4);
    if (kk == 1) return std::ldexp(1.0, 1 - machint(8));
    if (kk == 2) return std::ldexp(1.0, machint(9) + 2) / (b * b * b);
    double bm1 = std::ldexp(1.0, machint(8) - 1);
    return ((bm1 - 1.0) * b + (b - 1.0)) / (b * bm1) * std::ldexp(1.0, machint(10) - 2) * b * b;
}

// 0.99999 m ln b with m the largest (l = 0) or smallest (l != 0) exponent of a double.
double explimit(const int& l) {
    int b = machint(4);
    double lnb;
    if (b == 2)
        lnb = 0.69314718055995;
    else if (b == 8)
        lnb = 2.0794415416798;
    else if (b == 16)
        lnb = 2.7725887222398;
    else
        lnb = flog(static_cast<double>(b));
    int m = (l == 0) ? machint(10) : machint(9) - 1;
    return 0.99999 * m * lnb;
}

// ln(1 + a): 2t P(t^2)/Q(t^2) with t = a/(a + 2), degrees (3, 3), for |a| <= 0.375.
double lnplus1(const double& a) {
    static constexpr double p[3] = {-1.29418923021993, 0.405303492862024, -0.0178874546012214};
    static constexpr double q[3] = {-1.62752256355323, 0.747811014037616, -0.0845104217945565};
    if (std::fabs(a) > 0.375) return flog(1.0 + a);
    double t = a / (a + 2.0);
    double t2 = t * t;
    double w = poly1(p, t2) / poly1(q, t2);
    return 2.0 * t * w;
}

// x - ln(1 + x): rational form of degrees (2, 2) in r^2, r = h/(h + 2), after a shift
// of x on -0.39 <= x <= 0.57; the logarithm directly elsewhere.
double xminuslnplus1(const double& x) {
    static constexpr double p[3] = {0.333333333333333, -0.224696413112536, 0.00620886815375787};
    static constexpr double q[2] = {-1.27408923933623, 0.354508718369557};
    if (x < -0.39 || x > 0.57) {
        double w = (x + 0.5) + 0.5;
        return x - flog(w);
    }
    double h, w1;
    if (x < -0.18) {
        h = (x + 0.3) / 0.7;
        w1 = 0.0566749439387324 - 0.3 * h;
    } else if (x > 0.18) {
        h = 0.75 * x - 0.25;
        w1 = 0.0456512608815524 + h / 3.0;
    } else {
        h = x;
        w1 = 0.0;
    }
    double r = h / (h + 2.0);
    double t = r * r;
    double w = poly(p, t) / poly1(q, t);
    return 2.0 * t * (1.0 / (1.0 - r) - r * w) + w1;
}

// e^x - 1: x (1 + p1 x + p2 x^2)/(1 + q1 x + ... + q4 x^4) for |x| <= 0.15.
double expminus1(const double& x) {
    static constexpr double p[2] = {9.14041914819518e-10, 0.0238082361044469};
    static constexpr double q[4] = {-0.499999999085958, 0.107141568980644, -0.0119041179760821,
                                    5.95130811860248e-04};
    if (std::fabs(x) <= 0.15) return x * (poly1(p, x) / poly1(q, x));
    double w = fexp(x);
    if (x > 0.0) return w * ((0.5 - 1.0 / w) + 0.5);
    return (w - 0.5) - 0.5;
}

// e^(mu + x), split into e^mu e^x when the sum could overflow or underflow.
double expsum(const int& mu, const double& x) {
    double w;
    if (x > 0.0) {
        if (mu > 0) return fexp(static_cast<double>(mu)) * fexp(x);
        w = mu + x;
        if (w < 0.0) return fexp(static_cast<double>(mu)) * fexp(x);
    } else {
        if (mu < 0) return fexp(static_cast<double>(mu)) * fexp(x);
        w = mu + x;
        if (w > 0.0) return fexp(static_cast<double>(mu)) * fexp(x);
    }
    return fexp(w);
}

// 1/Gamma(a + 1) - 1 on -0.5 <= a <= 1.5: rational forms of degrees (6, 4) for t > 0 and
// (8, 2) for t < 0, t = a or a - 1.
double gammam1(const double& a) {
    static constexpr double p[7] = {0.577215664901533, -0.409078193005776, -0.230975380857675,
                                    0.0597275330452234, 0.00766968181649490,
                                    -0.00514889771323592, 5.89597428611429e-04};
    static constexpr double q[4] = {0.427569613095214, 0.158451672430138, 0.0261132021441447,
                                    0.00423244297896961};
    static constexpr double r[9] = {-0.422784335098468, -0.771330383816272, -0.244757765222226,
                                    0.118378989872749,  9.30357293360349e-04, -0.0118290993445146,
                                    0.00223047661158249, 2.66505979058923e-04, -1.32674909766242e-04};
    static constexpr double s[2] = {0.273076135303957, 0.0559398236957378};
    double t = a;
    double d = a - 0.5;
    if (d > 0.0) t = d - 0.5;
    if (t == 0.0) return 0.0;
    if (t > 0.0) {
        double w = poly(p, t) / poly1(q, t);
        if (d > 0.0) return (t / a) * ((w - 0.5) - 0.5);
        return a * w;
    }
    double w = poly(r, t) / poly1(s, t);
    if (d > 0.0) return t * w / a;
    return a * ((w + 0.5) + 0.5);
}

// ln Gamma(1 + a) on -0.2 <= a <= 1.25: -a R(a) of degrees (6, 6) below 0.6, x R(x) of
// degrees (5, 5) with x = a - 1 above.
double lngamma1p(const double& a) {
    static constexpr double p[7] = {0.577215664901533, 0.844203922187225, -0.168860593646662,
                                    -0.780427615533591, -0.402055799310489, -0.0673562214325671,
                                    -0.00271935708322958};
    static constexpr double q[6] = {2.88743195473681, 3.12755088914843,  1.56875193295039,
                                    0.361951990101499, 0.0325038868253937, 6.67465618796164e-04};
    static constexpr double r[6] = {0.422784335098467, 0.848044614534529, 0.565221050691933,
                                    0.156513060486551, 0.0170502484022650, 4.97958207639485e-04};
    static constexpr double s[5] = {1.24313399877507, 0.548042109832463, 0.101552187439830,
                                    0.00713309612391000, 1.16165475989616e-04};
    if (a < 0.6) return -a * (poly(p, a) / poly1(q, a));
    double x = (a - 0.5) - 0.5;
    return x * (poly(r, x) / poly1(s, x));
}

// ln Gamma(a), a > 0: lngamma1p after a shift for a < 10, the Stirling series above.
double lngamma(const double& a) {
    if (a <= 0.8) return lngamma1p(a) - flog(a);
    if (a <= 2.25) return lngamma1p((a - 0.5) - 0.5);
    if (a < 10.0) {
        int n = ftrunc(a - 1.25);
        double t = a;
        double w = 1.0;
        for (int i = 1; i <= n; ++i) {
            t = t - 1.0;
            w = t * w;
        }
        return lngamma1p(t - 1.0) + flog(w);
    }
    double t = (1.0 / a) * (1.0 / a);
    double w = poly(kStirling, t) / a;
    return (0.418938533204673 + w) + (a - 0.5) * (flog(a) - 1.0);
}

// ln Gamma(a + b) for 1 <= a, b <= 2 through lngamma1p of x = a + b - 2.
double lngammasum(const double& a, const double& b) {
    double x = a + b - 2.0;
    if (x <= 0.25) return lngamma1p(1.0 + x);
    if (x <= 1.25) return lngamma1p(x) + lnplus1(x);
    return lngamma1p(x - 1.0) + flog(x * (1.0 + x));
}

// ln(Gamma(b)/Gamma(a + b)) for b >= 8: Stirling difference series plus the logarithmic terms,
// the larger of those subtracted last.
double lngamratio(const double& a, const double& b) {
    double h, c, x, d;
    if (a > b) {
        h = b / a;
        c = 1.0 / (1.0 + h);
        x = h / (1.0 + h);
        d = a + (b - 0.5);
    } else {
        h = a / b;
        c = h / (1.0 + h);
        x = 1.0 / (1.0 + h);
        d = b + (a - 0.5);
    }
    double w = stirlingseries(x, c, b);
    double u = d * lnplus1(a / b);
    double v = a * (flog(b) - 1.0);
    if (u > v) return (w - v) - u;
    return (w - u) - v;
}

// Delta(a) + Delta(b) - Delta(a + b) for a, b >= 8 by the Stirling series.
double stirlingdiff(const double& a, const double& b) {
    double a0 = fmin2(a, b);
    double b0 = fmax2(a, b);
    double h = a0 / b0;
    double c = h / (1.0 + h);
    double x = 1.0 / (1.0 + h);
    double w = stirlingseries(x, c, b0);
    double t = (1.0 / a0) * (1.0 / a0);
    return poly(kStirling, t) / a0 + w;
}

// ln B(a, b): Stirling form when both are >= 8, otherwise lngamma terms after reducing
// the arguments below 8 by recurrence.
double lnbeta(const double& a, const double& b) {
    constexpr double e = 0.918938533204673;  // 0.5 ln(2 pi)
    double a0 = fmin2(a, b);
    double b0 = fmax2(a, b);
    if (a0 >= 8.0) {
        double w = stirlingdiff(a0, b0);
        double h = a0 / b0;
        double c = h / (1.0 + h);
        double u = -(a0 - 0.5) * flog(c);
        double v = b0 * lnplus1(h);
        if (u > v) return (((-0.5 * flog(b0) + e) + w) - v) - u;
        return (((-0.5 * flog(b0) + e) + w) - u) - v;
    }
    if (a0 < 1.0) {
        if (b0 >= 8.0) return lngamma(a0) + lngamratio(a0, b0);
        return lngamma(a0) + (lngamma(b0) - lngamma(a0 + b0));
    }
    double w;
    if (a0 <= 2.0) {
        if (b0 <= 2.0) return lngamma(a0) + lngamma(b0) - lngammasum(a0, b0);
        if (b0 >= 8.0) return lngamma(a0) + lngamratio(a0, b0);
        w = 0.0;
    } else {
        int n = ftrunc(a0 - 1.0);
        w = 1.0;
        if (b0 > 1000.0) {
            for (int i = 1; i <= n; ++i) {
                a0 = a0 - 1.0;
                w = w * a0 / (1.0 + a0 / b0);
            }
            return (flog(w) - n * flog(b0)) + (lngamma(a0) + lngamratio(a0, b0));
        }
        for (int i = 1; i <= n; ++i) {
            a0 = a0 - 1.0;
            double h = a0 / b0;
            w = w * h / (1.0 + h);
        }
        w = flog(w);
        if (b0 >= 8.0) return w + lngamma(a0) + lngamratio(a0, b0);
    }
    // b0 < 8: reduce b0 to (1, 2].
    int n = ftrunc(b0 - 1.0);
    double z = 1.0;
    for (int i = 1; i <= n; ++i) {
        b0 = b0 - 1.0;
        z = z * b0 / (a0 + b0);
    }
    return w + flog(z) + (lngamma(a0) + (lngamma(b0) - lngammasum(a0, b0)));
}

// erf(x): x N(x^2)/D(x^2) of degrees (4, 3) on |x| <= 0.5, e^(-x^2) P/Q of degrees (7, 7)
// on (0.5, 4], the asymptotic form in 1/x^2 of degrees (4, 4) on (4, 5.8), 1 beyond.
double erfvalue(const double& x) {
    double ax = std::fabs(x);
    if (ax <= 0.5) {
        double t = x * x;
        return x * (erfsmall(t) / poly1(kErfB, t));
    }
    double r;
    if (ax <= 4.0) {
        r = (0.5 - fexp(-x * x) * poly(kErfP, ax) / poly(kErfQ, ax)) + 0.5;
    } else if (ax < 5.8) {
        double x2 = x * x;
        r = (0.5 - fexp(-x2) * erfctail(1.0 / x2, ax)) + 0.5;
    } else {
        r = 1.0;
    }
    return x < 0.0 ? -r : r;
}

// erfc(x) (ind = 0) or e^(x^2) erfc(x) (ind != 0) with the forms of erfvalue.
double erfcscaled(const int& ind, const double& x) {
    double ax = std::fabs(x);
    if (ax <= 0.5) {
        double t = x * x;
        double r = (0.5 - x * (erfsmall(t) / poly1(kErfB, t))) + 0.5;
        return ind != 0 ? fexp(t) * r : r;
    }
    double r;
    if (ax <= 4.0) {
        r = poly(kErfP, ax) / poly(kErfQ, ax);
    } else {
        if (x <= -5.6) return ind != 0 ? 2.0 * fexp(x * x) : 2.0;
        if (ind == 0 && (x > 100.0 || x * x > -explimit(1))) return 0.0;
        double t = (1.0 / x) * (1.0 / x);
        r = erfctail(t, ax);
    }
    if (ind != 0) return x < 0.0 ? 2.0 * fexp(x * x) - r : r;
    r = fexp(-x * x) * r;
    return x < 0.0 ? 2.0 - r : r;
}

// psi(x): (x - x0) P(x)/Q(x) of degrees (6, 6) on [0.5, 3], ln x - 0.5/x + N(w)/D(w) in
// w = 1/x^2 of degrees (4, 4) above 3; x < 0.5 by reflection with pi cot(pi x).
double digamma(const double& xin) {
    static constexpr double p1[7] = {1305.60269827897, 4138.10161269013, 3633.51846806499,
                                     1186.45200713425, 142.441585084029, 4.77762828042627,
                                     0.00895385022981970};
    static constexpr double q1[7] = {6.91091682714533e-06, 1908.31076596300, 3641.27349079381,
                                     2210.00799247830,     520.752771467162, 44.8452573429826,
                                     1.0};
    static constexpr double p2[5] = {0.0, -0.648157123766197, -4.48616543918019,
                                     -7.01677227766759, -2.12940445131011};
    static constexpr double q2[5] = {7.77788548522962, 54.6117738103215, 89.2920700481861,
                                     32.2703493791143, 1.0};
    constexpr double piov4 = 0.785398163397448;
    constexpr double dx0 = 1.461632144968362341262659542325721325;
    constexpr double xsmall = 1e-9;
    const double xmax1 = fmin2(static_cast<double>(machint(3)), 1.0 / machreal(1));

    double x = xin;
    double aug = 0.0;
    if (x < 0.5) {
        if (std::fabs(x) <= xsmall) {
            if (x == 0.0) return 0.0;
            aug = -1.0 / x;
        } else {
            // pi cot(pi x) from the fraction of x within a quarter period.
            double w = -x;
            double sgn = piov4;
            if (w <= 0.0) {
                w = -w;
                sgn = -sgn;
            }
            if (w >= xmax1) return 0.0;
            w = w - ftrunc(w);
            int nq = ftrunc(w * 4.0);
            w = 4.0 * (w - nq * 0.25);
            int n = nq / 2;
            if (n + n != nq) w = 1.0 - w;
            double z = piov4 * w;
            if ((n / 2) * 2 != n) sgn = -sgn;
            n = (nq + 1) / 2;
            if ((n / 2) * 2 != n) {
                aug = sgn * ((fsin(z) / fcos(z)) * 4.0);
            } else {
                if (z == 0.0) return 0.0;
                aug = sgn * ((fcos(z) / fsin(z)) * 4.0);
            }
        }
        x = 1.0 - x;
    }
    if (x <= 3.0) return (x - dx0) * (poly(p1, x) / poly(q1, x)) + aug;
    if (x < xmax1) {
        double w = 1.0 / (x * x);
        return flog(x) - 0.5 / x + poly(p2, w) / poly(q2, w) + aug;
    }
    return flog(x) + aug;
}

// P(a, x) and Q(a, x) for a <= 1: erf forms for a = 0.5, a power series for x < 1.1 and a
// continued fraction (scaled by r = e^-x x^a / Gamma(a)) above.
void incgamsmall(const double& a, const double& x, const double& r, double& p, double& q,
                 const double& tol) {
    if (a * x == 0.0) {
        if (x <= a) {
            p = 0.0;
            q = 1.0;
        } else {
            p = 1.0;
            q = 0.0;
        }
        return;
    }
    if (a == 0.5) {
        double rx = fsqrt(x);
        if (x < 0.25) {
            p = erfvalue(rx);
            q = (0.5 - p) + 0.5;
        } else {
            q = erfcscaled(0, rx);
            p = (0.5 - q) + 0.5;
        }
        return;
    }
    if (x < 1.1) {
        double an = 3.0;
        double c = x;
        double sum = x / (a + 3.0);
        double bound = 0.1 * tol / (a + 1.0);
        double t;
        int terms = 0;
        do {
            if (++terms > kMaxTerms) {
                p = q = kNotANumber;
                return;
            }
            an = an + 1.0;
            c = -c * (x / an);
            t = c / (a + an);
            sum = sum + t;
        } while (std::fabs(t) > bound);
        double j = a * x * ((sum / 6.0 - 0.5 / (a + 2.0)) * x + 1.0 / (a + 1.0));
        double z = a * flog(x);
        double h = gammam1(a);
        double g = 1.0 + h;
        if ((x >= 0.25 && a < x / 2.59) || (x < 0.25 && z > -0.13394)) {
            double l = expminus1(z);
            double w = 0.5 + (0.5 + l);
            q = (w * j - l) * g - h;
            if (q < 0.0) {
                p = 1.0;
                q = 0.0;
            } else {
                p = (0.5 - q) + 0.5;
            }
        } else {
            p = fexp(z) * g * ((0.5 - j) + 0.5);
            q = (0.5 - p) + 0.5;
        }
        return;
    }
    double a2nm1 = 1.0, a2n = 1.0;
    double b2nm1 = x, b2n = x + (1.0 - a);
    double c = 1.0;
    double am0, an0;
    int terms = 0;
    do {
        if (++terms > kMaxTerms) {
            p = q = kNotANumber;
            return;
        }
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        am0 = a2nm1 / b2nm1;
        c = c + 1.0;
        a2n = a2nm1 + (c - a) * a2n;
        b2n = b2nm1 + (c - a) * b2n;
        an0 = a2n / b2n;
    } while (!(std::fabs(an0 - am0) < tol * an0));
    q = r * an0;
    p = (0.5 - q) + 0.5;
}

}  // namespace dq

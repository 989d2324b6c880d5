// Beta quantile search: the lower tail minus p (or the upper tail minus q, solving for
// y = 1 - x) is driven to zero on [0, 1] by a bracketing secant / three-point
// interpolation finder with forced bisection.
#include "betasolve.h"

#include <cmath>

#include "betaratio.h"
#include "support.h"

namespace dq {

namespace {

// f and g on the same side of 0 (either may be exactly 0): decided by the signs, so a
// product that underflows cannot flip the answer.
inline bool sameside(double f, double g) { return (f >= 0.0 && g >= 0.0) || (f <= 0.0 && g <= 0.0); }

}  // namespace

void rootinit(RootState& st, const double& lowend, const double& highend, const double& abstol,
              const double& reltol) {
    st.lowend = lowend;
    st.highend = highend;
    st.abstol = abstol;
    st.reltol = reltol;
}

// One reverse-communication step: start-up at both ends of the interval, then secant or
// three-point inverse interpolation inside the bracket [b, c], bisection after more than
// three steps that kept the contrapoint, until the bracket is within the tolerance.
void rootstep(RootState& st, int& status, double& x, const double& fx, double& xlo, double& xhi,
              int& endlow, int& fpositive) {
    if (status <= 0) {
        xlo = st.lowend;
        xhi = st.highend;
        st.b = x = xlo;
        st.resume = 1;
        status = 1;
        return;
    }
    switch (st.resume) {
        case 1:
            st.fb = fx;
            xlo = xhi;
            st.a = x = xlo;
            st.resume = 2;
            status = 1;
            return;
        case 2:
            if (st.fb < 0.0 && fx < 0.0) {
                status = -1;
                endlow = fx < st.fb;
                fpositive = 0;
                return;
            }
            if (st.fb > 0.0 && fx > 0.0) {
                status = -1;
                endlow = fx > st.fb;
                fpositive = 1;
                return;
            }
            st.fa = fx;
            st.first = true;
            goto newcontra;
        default:  // 3: f at a new iterate
            st.fb = fx;
            if (sameside(st.fc, st.fb)) goto newcontra;
            st.ext = (st.w == st.mb) ? 0 : st.ext + 1;
            goto better;
    }
newcontra:
    st.c = st.a;
    st.fc = st.fa;
    st.ext = 0;
better:
    if (std::fabs(st.fc) < std::fabs(st.fb)) {
        if (st.c != st.a) {
            st.d = st.a;
            st.fd = st.fa;
        }
        st.a = st.b;
        st.fa = st.fb;
        xlo = st.c;
        st.b = xlo;
        st.fb = st.fc;
        st.c = st.a;
        st.fc = st.fa;
    }
    st.tol = 0.5 * fmax2(st.abstol, st.reltol * std::fabs(xlo));
    st.m = (st.c + st.b) * 0.5;
    st.mb = st.m - st.b;
    if (std::fabs(st.mb) <= st.tol) {
        xhi = st.c;
        bool bracket = (st.fc >= 0.0 && st.fb <= 0.0) || (st.fc < 0.0 && st.fb >= 0.0);
        status = bracket ? 0 : -1;
        return;
    }
    if (st.ext > 3) {
        st.w = st.mb;
    } else {
        st.tol = fsign(st.tol, st.mb);
        st.num = (st.b - st.a) * st.fb;
        if (st.first) {
            st.den = st.fa - st.fb;
            st.first = false;
        } else {
            double fdb = (st.fd - st.fb) / (st.d - st.b);
            double fda = (st.fd - st.fa) / (st.d - st.a);
            st.num = fda * st.num;
            st.den = fdb * st.fa - fda * st.fb;
        }
        if (st.num < 0.0) {
            st.num = -st.num;
            st.den = -st.den;
        }
        if (st.ext == 3) st.num = 2.0 * st.num;
        if (st.num == 0.0 || st.num <= st.den * st.tol)
            st.w = st.tol;
        else if (st.num < st.mb * st.den)
            st.w = st.num / st.den;
        else
            st.w = st.mb;
    }
    st.d = st.a;
    st.fd = st.fa;
    st.a = st.b;
    st.fa = st.fb;
    st.b = st.b + st.w;
    xlo = st.b;
    x = xlo;
    st.resume = 3;
    status = 1;
}

// Solves lower tail = p for x when p <= q, else upper tail = q for y = 1 - x, on [0, 1]
// with tolerances 1e-50 absolute and 1e-8 relative.
void betasolve(const int& mode, const double& p, const double& q, double& x, double& y,
               const double& a, const double& b, int& status, double& limit) {
    (void)mode;  // only x from p, q, a, b is provided
    const double pv = p, qv = q, av = a, bv = b;
    if (!(pv >= 0.0 && pv <= 1.0)) {
        status = -2;
        limit = (pv > 1.0) ? 1.0 : 0.0;
        return;
    }
    if (!(qv >= 0.0 && qv <= 1.0)) {
        status = -3;
        limit = (qv > 1.0) ? 1.0 : 0.0;
        return;
    }
    if (!(av > 0.0)) {
        status = -6;
        limit = 0.0;
        return;
    }
    if (!(bv > 0.0)) {
        status = -7;
        limit = 0.0;
        return;
    }
    const double eps = machreal(1);
    double s = pv + qv;
    if (std::fabs(s - 0.5 - 0.5) > 3.0 * eps) {
        status = 3;
        limit = s < 0.0 ? 0.0 : 1.0;
        return;
    }
    const bool lowerside = pv <= qv;
    RootState st;
    rootinit(st, 0.0, 1.0, 1e-50, 1e-8);
    // u is the unknown (x when lowerside, else y); v = 1 - u.
    double u = 0.0, v = 1.0, fu = 0.0, ulo = 0.0, uhi = 0.0;
    int endlow = 0, fpositive = 0;
    int rs = 0;
    rootstep(st, rs, u, fu, ulo, uhi, endlow, fpositive);
    v = 1.0 - u;
    while (rs == 1) {
        double lower, upper;
        if (lowerside) {
            betatails(u, v, av, bv, lower, upper);
            fu = lower - pv;
        } else {
            betatails(v, u, av, bv, lower, upper);
            fu = upper - qv;
        }
        if (std::isnan(fu)) {
            status = 4;
            limit = 0.0;
            return;
        }
        rootstep(st, rs, u, fu, ulo, uhi, endlow, fpositive);
        v = 1.0 - u;
    }
    if (lowerside) {
        x = u;
        y = v;
    } else {
        y = u;
        x = v;
    }
    if (rs == 0) {
        status = 0;
    } else if (endlow) {
        status = 1;
        limit = 0.0;
    } else {
        status = 2;
        limit = 1.0;
    }
}

}  // namespace dq

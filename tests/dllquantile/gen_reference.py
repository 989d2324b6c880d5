#!/usr/bin/python3
"""Writes the reference tables of the dllquantile tests from 50-digit computations.

Run with Debian's Python (needs python3-mpmath):  /usr/bin/python3 gen_reference.py
Every input is a double; the references are computed for its exact binary value and
rounded to the nearest double on output (repr round-trips).
"""
import math
import os

import mpmath as mp

DIGITS = 50
mp.mp.dps = DIGITS + 10
HERE = os.path.dirname(os.path.abspath(__file__))


def lentz(a, b, x):
    """I_x(a, b) = x^a (1 - x)^b / (a B(a, b)) times the classical continued fraction
    1/(1 + d1/(1 + d2/(1 + ...))), by the modified Lentz method; used below the mean."""
    tiny = mp.mpf(2) ** (-4 * mp.mp.prec)
    eps = mp.mpf(2) ** (-(mp.mp.prec - 8))
    lnfront = a * mp.log(x) + b * mp.log1p(-x) - mp.log(a) - (
        mp.loggamma(a) + mp.loggamma(b) - mp.loggamma(a + b))

    def step(num, c, d):
        d = 1 + num * d
        d = tiny if abs(d) < tiny else d
        c = 1 + num / c
        c = tiny if abs(c) < tiny else c
        return c, 1 / d

    c = mp.mpf(1)
    d = 1 - (a + b) * x / (a + 1)
    d = 1 / (tiny if abs(d) < tiny else d)
    h = d
    for m in range(1, 10000000):
        c, d = step(m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)), c, d)
        h *= c * d
        c, d = step(-(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1)), c, d)
        h *= c * d
        if abs(c * d - 1) < eps:
            return mp.exp(lnfront) * h
    raise RuntimeError("continued fraction did not converge for %r" % ((a, b, x),))


def tails(a, b, x):
    """(I_x(a, b), 1 - I_x(a, b)) at high precision for doubles a, b and x in (0, 1);
    the tail below the mean comes from the continued fraction, the other as 1 minus it."""
    a, b, x = mp.mpf(a), mp.mpf(b), mp.mpf(x)
    if x < (a + 1) / (a + b + 2):
        lo = lentz(a, b, x)
        return lo, 1 - lo
    up = lentz(b, a, 1 - x)
    return 1 - up, up


def dyadic(v, bits=40):
    """The nearest multiple of 2^-bits in (0, 1), so that 1 - x is exact in double."""
    k = round(v * 2 ** bits)
    k = min(max(k, 1), 2 ** bits - 1)
    return k / 2 ** bits


def r17(v):
    return repr(float(v))


def write(name, header, rows):
    with open(os.path.join(HERE, "data", name), "w") as f:
        f.write("# " + header + "\n")
        for r in rows:
            f.write("\t".join(r) + "\n")


# Shape parameters over the whole range and points that make 1 - x exact in double.
SHAPES = [1e-20, 1e-10, 1e-5, 1e-3, 0.1, 0.5, 1.0, 1.5, 2.0, 7.5, 15.0, 30.0, 40.0, 60.0,
          100.0, 150.0, 1000.0, 1e4, 1e5]
POINTS = [2.0 ** -30, 2.0 ** -10, 0.0625, 0.25, 0.5, 0.75, 0.9375, 1 - 2.0 ** -10,
          1 - 2.0 ** -30]

# Examples whose method is named; (a, b, x).
NAMED = [(1.0, 1.0, 0.25), (0.5, 3.0, 0.7), (3.0, 0.5, 0.3), (1e-20, 1e-20, 0.3),
         (1e-17, 2.0, 0.3), (2.0, 1e-17, 0.3), (0.5, 10.0, 0.2), (0.5, 50.0, 0.2),
         (50.0, 0.5, 0.8), (30.0, 35.0, 0.45), (200.0, 200.0, 0.5), (0.5, 0.5, 0.5)]

# Far tails (1e-265 .. 1e-280) reached through the shift with a front factor below the
# normal range of double; (a, b, x) with 1 - x exact.
FARTAIL = [(787.79818253114229, 30.798273775690568, 0.38713249366569147),
           (31.2710343612885, 882.88784060013154, 0.56973473548336884),
           (39.82605913709903, 329.74121866115951, 0.89401805620211205),
           (628.68349042733996, 38.107840616265342, 0.3108059835491655),
           (21.888903121737819, 771.23092038195011, 0.62049753831373577)]

QSHAPES = [1e-3, 0.1, 0.5, 1.0, 2.0, 7.5, 40.0, 1000.0, 1e5]
QPROBS = [1e-200, 1e-50, 1e-10, 1e-3, 0.05, 0.3, 0.5, 0.7, 0.95, 1 - 1e-3, 1 - 1e-10]


def ratio_rows():
    cases = [(a, b, x, "named") for a, b, x in NAMED]
    cases += [(a, b, x, "fartail") for a, b, x in FARTAIL]
    for a in SHAPES:
        for b in SHAPES:
            mean = a / (a + b)
            sd = math.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
            xs = list(POINTS)
            for k in (-2.0, -0.5, 0.5, 2.0):
                v = mean + k * sd
                if 0 < v < 1:
                    xs.append(dyadic(v))
            for x in sorted(set(xs)):
                cases.append((a, b, x, "grid"))
    rows = []
    for a, b, x, group in cases:
        lo, up = tails(a, b, x)
        if min(lo, up) < mp.mpf("1e-300"):
            continue  # a tail below the normal range of double
        rows.append([group, r17(a), r17(b), r17(x), r17(lo), r17(up)])
    return rows


def solve(target, a, b, upper):
    """The root in (0, 1) of (upper tail if upper else lower tail) at t = target, where t is
    x for the lower tail and y = 1 - x for the upper one; returns (x, y)."""
    a, b = mp.mpf(a), mp.mpf(b)

    def g(t):
        if t <= 0:
            return -target
        if t >= 1:
            return 1 - target
        if upper:
            return tails(b, a, t)[0] - target  # 1 - I_x(a, b) = I_y(b, a)
        return tails(a, b, t)[0] - target

    lo, hi = mp.mpf(-745), mp.mpf(0)  # bisection on ln t
    with mp.workdps(25):
        for _ in range(70):
            mid = (lo + hi) / 2
            if g(mp.exp(mid)) < 0:
                lo = mid
            else:
                hi = mid
    # Illinois regula falsi on t inside the bracket, at full precision.
    t0, t1 = mp.exp(lo), mp.exp(hi)
    g0, g1 = g(t0), g(t1)
    side = 0
    t = t0
    for _ in range(300):
        t = (t0 * g1 - t1 * g0) / (g1 - g0)
        gt = g(t)
        if gt == 0 or abs(t1 - t0) < abs(t) * mp.mpf(10) ** -(DIGITS + 2):
            break
        if (gt > 0) == (g1 > 0):
            t1, g1 = t, gt
            if side == -1:
                g0 /= 2
            side = -1
        else:
            t0, g0 = t, gt
            if side == 1:
                g1 /= 2
            side = 1
    return (1 - t, t) if upper else (t, 1 - t)


def quantile_rows():
    rows = []
    for p in QPROBS:
        q = 1.0 - p
        for a in QSHAPES:
            for b in QSHAPES:
                if p <= q:
                    x, y = solve(mp.mpf(p), a, b, False)
                else:
                    x, y = solve(mp.mpf(q), a, b, True)
                if min(x, y) < mp.mpf("1e-290"):
                    continue
                rows.append(["grid", r17(p), r17(q), r17(a), r17(b), r17(x), r17(y)])
    # The skewed example and a tiny target whose sign test must not rely on a product.
    for p, a, b in [(0.5911, 0.0614, 81.67), (1e-200, 5.0, 3.0), (1e-200, 10.0, 10.0),
                    (1e-200, 4.5, 0.5)]:
        q = 1.0 - p
        x, y = solve(mp.mpf(p), a, b, False) if p <= q else solve(mp.mpf(q), a, b, True)
        rows.append(["named", r17(p), r17(q), r17(a), r17(b), r17(x), r17(y)])
    return rows


def delta(z):
    """Stirling remainder of ln Gamma(z)."""
    return mp.loggamma(z) - ((z - 0.5) * mp.log(z) - z + mp.log(2 * mp.pi) / 2)


def special_rows():
    F = mp.mpf
    rows = []

    def add(name, args, value):
        rows.append([name] + [r17(v) for v in args] + [r17(value)])

    for a in [-0.5, -0.25, -1e-8, 1e-8, 0.25, 0.5, 0.75, 1.0 - 2 ** -20, 1.25, 1.5]:
        add("gammam1", [a], 1 / mp.gamma(1 + F(a)) - 1)
    for a in [-0.2, -1e-10, 1e-10, 0.3, 0.59, 0.6, 0.9, 1.0 + 2 ** -20, 1.25]:
        add("lngamma1p", [a], mp.loggamma(1 + F(a)))
    for a in [1e-300, 1e-5, 0.5, 0.8, 1.5, 2.25, 3.5, 9.75, 10.0, 123.25, 1e10, 1e300]:
        add("lngamma", [a], mp.loggamma(F(a)))
    for a, b in [(1.0, 1.5), (1.25, 1.75), (2.0, 2.0), (1.0, 1.0)]:
        add("lngammasum", [a, b], mp.loggamma(F(a) + F(b)))
    for a, b in [(1e-6, 8.0), (0.5, 100.0), (50.0, 8.0), (1e6, 1e7), (3.0, 1e5)]:
        add("lngamratio", [a, b], mp.loggamma(F(b)) - mp.loggamma(F(a) + F(b)))
    for a, b in [(8.0, 8.0), (10.0, 1e6), (1e4, 3e4)]:
        add("stirlingdiff", [a, b], delta(F(a)) + delta(F(b)) - delta(F(a) + F(b)))
    for a, b in [(1e-4, 1e5), (0.5, 0.5), (0.5, 5.5), (0.75, 20.0), (1.5, 1.25), (1.5, 5.0),
                 (1.5, 30.0), (3.5, 5.0), (3.5, 30.0), (5.5, 2000.0), (8.0, 8.0), (20.0, 1e5),
                 (7.25, 7.5)]:
        add("lnbeta", [a, b], mp.log(mp.beta(F(a), F(b))))
    for x in [-5.9, -4.5, -2.0, -0.5, 1e-20, 0.25, 0.5, 0.75, 3.9, 4.25, 5.75]:
        add("erfvalue", [x], mp.erf(F(x)))
    for x in [-5.5, -4.5, -1.0, -0.25, 0.25, 0.5, 2.0, 4.0, 4.5, 10.0, 26.0]:
        add("erfc", [x], mp.erfc(F(x)))
    for x in [-5.5, -1.0, 0.25, 2.0, 4.5, 50.0, 1e10]:
        add("erfcx", [x], mp.exp(F(x) ** 2) * mp.erfc(F(x)))
    for x in [-10.25, -2.5, -0.5, -1e-10, 1e-10, 0.25, 0.5, 1.0, 2.0, 3.0, 3.5, 100.0, 1e9]:
        add("digamma", [x], mp.digamma(F(x)))
    for a in [-0.5, -1e-12, 1e-12, 0.125, 0.375, 0.376, 4.0]:
        add("lnplus1", [a], mp.log1p(F(a)))
    for x in [-0.9, -0.39, -0.25, -1e-5, 1e-5, 0.1, 0.25, 0.57, 3.0]:
        add("xminuslnplus1", [x], F(x) - mp.log1p(F(x)))
    for x in [-3.0, -0.15, -1e-12, 1e-12, 0.1, 0.5, 20.0]:
        add("expminus1", [x], mp.expm1(F(x)))
    for a, x in [(0.5, 0.125), (0.5, 2.0), (0.25, 1e-3), (0.25, 0.5), (0.75, 0.0625),
                 (0.125, 0.9), (0.25, 1.5), (0.875, 10.0), (1e-3, 3.0)]:
        A, X = F(a), F(x)
        r = mp.exp(-X) * X ** A / mp.gamma(A)
        p = mp.gammainc(A, 0, X, regularized=True)
        add("incgamsmall", [a, x, r], p)
        add("incgamsmallq", [a, x, r], 1 - p)
    for x in [5e-324, 1e-310, 1e-300, 0.5, 0.75, 1.0 - 2 ** -40, 1.0 + 2 ** -40, 1.4142135623730951,
              3.0, 1e10, 1e300, 1.7976931348623157e308]:
        add("log", [x], mp.log(F(x)))
    for x in [-708.0, -300.5, -20.0, -1e-10, 1e-300, 0.34657359027997264, 0.5, 1.0, 100.25, 709.75]:
        add("exp", [x], mp.exp(F(x)))
    for x, y in [(0.5, 0.5), (0.3, 1e-10), (1e-300, 0.99), (0.999, 700.0), (0.25, 30.5),
                 (2.5, 0.01), (1e-5, 0.5), (0.7, 1.0), (0.9, 1e5)]:
        add("pow", [x, y], F(x) ** F(y))
    for x in [1e-300, 1e-8, 0.1, 0.5, 0.7, 0.7853981633974483]:
        add("sin", [x], mp.sin(F(x)))
        add("cos", [x], mp.cos(F(x)))
    return rows


def selfcheck():
    """The continued fraction against mpmath's own betainc where the latter converges."""
    for a, b, x in [(2.0, 3.0, 0.25), (0.5, 3.0, 0.7), (1e-3, 7.5, 0.3), (30.0, 35.0, 0.45),
                    (1e-20, 2.0, 0.3), (7.5, 0.1, 0.9375)]:
        want = mp.betainc(mp.mpf(a), mp.mpf(b), 0, mp.mpf(x), regularized=True)
        got = tails(a, b, x)[0]
        assert abs(got - want) <= abs(want) * mp.mpf(10) ** -(DIGITS - 5), (a, b, x, got, want)


def main():
    selfcheck()
    write("betaratio.tsv", "group a b x lower upper (lower = I_x(a, b), upper = 1 - lower)",
          ratio_rows())
    write("quantile.tsv", "group p q a b x y (I_x(a, b) = p when p <= q, else 1 - I_x = q)",
          quantile_rows())
    write("support.tsv", "function arguments... value", special_rows())


if __name__ == "__main__":
    main()

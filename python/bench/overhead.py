"""Python's cost over the bare library call, for a fit and for a prediction.

    /usr/bin/python3 python/bench/overhead.py [--reps 5]

Each case times the package's call and, in the same run on the same data, the bare
ctypes call of the export on arrays prepared beforehand (the peer), alternating the two,
and prints the medians and their ratio with the machine's load.
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import zarn36  # noqa: E402
from zarn36 import _lib  # noqa: E402


def data(n, seed=1):
    rng = np.random.default_rng(seed)
    X = rng.uniform(0, 10, (n, 5))
    X[:, 4] = rng.integers(1, 6, n)
    y = (np.maximum(0, X[:, 0] - 4) * (1 + (X[:, 4] == 2)) + np.maximum(0, 6 - X[:, 1])
         + 0.1 * rng.standard_normal(n))
    return X, y


def bare_fit(X, y, est):
    """The export's arguments as the package would pass them, made once."""
    n, p = X.shape
    s = est.model_.settings
    lr, li = est.model_.rmodel.size + 1000, est.model_.imodel.size
    x = np.ascontiguousarray(X.T).ravel()
    lx = np.array([-1.0 if j == 4 else 1.0 for j in range(p)])
    args = [x, np.array(y, dtype=np.float64), np.ones(n)]

    def call():
        return _lib.fit_call(n, p, *args, s["nk"], s["mi"], lx, lr, li, s["speed"],
                             s["logistic"], s["df"], s["nxv"], s["seed"], s["fv"], s["ic"],
                             s["ms"], None)
    return call


def bare_predict(X, model):
    n, p = X.shape
    x = np.ascontiguousarray(X.T).ravel()
    return lambda: _lib.predict_call(n, p, x, model.rmodel, model.imodel, True)


def timed(f, reps):
    out = []
    for _ in range(reps):
        t = time.perf_counter()
        f()
        out.append(time.perf_counter() - t)
    return out


def compare(name, ours, peer, reps, rows=None):
    ours(), peer()  # warm up
    a, b = [], []
    for _ in range(reps):
        a += timed(ours, 1)
        b += timed(peer, 1)
    # Medians, and the ratio of the fastest runs, the least disturbed by other load.
    ma, mb = statistics.median(a), statistics.median(b)
    line = "%-36s package %8.4f s  bare %8.4f s  ratio %.3f, of the fastest %.3f" % (
        name, ma, mb, ma / mb, min(a) / min(b))
    if rows:
        line += "  rows/s %.3g vs %.3g" % (rows / ma, rows / mb)
    print(line, flush=True)


def python_side(fit, reps):
    """The package's own time for a fit: the same call with the export replaced by one that
    returns the model at once."""
    real = _lib.fit_call
    done = real.__call__
    cached = []

    def instant(*args):
        if not cached:
            cached.append(done(*args))
        return cached[0]
    _lib.fit_call = instant
    try:
        fit()
        return min(timed(fit, reps))
    finally:
        _lib.fit_call = real


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=5)
    reps = ap.parse_args().reps
    print("load average before: %.2f %.2f %.2f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    for n in (10 ** 3, 10 ** 5):
        X, y = data(n)
        est = zarn36.SplineRegressor(mi=2, categorical=[4])
        est.fit(X, y)
        count = reps * 10 if n < 10 ** 5 else reps
        compare("fit n=%d (SplineRegressor)" % n, lambda: est.fit(X, y), bare_fit(X, y, est),
                count)
        compare("fit n=%d (zarn36.fit)" % n,
                lambda: zarn36.fit(X, y, categorical=[4], mi=2, keep_data=False),
                bare_fit(X, y, est), count)
        own = python_side(lambda: est.fit(X, y), count)
        bare = min(timed(bare_fit(X, y, est), max(3, count // 4)))
        print("fit n=%d: the package's own time %.5f s = %.1f%% of the bare call's fastest"
              % (n, own, 100 * own / bare), flush=True)
    X, y = data(10 ** 5, seed=2)
    Xp = data(10 ** 6, seed=3)[0]
    est = zarn36.SplineRegressor(mi=2, categorical=[4]).fit(X, y)
    compare("predict 10^6 rows (SplineRegressor)", lambda: est.predict(Xp),
            bare_predict(Xp, est.model_), reps, rows=len(Xp))
    Xs = Xp[:1000]
    compare("predict 10^3 rows (SplineRegressor)", lambda: est.predict(Xs),
            bare_predict(Xs, est.model_), reps * 20, rows=len(Xs))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()

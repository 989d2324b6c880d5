"""Python's cost over the bare calls of the host core, for a fit and for a prediction.

    /usr/bin/python3 python/bench/overhead.py [--reps 5]

Each case times the package's call and, in the same run on the same data, the bare ctypes
call of libspline on a data handle made beforehand (the peer), alternating the two, and
prints the medians and their ratio with the machine's load.
"""
import argparse
import ctypes
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import zarn36  # noqa: E402
from zarn36 import _data, _lib  # noqa: E402

SETTINGS = {"categorical": ["x5"], "mi": 2, "threads": 1}


def data(n, seed=1):
    rng = np.random.default_rng(seed)
    X = rng.uniform(0, 10, (n, 5))
    X[:, 4] = rng.integers(1, 6, n)
    y = (np.maximum(0, X[:, 0] - 4) * (1 + (X[:, 4] == 2)) + np.maximum(0, 6 - X[:, 1])
         + 0.1 * rng.standard_normal(n))
    return X, y


def handle(X, y=None, names=None):
    names = names or ["x%d" % (j + 1) for j in range(X.shape[1])]
    extra = [] if y is None else [("y", y)]
    return _data.data_of(names, [X[:, j] for j in range(X.shape[1])], extra)


def bare_fit(X, y):
    """spline_fit on a data handle made once, the model freed at once."""
    lib = _lib.library()
    d = handle(X, y)
    settings = _lib.options(dict(SETTINGS, response="y", keep_data=False))

    def call():
        out = ctypes.c_void_p()
        _lib.check(lib.spline_fit(d.ptr, settings, ctypes.byref(out)))
        lib.spline_model_free(out)
    return call


def bare_predict(X, model):
    lib = _lib.library()
    d = handle(X, names=model.names)
    out = np.empty(X.shape[0])
    opts = _lib.options({"form": "linear", "type": "link"})

    def call():
        _lib.check(lib.spline_predict_messages(model._h.ptr, d.ptr, opts,
                                               out.ctypes.data_as(_lib._D), out.size, None))
    return call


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=5)
    reps = ap.parse_args().reps
    print("load average before: %.2f %.2f %.2f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    for n in (10 ** 3, 10 ** 5):
        X, y = data(n)
        est = zarn36.SplineRegressor(mi=2, categorical=[4])
        count = reps * 10 if n < 10 ** 5 else reps
        compare("fit n=%d (zarn36.fit)" % n,
                lambda: zarn36.fit(X, y, categorical=[4], mi=2, keep_data=False), bare_fit(X, y),
                count)
        compare("fit n=%d (SplineRegressor)" % n, lambda: est.fit(X, y), bare_fit(X, y),
                count)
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

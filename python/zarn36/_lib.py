"""The spline library through ctypes: finding it, and the two raw calls."""
import ctypes
import os
import threading

import numpy as np

_HERE = os.path.dirname(os.path.abspath(__file__))
_NAME = "libzarn36.so"
# Return codes that come with a model: ok, no predictor could enter, cubic form dropped.
USABLE = (0, 1, 8)

_cache = {}
_cache_lock = threading.Lock()
_env_lock = threading.Lock()
_env_users = {}


def library_path():
    """$ZARN36_LIB, else the copy installed with the package, else the source tree's build."""
    env = os.environ.get("ZARN36_LIB")
    if env:
        return env
    packaged = os.path.join(_HERE, _NAME)
    if os.path.exists(packaged):
        return packaged
    return os.path.join(_HERE, "..", "..", "build", "linux", "bin", _NAME)


def library():
    path = library_path()
    with _cache_lock:
        lib = _cache.get(path)
        if lib is None:
            lib = ctypes.CDLL(path)
            p = ctypes.POINTER(ctypes.c_double)
            lib._dll_zarn36.argtypes = [p] * 23
            lib._dll_zarn36.restype = ctypes.c_int
            lib._dll_zarn36_predict.argtypes = [p] * 9
            lib._dll_zarn36_predict.restype = ctypes.c_int
            _cache[path] = lib
    return lib


def ptr(a):
    return a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def scalar(v):
    return np.array([float(v)], dtype=np.float64)


class threads:
    """Sets ZARN36_THREADS for the span of a call. Any count gives the same bits, so two
    threads asking for different counts at once change each other's speed only."""

    def __init__(self, count):
        self.value = None if count is None else str(int(count))

    def __enter__(self):
        if self.value is None:
            return self
        with _env_lock:
            if not _env_users:
                _env_users["saved"] = os.environ.get("ZARN36_THREADS")
            _env_users["n"] = _env_users.get("n", 0) + 1
            if os.environ.get("ZARN36_THREADS") != self.value:
                os.environ["ZARN36_THREADS"] = self.value
        return self

    def __exit__(self, *exc):
        if self.value is None:
            return False
        with _env_lock:
            _env_users["n"] -= 1
            if _env_users["n"] == 0:
                saved = _env_users.pop("saved")
                del _env_users["n"]
                if saved is None:
                    os.environ.pop("ZARN36_THREADS", None)
                else:
                    os.environ["ZARN36_THREADS"] = saved
        return False


def fit_call(n, p, x, y, w, nk, mi, lx, lr, li, speed, logistic, df, nxv, seed, fv, ic, ms,
             n_threads=None):
    """One call of _dll_zarn36 on prepared column-major data; returns status, rmodel, imodel
    cut to the entries the model occupies."""
    rmodel, imodel = np.zeros(lr), np.zeros(li)
    zero = scalar(0)
    args = [scalar(n), scalar(p), x, y, w, scalar(nk), scalar(mi), lx, rmodel, imodel,
            scalar(lr), scalar(li), zero, zero, zero, scalar(speed), scalar(logistic),
            scalar(df), scalar(nxv), scalar(seed), scalar(fv), scalar(ic), scalar(ms)]
    lib = library()
    with threads(n_threads):
        status = lib._dll_zarn36(*[ptr(a) for a in args])
    if status not in USABLE:
        return status, None, None
    return status, rmodel[:int(imodel[0])], imodel[:int(imodel[1])]


def predict_call(n, p, x, rmodel, imodel, linear):
    """One call of _dll_zarn36_predict; x column-major n x p; returns status, f."""
    f = np.zeros(max(n, 1))
    rm = np.ascontiguousarray(rmodel, dtype=np.float64)
    im = np.ascontiguousarray(imodel, dtype=np.float64)
    status = library()._dll_zarn36_predict(
        ptr(scalar(n)), ptr(scalar(p)), ptr(scalar(im.size)), ptr(scalar(rm.size)), ptr(im),
        ptr(rm), ptr(scalar(1 if linear else 2)), ptr(x if x.size else np.zeros(1)), ptr(f))
    return status, f[:n]

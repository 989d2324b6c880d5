"""Response families through the C API: the refitted coefficients of both forms agree with an
independent GLM fit (statsmodels) on the same basis matrix to 1e-6 relative, and bad
responses are refused with the row named. Usage: glm_test.py LIBSPLINE"""
import ctypes
import json
import sys

import numpy as np
import statsmodels.api as sm

lib = ctypes.CDLL(sys.argv[1])
P = ctypes.c_void_p
lib.spline_last_error.restype = ctypes.c_char_p
for name, args in {"spline_data_new": [ctypes.POINTER(P)],
                   "spline_data_add_numbers": [P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t],
                   "spline_fit": [P, ctypes.c_char_p, ctypes.POINTER(P)],
                   "spline_basis": [P, P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t, ctypes.c_size_t],
                   "spline_predict": [P, P, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double), ctypes.c_size_t],
                   "spline_model_info": [P, ctypes.POINTER(ctypes.c_char_p)],
                   "spline_report": [P, P, ctypes.POINTER(ctypes.c_char_p)]}.items():
    getattr(lib, name).argtypes = args
    getattr(lib, name).restype = ctypes.c_int
failures = []


def data(cols):
    d = P()
    assert lib.spline_data_new(ctypes.byref(d)) == 0
    for name, v in cols.items():
        v = np.ascontiguousarray(v, dtype=np.float64)
        assert lib.spline_data_add_numbers(d, name.encode(), v.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), v.size) == 0
    return d


def fit(d, settings):
    m = P()
    rc = lib.spline_fit(d, json.dumps(settings).encode(), ctypes.byref(m))
    return rc, m, lib.spline_last_error().decode()


def info(m):
    s = ctypes.c_char_p()
    assert lib.spline_model_info(m, ctypes.byref(s)) == 0
    return json.loads(s.value)  # the library's text is left to the process's end


rng = np.random.default_rng(7)
n = 600
x1, x2 = rng.uniform(0, 1, n), rng.uniform(-1, 1, n)
eta = 0.5 + 1.5 * np.maximum(0, x1 - 0.3) - 0.8 * x2
trials = rng.integers(5, 30, n).astype(float)
cases = {
    "poisson": (rng.poisson(np.exp(eta)).astype(float), None, sm.families.Poisson()),
    "gamma": (rng.gamma(2.0, np.exp(eta) / 2.0), None, sm.families.Gamma(sm.families.links.Log())),
    "binomial": (rng.binomial(trials.astype(int), 1 / (1 + np.exp(-(eta - 1)))) / trials, trials,
                 sm.families.Binomial()),
}
for family, (y, w, sm_family) in cases.items():
    cols = {"x1": x1, "x2": x2, "y": y}
    settings = {"response": "y", "family": family, "mi": 2}
    if w is not None:
        cols["w"] = w
        settings["weights"] = "w"
    d = data(cols)
    rc, m, err = fit(d, settings)
    if rc != 0:
        failures.append("%s: fit failed: %s" % (family, err))
        continue
    inf = info(m)
    for form in ("linear", "cubic"):
        k = len(inf[form]["terms"])
        basis = np.zeros(n * k)
        rc = lib.spline_basis(m, d, json.dumps({"form": form}).encode(),
                              basis.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), n, k)
        assert rc == 0, lib.spline_last_error()
        X = np.column_stack([np.ones(n), basis.reshape(n, k)])
        ref = sm.GLM(y, X, family=sm_family, var_weights=w).fit(tol=1e-14, maxiter=200)
        ours = np.array([inf[form]["constant"]] + [t["coefficient"] for t in inf[form]["terms"]])
        worst = np.max(np.abs(ours - ref.params) / np.maximum(np.abs(ref.params), 1e-8))
        if not worst < 1e-6:
            failures.append("%s %s: coefficients differ from statsmodels by %.3g relative" % (family, form, worst))
        mean = np.zeros(n)
        lib.spline_predict(m, d, json.dumps({"form": form}).encode(), mean.ctypes.data_as(ctypes.POINTER(ctypes.c_double)), n)
        worst_mu = np.max(np.abs(mean - ref.mu) / ref.mu)
        if not worst_mu < 1e-6:
            failures.append("%s %s: means differ from statsmodels by %.3g relative" % (family, form, worst_mu))
        print("ok   %-8s %-6s %2d terms: coefficients within %.2g, means within %.2g of statsmodels"
              % (family, form, k, worst, worst_mu))
    text = ctypes.c_char_p()
    lib.spline_report(m, None, ctypes.byref(text))
    if b"null deviance" not in text.value:
        failures.append("%s: the report lacks the null deviance" % family)

# Responses a family cannot take: refused with the row named.
for family, y, why in [("poisson", [1, 2, -1, 3], "row 3: column 'y': -1 is a negative count"),
                       ("gamma", [1, 2, 0, 3], "row 3: column 'y': 0 is not positive"),
                       ("binomial", [0.1, 0.5, 1.5, 0.2], "row 3: column 'y': 1.5 is a proportion outside [0, 1]")]:
    d = data({"x": [1.0, 2.0, 3.0, 4.0], "y": y})
    rc, m, err = fit(d, {"response": "y", "family": family})
    if rc == 0 or why not in err:
        failures.append("%s: bad response gave %d %r" % (family, rc, err))
    else:
        print("ok   %-8s refuses: %s" % (family, err))

if failures:
    print("\n".join("FAIL " + f for f in failures))
    sys.exit(1)

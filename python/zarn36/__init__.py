"""Adaptive regression splines from Python, through the spline library libzarn36.so.

    import numpy as np, zarn36
    model = zarn36.fit(X, y, names=["temp", "month"], categorical=["month"], mi=2)
    model.predict(X_new)                 # piecewise-linear form
    model.predict(X_new, form="cubic")   # piecewise-cubic form
    for t in model.terms: print(t.formula)
    model.save("model.json")             # the command-line host's model file
    zarn36.load("model.json")

The library is found through $ZARN36_LIB, else build/linux/bin/libzarn36.so of the
source tree this module sits in. Columns of X may hold text labels when they are
categorical: the labels are numbered 1.. in sorted order, the map is kept in the model,
and a label not seen in the fit predicts as an unseen category.
"""
import ctypes
import json
import math
import os
from dataclasses import dataclass, field
from typing import List, Optional

import numpy as np

__all__ = ["fit", "load", "Model", "Term", "FitError", "STATUS"]

FORMAT = "zarn36-model"
VERSION = 1

STATUS = {
    0: "ok",
    1: "no predictor can enter the model; the constant model was returned",
    2: "a count (rows, predictors, nk or mi) is below 1",
    3: "a predictor role is outside -3..3",
    4: "the data hold a value that is not a finite number in single precision",
    5: "the total weight is not positive",
    6: "the model record fails the library's checks",
    7: "the library could not obtain working memory",
}


class FitError(RuntimeError):
    """A nonzero return code of the library (other than the constant-model warning)."""

    def __init__(self, status):
        super().__init__(STATUS.get(status, "unknown return code %d" % status))
        self.status = status


_lib_cache = {}


def _library():
    path = os.environ.get("ZARN36_LIB") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "linux", "bin",
        "libzarn36.so")
    if path not in _lib_cache:
        lib = ctypes.CDLL(path)
        p = ctypes.POINTER(ctypes.c_double)
        lib._dll_zarn36.argtypes = [p] * 23
        lib._dll_zarn36.restype = ctypes.c_int
        lib._dll_zarn36_predict.argtypes = [p] * 9
        lib._dll_zarn36_predict.restype = ctypes.c_int
        _lib_cache[path] = lib
    return _lib_cache[path]


def _ptr(a):
    return a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def _scalar(v):
    return np.array([float(v)], dtype=np.float64)


@dataclass
class Term:
    """One term of a form: its coefficient, its factors and its formula in column names."""
    coefficient: float
    factors: list
    formula: str
    variables: List[str] = field(default_factory=list)


def _num(v):
    return "%.6g" % v


def _signed(v):
    return ("+" if v >= 0 else "") + _num(v)


class Model:
    """A fitted model: the library's record plus columns, label maps and settings."""

    def __init__(self, response, predictors, settings, rmodel, imodel, status=0,
                 weights=None, training=None):
        self.response = response
        self.predictors = predictors      # dicts: name, role, lx, labels (optional)
        self.settings = settings
        self.rmodel = np.asarray(rmodel, dtype=np.float64)
        self.imodel = np.asarray(imodel, dtype=np.float64)
        self.status = status
        self.weights = weights
        self.training = training          # dict x (columns), y, w, or None

    @property
    def names(self):
        return [p["name"] for p in self.predictors]

    # ---- prediction ----

    def _columns(self, X):
        """X as p numeric columns in the model's numbers (labels mapped, unseen -> 0)."""
        if isinstance(X, dict):
            cols = [X[n] for n in self.names]
        else:
            arr = np.asarray(X, dtype=object if _has_text(X) else np.float64)
            if arr.ndim == 1:
                arr = arr.reshape(1, -1) if len(self.predictors) > 1 else arr.reshape(-1, 1)
            if arr.shape[1] != len(self.predictors):
                raise ValueError("X has %d columns, the model has %d predictors"
                                 % (arr.shape[1], len(self.predictors)))
            cols = [arr[:, j] for j in range(arr.shape[1])]
        out = []
        for p, col in zip(self.predictors, cols):
            labels = p.get("labels")
            if labels:
                # Text maps through the labels (unseen: 0, never a training value);
                # numbers are taken as the labels' numbers.
                index = {s: k + 1 for k, s in enumerate(labels)}
                out.append(np.array([float(index.get(v, 0)) if isinstance(v, str) else float(v)
                                     for v in col]))
            else:
                out.append(np.asarray(col, dtype=np.float64))
        return out

    def predict(self, X, form="linear"):
        """Model values of the rows of X; log-odds for a logistic model."""
        if form not in ("linear", "cubic"):
            raise ValueError("form is 'linear' or 'cubic'")
        cols = self._columns(X)
        n = len(cols[0]) if cols else 0
        x = np.ascontiguousarray(np.concatenate(cols) if cols else np.zeros(0))
        f = np.zeros(max(n, 1))
        rm = np.ascontiguousarray(self.rmodel.copy())
        im = np.ascontiguousarray(self.imodel.copy())
        status = _library()._dll_zarn36_predict(
            _ptr(_scalar(n)), _ptr(_scalar(len(cols))), _ptr(_scalar(im.size)),
            _ptr(_scalar(rm.size)), _ptr(im), _ptr(rm),
            _ptr(_scalar(1 if form == "linear" else 2)), _ptr(x if x.size else np.zeros(1)),
            _ptr(f))
        if status != 0:
            raise FitError(status)
        return f[:n]

    def predict_proba(self, X, form="linear"):
        """Probabilities of a logistic model."""
        return 1.0 / (1.0 + np.exp(-self.predict(X, form)))

    # ---- the record as terms ----

    def _record(self):
        return _Record(self)

    @property
    def terms(self):
        """Terms of the piecewise-linear form, in the order of the record."""
        return self._record().linear()

    @property
    def cubic_terms(self):
        """Terms of the piecewise-cubic form, in the evaluator's order."""
        return self._record().cubic()

    @property
    def constants(self):
        """The constants of the linear and the cubic form."""
        r = self._record()
        return r.R(1), r.R(r.I(13))

    # ---- the model file ----

    def to_json(self):
        def real(v):
            if math.isnan(v):
                return "nan"
            if math.isinf(v):
                return "inf" if v > 0 else "-inf"
            return float(v)

        d = {
            "format": FORMAT,
            "version": VERSION,
            "response": self.response,
            "weights": self.weights,
            "predictors": self.predictors,
            "settings": self.settings,
            "status": int(self.status),
            "rmodel": [real(v) for v in self.rmodel],
            "imodel": [int(v) for v in self.imodel],
        }
        if self.training is not None:
            d["training"] = {k: ([list(map(float, c)) for c in v] if k == "x"
                                 else list(map(float, v))) for k, v in self.training.items()}
        # One line per field, each value compact, as the command-line host writes it.
        lines = [json.dumps(k) + ": " + json.dumps(v, separators=(",", ":"), sort_keys=True)
                 for k, v in d.items()]
        return "{\n" + ",\n".join(lines) + "\n}\n"

    def save(self, path):
        with open(path, "w") as f:
            f.write(self.to_json())


def _has_text(X):
    try:
        np.asarray(X, dtype=np.float64)
        return False
    except (ValueError, TypeError):
        return True


def _real(v):
    if isinstance(v, str):
        return {"nan": math.nan, "inf": math.inf, "-inf": -math.inf}[v]
    return float(v)


def load(path):
    """Reads a model file written by save() or by the command-line host."""
    with open(path) as f:
        d = json.load(f)
    if not isinstance(d, dict) or d.get("format") != FORMAT:
        raise ValueError("%s: not a model file" % path)
    if d.get("version") != VERSION:
        raise ValueError("%s: model file version %r is not supported" % (path, d.get("version")))
    return Model(d["response"], d["predictors"], d["settings"],
                 [_real(v) for v in d["rmodel"]], d["imodel"], d.get("status", 0),
                 d.get("weights"), d.get("training"))


def fit(X, y, weights=None, *, names=None, response="y", categorical=(), additive=(),
        linear=(), nk=21, mi=1, df=3.0, speed=1, logistic=0, nxv=0, seed=987654321, fv=0.0,
        ic=0, ms=0, keep_data=True):
    """Fits y on the columns of X (n x p) and returns a Model.

    categorical, additive, linear: column names (or 0-based indices) with those roles;
    additive columns enter only additively, linear ones only linearly (no knots).
    logistic: 0 least squares, 1 maximum-likelihood logistic, 2 logistic by least squares.
    nxv, seed: sample reuse (k-fold with nxv > 0, a test set of every |nxv|-th row with
    nxv < 0). A constant model (no predictor could enter) comes back with status 1;
    any other failure raises FitError.
    """
    text = _has_text(X)
    arr = np.asarray(X, dtype=object if text else np.float64)
    if arr.ndim == 1:
        arr = arr.reshape(-1, 1)
    n, p = arr.shape
    names = list(names) if names is not None else ["x%d" % (j + 1) for j in range(p)]
    if len(names) != p:
        raise ValueError("%d names for %d columns" % (len(names), p))

    def chosen(items):
        return {names[i] if isinstance(i, (int, np.integer)) else i for i in items}

    cat, add, lin = chosen(categorical), chosen(additive), chosen(linear)
    for s in (cat, add, lin):
        unknown = s - set(names)
        if unknown:
            raise ValueError("no column %s" % ", ".join(sorted(unknown)))
    predictors, cols = [], []
    for j, name in enumerate(names):
        role = "categorical" if name in cat else "ordinal"
        mag = 3 if name in lin else 2 if name in add else 1
        pred = {"name": name, "role": role, "lx": -mag if role == "categorical" else mag}
        col = arr[:, j]
        try:
            col = np.asarray(col, dtype=np.float64)
        except (ValueError, TypeError):
            if role != "categorical":
                raise ValueError("column %s holds text but is not categorical" % name)
            labels = sorted({str(v) for v in col})
            index = {s: k + 1 for k, s in enumerate(labels)}
            pred["labels"] = labels
            col = np.array([float(index[str(v)]) for v in col])
        predictors.append(pred)
        cols.append(col)
    yv = np.asarray(y, dtype=np.float64).ravel()
    wv = np.ones(n) if weights is None else np.asarray(weights, dtype=np.float64).ravel()
    if yv.size != n or wv.size != n:
        raise ValueError("X, y and weights differ in length")

    settings = {"nk": int(nk), "mi": int(mi), "speed": int(speed), "logistic": int(logistic),
                "df": float(df), "nxv": int(nxv), "seed": int(seed), "fv": float(fv),
                "ic": int(ic), "ms": int(ms)}
    # The largest record the fit can write: value lists plus one subset vector per
    # basis function in the category table.
    distinct = [len(set(np.float32(c).tolist())) for c, q in zip(cols, predictors)
                if q["role"] == "categorical"]
    nkc, mic = max(int(nk), 0), max(int(mi), 0)
    lctab = 2 * p + 1 + sum(distinct) + nkc * max(distinct, default=0)
    lr = 1 + 5 * nkc + 1 + nkc * (5 * mic + 1) + lctab
    li = 21 + nkc * (8 + 3 * mic)
    rmodel, imodel = np.zeros(lr), np.zeros(li)
    x = np.ascontiguousarray(np.concatenate(cols)) if p else np.zeros(1)
    lx = np.array([q["lx"] for q in predictors], dtype=np.float64)
    yc, wc = np.ascontiguousarray(yv.copy()), np.ascontiguousarray(wv.copy())
    zero = _scalar(0)
    args = [_scalar(n), _scalar(p), x, yc, wc, _scalar(nk), _scalar(mi), lx, rmodel, imodel,
            _scalar(lr), _scalar(li), zero, zero, zero, _scalar(speed), _scalar(logistic),
            _scalar(df), _scalar(nxv), _scalar(seed), _scalar(fv), _scalar(ic), _scalar(ms)]
    status = _library()._dll_zarn36(*[_ptr(a) for a in args])
    if status not in (0, 1):
        raise FitError(status)
    rl, il = int(imodel[0]), int(imodel[1])
    training = {"x": [c.tolist() for c in cols], "y": yv.tolist(), "w": wv.tolist()} \
        if keep_data else None
    return Model(response, predictors, settings, rmodel[:rl], imodel[:il], status, None,
                 training)


class _Record:
    """The record read as terms, with the same decoding as the library's evaluators."""

    def __init__(self, m):
        self.m = m
        self.im = [int(v) for v in m.imodel]
        self.rm = np.float32(m.rmodel)
        self.p = len(m.predictors)
        if len(self.im) < 15 or self.I(4) != self.p:
            raise ValueError("bad model record")
        self.nk = self.I(5)
        self.ctab = self.I(15)
        self.levels = []
        for v in range(1, self.p + 1):
            if self.C(2 * v) == 0:
                self.levels.append([])
            else:
                a, b = _decode(self.C(2 * v)), _decode(self.C(2 * v + 1))
                self.levels.append([self.C(k) for k in range(a, b + 1)])

    def I(self, k):
        return self.im[k - 1]

    def R(self, k):
        if k < 1 or k > len(self.rm):
            raise ValueError("bad model record")
        return float(self.rm[k - 1])

    def C(self, k):
        return self.R(self.ctab + k - 1)

    def _category(self, v, complement, s):
        values = [lv for k, lv in enumerate(self.levels[v - 1], 1) if self.C(s + k) != 0]
        pred = self.m.predictors[v - 1]
        labels = pred.get("labels") or []

        def text(val):
            k = int(val)
            return labels[k - 1] if labels and k == val and 1 <= k <= len(labels) else _num(val)

        formula = "[%s %s {%s}]" % (pred["name"], "not in" if complement else "in",
                                    ",".join(text(val) for val in values))
        return {"kind": "category", "variable": pred["name"], "complement": complement,
                "values": values}, formula

    def linear(self):
        tb = lambda f, m: self.R(2 + 5 * (m - 1) + f - 1)
        terms = []
        for m in range(1, self.nk + 1):
            coef = tb(1, m)
            if coef == 0:
                continue
            chain, r = [], m
            while r > 0:
                v = _decode(abs(tb(2, r)))
                if not 1 <= v <= self.p:
                    raise ValueError("bad model record")
                name = self.m.predictors[v - 1]["name"]
                if self.levels[v - 1]:
                    chain.append(self._category(v, tb(2, r) < 0, _decode(tb(3, r))))
                else:
                    t = tb(3, r)
                    mirrored = tb(2, r) < 0
                    text = ("max(0, %s - %s)" % (_num(t), name) if mirrored
                            else "max(0, %s - %s)" % (name, _num(t)))
                    chain.append(({"kind": "hinge", "variable": name, "knot": t,
                                   "mirrored": mirrored}, text))
                parent = _decode(tb(4, r))
                if parent >= r:
                    raise ValueError("bad model record")
                r = parent
            chain.reverse()
            factors = [c[0] for c in chain]
            terms.append(Term(coef, factors, " * ".join([_signed(coef)] + [c[1] for c in chain]),
                              sorted({f["variable"] for f in factors})))
        return terms

    def cubic(self):
        fam, fcat, fsub, fvar, cub = self.I(7), self.I(8), self.I(9), self.I(10), self.I(14)
        cubv = lambda k: self.R(cub + k - 1)
        terms, e, k, g = [], 1, 1, 1
        while True:
            at = fam + 5 * (g - 1)
            if at + 2 >= fcat:
                raise ValueError("bad model record")
            ncat, first, nsub = self.I(at), self.I(at + 1), self.I(at + 2)
            g += 1
            if ncat < 0:
                break
            cats = []
            for r in range(first, first + ncat):
                sv, s = self.I(fcat + 2 * (r - 1)), self.I(fcat + 2 * (r - 1) + 1)
                cats.append(self._category(abs(sv), sv < 0, s))
            if ncat == 0 and nsub <= 0:
                continue
            if nsub < 0:
                coef = cubv(-nsub)
                terms.append(Term(coef, [c[0] for c in cats],
                                  " * ".join([_signed(coef)] + [c[1] for c in cats]),
                                  sorted({c[0]["variable"] for c in cats})))
                continue
            for _ in range(nsub):
                pos = fsub + 3 * (e - 1)
                l, vpos, nt = self.I(pos), self.I(pos + 1), self.I(pos + 2)
                vars_ = [self.I(fvar + vpos - 1 + h) for h in range(l)]
                b = k + 5 * l * nt - 1
                block = lambda j, col: cubv(k + (col - 1) * nt + (j - 1))
                for j in range(1, nt + 1):
                    coef = cubv(b + j)
                    factors, texts = [c[0] for c in cats], [c[1] for c in cats]
                    for h in range(1, l + 1):
                        name = self.m.predictors[vars_[h - 1] - 1]["name"]
                        a, t, bb = block(j, l + h), block(j, h), block(j, 2 * l + h)
                        factors.append({"kind": "cubic", "variable": name, "a": a, "t": t,
                                        "b": bb, "q": block(j, 3 * l + h),
                                        "c": block(j, 4 * l + h)})
                        texts.append("%s(%s; %s, %s, %s)" % ("cl" if bb < a else "cr", name,
                                                            _num(a), _num(t), _num(bb)))
                    terms.append(Term(coef, factors, " * ".join([_signed(coef)] + texts),
                                      sorted({f["variable"] for f in factors})))
                k = b + nt + 1
                e += 1
        return terms


def _decode(v):
    return int(float(v) + 0.1)

"""Fit, prediction and the model file: the host's side of the two library calls."""
import json
import math
import numbers
import os
import tempfile
import warnings
from dataclasses import dataclass, field
from typing import List

import numpy as np

from . import _lib

FORMAT = "zarn36-model"
VERSION = 2

# Largest nk and mi the package passes on: the record grows as nk * mi and the fit's
# work as n * nk, so a mistyped count would otherwise ask for gigabytes.
NK_MAX = 1000
MI_MAX = 1000
# Category codes travel in single precision, which holds whole numbers exactly to 2^24.
LABELS_MAX = 1 << 24
FLOAT32_MAX = float(np.finfo(np.float32).max)
INT32 = (-2147483648, 2147483647)

STATUS = {
    0: "ok",
    1: "no predictor can enter the model; the constant model was returned",
    2: "a count (rows, predictors, nk or mi) is below 1",
    3: "a predictor role is outside -3..3",
    4: "the data hold a value that is not a finite number in single precision",
    5: "the total weight is not positive",
    6: "the model record fails the library's checks",
    7: "the library could not obtain working memory",
    8: "the cubic form was not finite on the training rows; it is the constant model",
}
# Return codes of a fit that still give a model.
USABLE = _lib.USABLE


class FitError(RuntimeError):
    """A nonzero return code of the library (other than the constant-model warning)."""

    def __init__(self, status):
        super().__init__(STATUS.get(status, "unknown return code %d" % status))
        self.status = status


class FitWarning(UserWarning):
    """A fit that gave a model with a reservation (return code 1 or 8)."""


class MissingValuesWarning(UserWarning):
    """Rows left out of a fit because they hold missing values."""


class DataWarning(UserWarning):
    """Data the model sees otherwise than given: distinct values merged by the library's
    single precision at fit, labels the fit never saw at prediction."""


# ---- cells: missing values and labels ----

try:
    import pandas as _pd
except ImportError:  # pandas is optional
    _pd = None


def _is_missing(v):
    if v is None or (isinstance(v, str) and v == ""):
        return True
    if isinstance(v, float) and v != v:
        return True
    if _pd is not None and (v is _pd.NA or v is _pd.NaT):
        return True
    return isinstance(v, np.floating) and np.isnan(v)


def _is_number(v):
    return isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))


def _label(v):
    """The text of a label cell: text as it is, a number in its shortest form (3 and 3.0
    are both "3"), so a label maps the same way at fit and at prediction."""
    if isinstance(v, str):
        return v
    if isinstance(v, (bool, np.bool_)):
        return str(bool(v))
    if _is_number(v):
        f = float(v)
        return repr(int(f)) if f.is_integer() and abs(f) < 1e16 else repr(f)
    return str(v)


def _missing_mask(col):
    if col.dtype.kind == "f":
        return np.isnan(col)
    if col.dtype.kind == "O":
        return np.fromiter((_is_missing(v) for v in col), dtype=bool, count=col.size)
    return np.zeros(col.size, dtype=bool)


def _as_real(col, name):
    """A column as float64 with NaN for missing cells; text or other objects are refused."""
    if col.dtype.kind in "fiub":
        out = col.astype(np.float64, copy=False)
    elif col.dtype.kind == "c":
        raise ValueError("Complex data not supported (column %s)" % name)
    elif col.dtype.kind == "O":
        miss = _missing_mask(col)
        if any(isinstance(v, str) for v in col[~miss]):
            raise ValueError("column %s holds text but is not categorical" % name)
        out = np.empty(col.size)
        out[miss] = np.nan
        out[~miss] = np.asarray(col[~miss].tolist(), dtype=np.float64)
    else:
        raise ValueError("column %s: data of type %s are not supported" % (name, col.dtype))
    if np.isinf(out).any():
        raise ValueError("column %s holds an infinite value" % name)
    return out


# ---- settings ----

def _whole(name, v, lo, hi):
    if isinstance(v, (bool, np.bool_)) or not _is_number(v) or not math.isfinite(float(v)) \
            or float(v) != math.floor(float(v)):
        raise ValueError("%s must be a whole number, got %r" % (name, v))
    if not lo <= v <= hi:
        raise ValueError("%s must lie in %d..%d, got %r" % (name, lo, hi, v))
    return int(v)


def _real(name, v):
    if isinstance(v, (bool, np.bool_)) or not _is_number(v) or not abs(float(v)) <= FLOAT32_MAX:
        raise ValueError("%s must be a finite number, got %r" % (name, v))
    return float(v)


def settings_of(nk=21, mi=1, df=3.0, speed=1, logistic=0, nxv=0, seed=987654321, fv=0.0,
                ic=0, ms=0):
    """The fit's settings, checked: every count the library would take as a size is bounded."""
    return {"nk": _whole("nk", nk, 1, NK_MAX), "mi": _whole("mi", mi, 1, MI_MAX),
            "speed": _whole("speed", speed, 1, 5),
            "logistic": _whole("logistic", logistic, 0, 2), "df": _real("df", df),
            "nxv": _whole("nxv", nxv, *INT32), "seed": _whole("seed", seed, *INT32),
            "fv": _real("fv", fv), "ic": _whole("ic", ic, 0, 2), "ms": _whole("ms", ms, *INT32)}


# ---- units ----

def _round_half_away(v):
    return math.copysign(math.floor(abs(v) + 0.5), v)


def units_of(col):
    """[shift, scale] of a column (the rows the fit uses) so that single precision keeps its
    resolution: a shift when the column sits far from 0 for its span, a power of two when
    the span is very large or very small."""
    col = np.asarray(col, dtype=np.float64)
    if col.size == 0:
        return [0.0, 1.0]
    return _pair(float(col.min()), float(col.max()))


def _pair(lo, hi):
    span = hi - lo
    if not span > 0:
        return [0.0, 1.0]
    shift, scale = 0.0, 1.0
    if max(abs(lo), abs(hi)) > 128 * span:
        # The midpoint to a whole number of 10^e, e = floor(log10(span)), so it prints short.
        e = math.floor(math.log10(span))
        mid = (lo + hi) / 2
        if e >= 0:
            q = 10.0 ** e
            shift = _round_half_away(mid / q) * q
        else:
            q = 10.0 ** -e
            shift = _round_half_away(mid * q) / q
    if span > 2.0 ** 20 or span < 2.0 ** -20:
        scale = math.ldexp(1.0, math.frexp(span)[1] - 1)
    return [shift, scale]


def _to_units(col, pair):
    shift, scale = pair
    if shift == 0.0 and scale == 1.0:
        return col
    return (col - shift) / scale


# ---- columns ----

def columns_of(X, names=None):
    """X as (names, list of 1-D columns): a DataFrame or dict by its keys, else a 2-D array
    by position (a 1-D array is one column)."""
    if _pd is not None and isinstance(X, _pd.DataFrame):
        cols = [_frame_column(X.iloc[:, j]) for j in range(X.shape[1])]
        return [str(c) for c in X.columns], cols
    if isinstance(X, dict):
        keys = list(X)
        return [str(k) for k in keys], [np.asarray(X[k]) for k in keys]
    arr = np.asarray(X)
    if arr.dtype.kind not in "fiubcO":
        arr = np.asarray(X, dtype=object)
    if arr.ndim == 1:
        arr = arr.reshape(-1, 1)
    if arr.ndim != 2:
        raise ValueError("X must be a 2-D array, got %d dimensions" % arr.ndim)
    p = arr.shape[1]
    default = names if names is not None else ["x%d" % (j + 1) for j in range(p)]
    return list(default), [arr[:, j] for j in range(p)]


def _frame_column(s):
    """A pandas column as a numpy array: numeric ones as float64 (missing as NaN), others
    as objects with missing cells None."""
    dt = s.dtype
    if _is_text_dtype(dt):
        return np.array([None if _is_missing(v) else v for v in s.tolist()], dtype=object)
    if dt.kind == "c":
        raise ValueError("Complex data not supported (column %s)" % s.name)
    return s.to_numpy(dtype=np.float64, na_value=np.nan)


def _is_text_dtype(dt):
    """Column types taken as categorical without being named: category, text, bool."""
    if _pd is not None and isinstance(dt, _pd.CategoricalDtype):
        return True
    return getattr(dt, "kind", "O") in "OUSb" or str(dt) in ("string", "boolean")


def frame_categoricals(X):
    """Names of a DataFrame's category, object and bool columns."""
    if _pd is None or not isinstance(X, _pd.DataFrame):
        return []
    return [str(c) for c, dt in X.dtypes.items() if _is_text_dtype(dt)]


# ---- the model ----

@dataclass
class Term:
    """One term of a form: its coefficient, its factors and its formula in column names,
    all in the units of the data."""
    coefficient: float
    factors: list
    formula: str
    variables: List[str] = field(default_factory=list)


def _num(v):
    return "%.6g" % v


def _minus(x, t):
    """x - t without a double sign."""
    return x + " + " + t[1:] if t.startswith("-") else x + " - " + t


def _signed(v):
    return ("+" if v >= 0 else "") + _num(v)


def _json_real(v):
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    return float(v)


def _from_json_real(v, what):
    if isinstance(v, str) and v in ("nan", "inf", "-inf"):
        return float(v)
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        raise ValueError("%s is not a number" % what)
    return float(v)


class Model:
    """A fitted model: the library's record plus columns, label maps, units and settings."""

    def __init__(self, response, predictors, settings, rmodel, imodel, status=0,
                 weights=None, training=None, units=None, response_labels=None, ranges=None):
        self.response = response
        self.predictors = predictors      # dicts: name, role, lx, labels (optional)
        self.settings = settings
        self.rmodel = np.asarray(rmodel, dtype=np.float64)
        self.imodel = np.asarray(imodel, dtype=np.float64)
        self.status = status
        self.weights = weights
        self.training = training          # dict x (columns), y, w, or None
        p = len(predictors)
        self.units = units or {"response": [0.0, 1.0], "predictors": [[0.0, 1.0]] * p}
        # The two labels of a logistic model's response (label k stands for k), or None
        # for a 0/1 or least-squares response.
        self.response_labels = response_labels
        # (lo, hi) of each predictor over the fit's rows, for printing values to their
        # resolution; from the training data when the model holds them.
        self.ranges = ranges
        self._forms = None

    def __getstate__(self):
        d = dict(self.__dict__)
        d["_forms"] = None
        return d

    @property
    def names(self):
        return [p["name"] for p in self.predictors]

    def _decoded(self):
        if self._forms is None:
            r = _Record(self)
            self._forms = {"linear": r.linear(), "cubic": r.cubic(),
                           "constants": (r.constant(1), r.constant(r.I(13)))}
        return self._forms

    @property
    def terms(self):
        """Terms of the piecewise-linear form, in the order of the record."""
        return self._decoded()["linear"]

    @property
    def cubic_terms(self):
        """Terms of the piecewise-cubic form, in the evaluator's order."""
        return self._decoded()["cubic"]

    @property
    def constants(self):
        """The constants of the linear and the cubic form."""
        return self._decoded()["constants"]

    def used(self, form="linear"):
        """Indices of the predictors that the form's terms involve."""
        names = {v for t in (self.terms if form == "linear" else self.cubic_terms)
                 for v in t.variables}
        return [j for j, n in enumerate(self.names) if n in names]

    # ---- prediction ----

    def codes(self, X):
        """X as the model's p columns of numbers (labels mapped, unseen labels 0) and the
        mask of missing cells. A DataFrame or dict is read by column name."""
        p = len(self.predictors)
        if (_pd is not None and isinstance(X, _pd.DataFrame)) or isinstance(X, dict):
            names, cols = columns_of(X)
            where = {n: k for k, n in enumerate(names)}
            missing = [n for n in self.names if n not in where]
            if missing:
                raise ValueError("X has no column %s (the model needs it)"
                                 % ", ".join(repr(n) for n in missing))
            cols = [cols[where[n]] for n in self.names]
        else:
            _, cols = columns_of(X, self.names)
            if len(cols) != p:
                raise ValueError("X has %d columns, the model has %d predictors"
                                 % (len(cols), p))
        n = len(cols[0]) if cols else 0
        if any(len(c) != n for c in cols):
            raise ValueError("the columns of X differ in length")
        out, miss = np.empty((p, n)), np.empty((p, n), dtype=bool)
        for j, (q, col) in enumerate(zip(self.predictors, cols)):
            labels = q.get("labels")
            if labels is not None:
                m = _missing_mask(col) if col.dtype.kind in "fO" else np.zeros(n, bool)
                index = {s: k + 1 for k, s in enumerate(labels)}
                texts = [None if b else _label(v) for v, b in zip(col.tolist(), m)]
                out[j] = [0.0 if t is None else float(index.get(t, 0)) for t in texts]
                miss[j] = m
                unseen = [t for t in texts if t is not None and t not in index]
                if unseen:
                    _warn_unseen(q["name"], unseen)
            else:
                out[j] = _as_real(col, q["name"])
                np.isnan(out[j], out=miss[j])
        return out, miss

    def _rows(self, X, form):
        """codes() and the rows that hold a missing value in a predictor the form uses."""
        if form not in ("linear", "cubic"):
            raise ValueError("form is 'linear' or 'cubic', got %r" % (form,))
        x, miss = self.codes(X)
        return x, miss, miss[self.used(form)].any(axis=0)

    def _library_rows(self, X, form):
        """The rows for the library (p x n: column-major when raveled, in its units) and the
        rows that hold a missing value in a predictor the form uses."""
        x, miss, lost = self._rows(X, form)
        if miss.any():
            x[miss] = 0.0
        for j, pair in enumerate(self.units["predictors"]):
            if pair != [0.0, 1.0]:
                x[j] = _to_units(x[j], pair)
        if x.size and not (x.max() <= FLOAT32_MAX and x.min() >= -FLOAT32_MAX):
            raise ValueError("X holds a value beyond single precision")
        return x, lost

    def predict(self, X, form="linear"):
        """Model values of the rows of X in the response's units; log-odds for a logistic
        model. A row with a missing value in a predictor the form uses gives NaN."""
        x, lost = self._library_rows(X, form)
        p, n = x.shape
        status, f = _lib.predict_call(n, p, x.ravel(), self.rmodel, self.imodel,
                                      form == "linear")
        if status != 0:
            raise FitError(status)
        shift, scale = self.units["response"]
        if shift != 0.0 or scale != 1.0:
            f = shift + scale * f
        if lost.any():
            f[lost] = np.nan
        return f

    def predict_proba(self, X, form="linear"):
        """Probabilities of a logistic model."""
        with np.errstate(over="ignore"):
            return 1.0 / (1.0 + np.exp(-self.predict(X, form)))

    def transform(self, X, form="linear"):
        """The basis functions of the form (one column per term, in the order of terms or
        cubic_terms) at the rows of X, in the data's units; NaN where a used predictor is
        missing."""
        x, miss, lost = self._rows(X, form)
        x[miss] = 0.0
        x = x.T
        codes = np.float32(x)
        where = {n: j for j, n in enumerate(self.names)}
        terms = self.terms if form == "linear" else self.cubic_terms
        out = np.ones((x.shape[0], len(terms)))
        for k, t in enumerate(terms):
            for fa in t.factors:
                j = where[fa["variable"]]
                if fa["kind"] == "hinge":
                    d = fa["knot"] - x[:, j] if fa["mirrored"] else x[:, j] - fa["knot"]
                    out[:, k] *= np.maximum(0.0, d)
                elif fa["kind"] == "category":
                    inside = np.isin(codes[:, j], np.float32(fa["values"]))
                    out[:, k] *= inside != fa["complement"]
                else:
                    out[:, k] *= _cubic_factor(x[:, j], fa)
        out[lost] = np.nan
        return out

    # ---- the model file ----

    def plain(self):
        """True when the model needs nothing of version 2: every unit pair is [0, 1] and the
        response has no label map. Such a model is written as version 1, which every
        reader of the file opens."""
        u = self.units
        return self.response_labels is None and u["response"] == [0.0, 1.0] and \
            all(v == [0.0, 1.0] for v in u["predictors"])

    def to_json(self):
        plain = self.plain()
        d = {"format": FORMAT, "version": 1 if plain else VERSION, "response": self.response}
        if self.response_labels is not None:
            d["response_labels"] = list(self.response_labels)
        d["weights"] = self.weights
        d["predictors"] = self.predictors
        if not plain:
            d["units"] = self.units
        d["settings"] = self.settings
        d["status"] = int(self.status)
        d["rmodel"] = [_json_real(v) for v in self.rmodel]
        d["imodel"] = [int(v) for v in self.imodel]
        if self.training is not None:
            d["training"] = {k: ([list(map(float, c)) for c in v] if k == "x"
                                 else list(map(float, v))) for k, v in self.training.items()}
        # One line per field, each value compact, as the command-line host writes it.
        lines = [json.dumps(k) + ": " + json.dumps(v, separators=(",", ":"), sort_keys=True)
                 for k, v in d.items()]
        return "{\n" + ",\n".join(lines) + "\n}\n"

    def save(self, path):
        """Writes the model file; an existing file is replaced only by a complete one."""
        text = self.to_json()
        folder = os.path.dirname(os.path.abspath(path))
        fd, tmp = tempfile.mkstemp(dir=folder, prefix=".zarn36-", suffix=".tmp")
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(tmp, path)
        except BaseException:
            os.unlink(tmp)
            raise


def _cubic_factor(x, fa):
    """The truncated-cubic factor cr/cl of the cubic form, in float64."""
    a, t, b, q, c = fa["a"], fa["t"], fa["b"], fa["q"], fa["c"]
    s = -1.0 if b < a else 1.0
    d = x - a
    return np.where(s * a >= s * x, 0.0,
                    np.where(s * x < s * b, d * d * q + d * d * d * c, s * x - s * t))


def _check_units(u, p, path):
    def pair(v, what):
        if (not isinstance(v, list) or len(v) != 2
                or any(isinstance(e, bool) or not isinstance(e, (int, float)) for e in v)
                or not all(math.isfinite(e) for e in v) or not v[1] > 0):
            raise ValueError("%s: units: %s is not a [shift, scale] pair" % (path, what))
        return [float(v[0]), float(v[1])]

    if not isinstance(u, dict) or not isinstance(u.get("predictors"), list):
        raise ValueError("%s: units: not an object with response and predictors" % path)
    if len(u["predictors"]) != p:
        raise ValueError("%s: units: %d predictor pairs for %d predictors"
                         % (path, len(u["predictors"]), p))
    return {"response": pair(u.get("response"), "response"),
            "predictors": [pair(v, "predictor %d" % (k + 1))
                           for k, v in enumerate(u["predictors"])]}


def from_json(text, path="model"):
    d = json.loads(text)
    if not isinstance(d, dict) or d.get("format") != FORMAT:
        raise ValueError("%s: not a model file" % path)
    version = d.get("version")
    if version not in (1, 2) or isinstance(version, bool):
        raise ValueError("%s: model file version %r is not supported" % (path, version))

    def bad(name, why):
        raise ValueError("%s: field '%s' %s" % (path, name, why))

    for key, kind in (("response", str), ("predictors", list), ("settings", dict),
                      ("rmodel", list), ("imodel", list)):
        if not isinstance(d.get(key), kind):
            bad(key, "is missing or of the wrong type")
    if version == 1:
        for key in ("units", "response_labels"):
            if key in d:
                bad(key, "needs version 2")
    preds = d["predictors"]
    for k, q in enumerate(preds):
        name = "predictors[%d]" % k
        if not isinstance(q, dict) or not isinstance(q.get("name"), str):
            bad(name, "has no name")
        if q.get("role") not in ("ordinal", "categorical"):
            bad(name + ".role", "is neither ordinal nor categorical")
        lx = q.get("lx")
        if isinstance(lx, bool) or not isinstance(lx, int) or not 1 <= abs(lx) <= 3 \
                or (lx < 0) != (q["role"] == "categorical"):
            bad(name + ".lx", "does not fit the role")
        labels = q.get("labels")
        if labels is not None:
            if q["role"] != "categorical":
                bad(name + ".labels", "belongs to an ordinal predictor")
            if not isinstance(labels, list) or not all(isinstance(s, str) for s in labels):
                bad(name + ".labels", "are not text")
    if len({q["name"] for q in preds}) != len(preds):
        bad("predictors", "holds duplicate names")
    settings = d["settings"]
    for key in ("nk", "mi", "speed", "logistic", "df", "nxv", "seed", "fv", "ic", "ms"):
        v = settings.get(key)
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            bad("settings." + key, "is missing or not a number")
    logistic = settings["logistic"] > 0
    units = _check_units(d["units"], len(preds), path) if version >= 2 else None
    if units is not None:
        for k, q in enumerate(preds):
            if q["role"] == "categorical" and units["predictors"][k] != [0.0, 1.0]:
                bad("units.predictors[%d]" % k, "is not [0, 1] for a categorical predictor")
        if logistic and units["response"] != [0.0, 1.0]:
            bad("units.response", "is not [0, 1] for a logistic model")
    labels = d.get("response_labels")
    if labels is not None:
        if not isinstance(labels, list) or len(labels) != 2 \
                or not all(isinstance(s, str) for s in labels) or labels[0] == labels[1]:
            bad("response_labels", "does not hold two different labels")
        if not logistic:
            bad("response_labels", "belongs to a model that is not logistic")
    imodel = []
    for v in d["imodel"]:
        if isinstance(v, bool) or not isinstance(v, (int, float)) or v != math.floor(v) \
                or not INT32[0] <= v <= INT32[1]:
            bad("imodel", "holds a value that is not a 32-bit integer")
        imodel.append(float(v))
    rmodel = [_from_json_real(v, "%s: rmodel entry %d" % (path, k + 1))
              for k, v in enumerate(d["rmodel"])]
    training = d.get("training")
    if training is not None:
        x = training.get("x") if isinstance(training, dict) else None
        y = training.get("y") if isinstance(training, dict) else None
        w = training.get("w") if isinstance(training, dict) else None
        if not (isinstance(x, list) and isinstance(y, list) and isinstance(w, list)
                and len(x) == len(preds) and len(w) == len(y)
                and all(isinstance(c, list) and len(c) == len(y) for c in x)):
            bad("training", "holds columns of unequal lengths")
    m = Model(d["response"], preds, settings, rmodel, imodel, d.get("status", 0),
              d.get("weights"), training, units, labels)
    try:
        m._decoded()
    except ValueError as e:
        raise ValueError("%s: %s" % (path, e)) from None
    return m


def load(path):
    """Reads a model file written by save() or by the command-line host."""
    with open(path, encoding="utf-8") as f:
        return from_json(f.read(), str(path))


# ---- the fit ----

def prepare(names, cols, categorical=()):
    """Predictor entries and numeric columns for a fit. A categorical column whose present
    cells are all numbers keeps them as category values; any other is a column of labels,
    numbered 1.. in sorted order. Returns predictors, columns (NaN = missing)."""
    preds, out = [], []
    cat = set(categorical)
    for name, col in zip(names, cols):
        col = np.asarray(col)
        if col.ndim != 1:
            raise ValueError("column %s is not one-dimensional" % name)
        q = {"name": name, "role": "categorical" if name in cat else "ordinal"}
        if name in cat and col.dtype.kind not in "fiu":
            if col.dtype.kind == "c":
                raise ValueError("Complex data not supported (column %s)" % name)
            cells = col.tolist()
            miss = [_is_missing(v) for v in cells]
            present = [v for v, b in zip(cells, miss) if not b]
            if all(_is_number(v) for v in present):
                v = _as_real(np.array(present + [0.0], dtype=object), name)[:-1]
                values = np.full(col.size, np.nan)
                values[~np.array(miss, dtype=bool)] = v
            else:
                labels = sorted({_label(v) for v in present})
                if len(labels) > LABELS_MAX:
                    raise ValueError("column %s has more than %d labels" % (name, LABELS_MAX))
                index = {s: k + 1 for k, s in enumerate(labels)}
                q["labels"] = labels
                values = np.array([np.nan if b else float(index[_label(v)])
                                   for v, b in zip(cells, miss)])
        else:
            values = _as_real(col, name)
        preds.append(q)
        out.append(values)
    return preds, out


def with_roles(X, names, cols, categorical, additive, linear):
    """prepare() with the roles given by name or index (a DataFrame's category, object and
    bool columns categorical anyway) and each predictor's role code lx."""
    cat = _roles(categorical, names, "categorical") | set(frame_categoricals(X))
    add, lin = _roles(additive, names, "additive"), _roles(linear, names, "linear")
    preds, values = prepare(names, cols, cat)
    for q in preds:
        mag = 3 if q["name"] in lin else 2 if q["name"] in add else 1
        q["lx"] = -mag if q["role"] == "categorical" else mag
    return preds, values


def _roles(items, names, what):
    out = set()
    for i in items or ():
        if isinstance(i, (int, np.integer)) and not isinstance(i, (bool, np.bool_)):
            if not 0 <= i < len(names):
                raise ValueError("%s: no column %d (X has %d)" % (what, i, len(names)))
            out.add(names[i])
        elif isinstance(i, str):
            if i not in names:
                raise ValueError("%s: no column %s" % (what, i))
            out.add(i)
        else:
            raise ValueError("%s: %r is neither a column name nor an index" % (what, i))
    return out


def fit(X, y, weights=None, *, names=None, response="y", categorical=(), additive=(),
        linear=(), nk=21, mi=1, df=3.0, speed=1, logistic=0, nxv=0, seed=987654321, fv=0.0,
        ic=0, ms=0, keep_data=True, n_threads=1):
    """Fits y on the columns of X and returns a Model.

    X: an n x p array, a DataFrame or a dict of columns (by name); names overrides the
    names of an array's columns. categorical, additive, linear: column names (or 0-based
    indices) with those roles; a DataFrame's category, object and bool columns are
    categorical anyway. additive columns enter only additively, linear ones only linearly.
    logistic: 0 least squares, 1 maximum-likelihood logistic, 2 logistic by least squares;
    a logistic fit takes a y of two values of any kind (0/1, yes/no, 1/2): other than 0/1
    they are mapped in sorted order to 0 and 1 and kept in the model's response_labels.
    nxv, seed: sample reuse. Rows with a missing value (NaN, None, pd.NA, empty label) in
    y, the weights or a predictor are left out with a MissingValuesWarning. A constant
    model comes back with status 1; any other failure of the library raises FitError.
    n_threads: the library's worker count for this call, 1..256 (the results do not depend
    on it); None leaves ZARN36_THREADS as it is.
    """
    settings = settings_of(nk, mi, df, speed, logistic, nxv, seed, fv, ic, ms)
    names, cols = columns_of(X, names)
    if names is not None and len(names) != len(cols):
        raise ValueError("%d names for %d columns" % (len(names), len(cols)))
    if len(set(names)) != len(names):
        raise ValueError("the column names are not unique")
    if not cols:
        raise ValueError("X has no columns")
    n = len(cols[0])
    if any(len(c) != n for c in cols):
        raise ValueError("the columns of X differ in length")
    preds, values = with_roles(X, names, cols, categorical, additive, linear)
    if settings["logistic"] > 0:
        yv, labels = binary_response(np.asarray(y).ravel())
    else:
        yv, labels = _as_real(np.asarray(y).ravel(), "y" if response is None else response), None
    wv = np.ones(n) if weights is None else _as_real(np.asarray(weights).ravel(), "weights")
    if yv.size != n or wv.size != n:
        raise ValueError("X, y and weights differ in length (%d, %d, %d)"
                         % (n, yv.size, wv.size))
    if (wv < 0).any():
        raise ValueError("a weight is negative")
    return fit_prepared(preds, values, yv, wv, settings, response=response,
                        weighted=weights is not None, keep_data=keep_data,
                        n_threads=n_threads, response_labels=labels)


def _warn_unseen(name, unseen):
    kinds = sorted(set(unseen))
    shown = ", ".join(kinds[:8]) + (", ..." if len(kinds) > 8 else "")
    warnings.warn("column %s: %d rows hold %d labels the fit never saw (%s); they predict as "
                  "an unseen category" % (name, len(unseen), len(kinds), shown), DataWarning,
                  stacklevel=4)


def _warn_merged(names, block, pairs):
    """Says which columns (rows of block, with their unit pairs) still lose distinct values
    to single precision in the library's units."""
    if not names:
        return
    s = np.sort(block, axis=1)
    r = s.copy()
    for j, u in enumerate(pairs):
        r[j] = _to_units(s[j], u)
    r = np.float32(r)
    # Rounding is monotone, so sorted values stay sorted: count the steps.
    before = 1 + np.count_nonzero(s[:, 1:] != s[:, :-1], axis=1)
    after = 1 + np.count_nonzero(r[:, 1:] != r[:, :-1], axis=1)
    for name, b, a in zip(names, before.tolist(), after.tolist()):
        if a < b:
            warnings.warn("%s: %d distinct values become %d in single precision"
                          % (name, b, a), DataWarning, stacklevel=4)


def binary_response(y):
    """A logistic fit's response as 0/1 (NaN = missing) and its labels: None for a 0/1
    response, else the two values in sorted order as text (label k stands for k)."""
    cells = y.tolist()
    miss = [_is_missing(v) for v in cells]
    present = [v for v, b in zip(cells, miss) if not b]
    if all(_is_number(v) for v in present):
        values = sorted(set(float(v) for v in present))
        if values == [0.0, 1.0]:
            return np.array([np.nan if b else float(v) for v, b in zip(cells, miss)]), None
        keys = [float(v) if not b else None for v, b in zip(cells, miss)]
        texts = [_label(v) for v in values]
    else:
        keys = [_label(v) if not b else None for v, b in zip(cells, miss)]
        values = texts = sorted(set(k for k in keys if k is not None))
    if len(values) != 2:
        shown = ", ".join(texts[:5]) + (", ..." if len(texts) > 5 else "")
        raise ValueError("a logistic fit needs a response of two values; it holds %d (%s)"
                         % (len(values), shown))
    return np.array([np.nan if k is None else float(k == values[1]) for k in keys]), texts


def fit_prepared(preds, values, yv, wv, settings, *, response="y", weighted=False,
                 keep_data=True, n_threads=1, response_labels=None):
    """The fit of checked columns (float64, NaN = missing): drops rows with missing values,
    applies the units transform, sizes the record and calls the library."""
    n, p = yv.size, len(preds)
    if n_threads is not None:
        n_threads = _whole("n_threads", n_threads, 1, 256)
    V = np.vstack(values)                # row j = predictor j: column-major x when raveled
    miss = np.isnan(V)
    ymiss, wmiss = np.isnan(yv), np.isnan(wv)
    lost = miss.any(axis=0) | ymiss | wmiss
    if lost.any():
        dropped = int(lost.sum())
        counts = [(q["name"], int(k)) for q, k in zip(preds, miss.sum(axis=1)) if k]
        counts += [(what, int(m.sum())) for what, m in ((response, ymiss), ("weights", wmiss))
                   if m.any()]
        warnings.warn("%d of %d rows hold missing values and are left out (%s)"
                      % (dropped, n, ", ".join("%s: %d" % kv for kv in counts)),
                      MissingValuesWarning, stacklevel=3)
        if dropped == n:
            raise ValueError("every row holds a missing value: nothing to fit")
        keep = ~lost
        V, yv, wv = V[:, keep], yv[keep], wv[keep]
        n = yv.size
    lo, hi = V.min(axis=1), V.max(axis=1)
    pairs = [_pair(a, b) if q["role"] == "ordinal" else [0.0, 1.0]
             for q, a, b in zip(preds, lo.tolist(), hi.tolist())]
    ordinal = [j for j, q in enumerate(preds) if q["role"] == "ordinal"]
    _warn_merged([preds[j]["name"] for j in ordinal], V[ordinal], [pairs[j] for j in ordinal])
    X = V                                # the library's copy, in its units
    for j, u in enumerate(pairs):
        if u != [0.0, 1.0]:
            X = V.copy() if X is V else X
            X[j] = _to_units(V[j], u)
    yunits = [0.0, 1.0] if settings["logistic"] != 0 else units_of(yv)
    if settings["logistic"] == 0:
        _warn_merged([response + " (the response)"], yv.reshape(1, -1), [yunits])
    ylib = _to_units(yv, yunits)
    if not np.abs(X).max() <= FLOAT32_MAX:
        j = int(np.argmax(np.abs(X).max(axis=1)))
        raise ValueError("column %s holds a value beyond single precision" % preds[j]["name"])
    if not (np.abs(ylib).max() <= FLOAT32_MAX and wv.max() <= FLOAT32_MAX):
        raise ValueError("y or the weights hold a value beyond single precision")
    if not np.float32(wv).sum(dtype=np.float64) > 0:
        raise ValueError("the total weight is not positive")

    nk, mi = settings["nk"], settings["mi"]
    # The largest record the fit can write: value lists plus one subset vector per
    # basis function in the category table.
    distinct = [len(q["labels"]) if "labels" in q else np.unique(np.float32(v)).size
                for v, q in zip(X, preds) if q["role"] == "categorical"]
    lctab = 2 * p + 1 + sum(distinct) + nk * max(distinct, default=0)
    lr = 1 + 5 * nk + 1 + nk * (5 * mi + 1) + lctab
    li = 21 + nk * (8 + 3 * mi)
    lx = np.array([q["lx"] for q in preds], dtype=np.float64)
    s = settings
    status, rmodel, imodel = _lib.fit_call(
        n, p, X.ravel(), np.ascontiguousarray(ylib), np.ascontiguousarray(wv),
        nk, mi, lx, lr, li, s["speed"], s["logistic"], s["df"], s["nxv"], s["seed"], s["fv"],
        s["ic"], s["ms"], n_threads)
    if status not in USABLE:
        raise FitError(status)
    if status != 0:
        warnings.warn(STATUS[status], FitWarning, stacklevel=3)
    training = {"x": V.tolist(), "y": yv.tolist(), "w": wv.tolist()} \
        if keep_data else None
    units = {"response": yunits, "predictors": pairs}
    return Model(response, preds, dict(settings), rmodel, imodel, status,
                 "weights" if weighted else None, training, units, response_labels,
                 list(zip(lo.tolist(), hi.tolist())))


# ---- the record as terms ----

def _decode(v):
    d = float(v) + 0.1
    return int(d) if -2147483648.0 < d < 2147483647.0 else -1


class _Record:
    """The record read as terms in the data's units, with the evaluators' decoding; every
    position is checked, so a damaged record raises ValueError."""

    def __init__(self, m):
        self.m = m
        self.im = [int(v) for v in m.imodel]
        self.rm = np.float32(m.rmodel)
        self.p = len(m.predictors)
        self.units = m.units["predictors"]
        self.yshift, self.yscale = m.units["response"]
        self.ranges = m.ranges
        t = m.training
        if self.ranges is None and t is not None and t.get("y"):
            self.ranges = [(min(c), max(c)) for c in t["x"]]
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
                if a < 1 or b < a:
                    raise ValueError("bad model record")
                self.levels.append([self.C(k) for k in range(a, b + 1)])

    def I(self, k):
        if k < 1 or k > len(self.im):
            raise ValueError("bad model record")
        return self.im[k - 1]

    def R(self, k):
        if k < 1 or k > len(self.rm):
            raise ValueError("bad model record")
        return float(self.rm[k - 1])

    def C(self, k):
        return self.R(self.ctab + k - 1)

    def constant(self, k):
        return self.yshift + self.yscale * self.R(k)

    def _user(self, v, value):
        shift, scale = self.units[v - 1]
        return value if (shift, scale) == (0.0, 1.0) else shift + scale * value

    def _text(self, v, value):
        """A value of predictor v in the data's units, printed to the resolution of its
        range: at least 6 significant digits, more when the values lie far from 0 for
        their span; a value within single-precision rounding of 0 prints as 0."""
        u = self._user(v, value)
        if self.ranges is None or not self.ranges[v - 1][1] > self.ranges[v - 1][0]:
            return _num(u)
        lo, hi = self.ranges[v - 1]
        if abs(u) <= max(abs(lo), abs(hi)) * 2.0 ** -22 or u == 0:
            return "0"
        digits = math.floor(math.log10(abs(u))) - math.floor(math.log10(hi - lo)) + 6
        return "%.*g" % (min(max(digits, 6), 17), u)

    def _linear_only(self, v):
        return abs(self.m.predictors[v - 1]["lx"]) == 3

    def _coef(self, coef, scales):
        return self.yscale * coef / math.prod(scales) if scales or self.yscale != 1 else coef

    def _cubic_text(self, v, name, a, t, b):
        left = b < a
        k = self._text(v, t)
        if a == t == b:
            # No cubic span: the factor is the plain hinge.
            return "max(0, %s)" % (_minus(k, name) if left else _minus(name, k))
        if not left and self._linear_only(v):
            return "(%s)" % _minus(name, k)
        return "%s(%s; %s, %s, %s)" % ("cl" if left else "cr", name, self._text(v, a), k,
                                       self._text(v, b))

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

    def _term(self, coef, chain, scales):
        coef = self._coef(coef, scales)
        factors = [c[0] for c in chain]
        return Term(coef, factors, " * ".join([_signed(coef)] + [c[1] for c in chain]),
                    sorted({f["variable"] for f in factors}))

    def linear(self):
        tb = lambda f, m: self.R(2 + 5 * (m - 1) + f - 1)
        terms = []
        for m in range(1, self.nk + 1):
            coef = tb(1, m)
            if coef == 0:
                continue
            chain, scales, r = [], [], m
            while r > 0:
                v = _decode(abs(tb(2, r)))
                if not 1 <= v <= self.p:
                    raise ValueError("bad model record")
                name = self.m.predictors[v - 1]["name"]
                if self.levels[v - 1]:
                    chain.append(self._category(v, tb(2, r) < 0, _decode(tb(3, r))))
                else:
                    t = self._user(v, tb(3, r))
                    scales.append(self.units[v - 1][1])
                    mirrored = tb(2, r) < 0
                    knot = self._text(v, tb(3, r))
                    # A linear-only predictor enters as x - t above its training minimum t.
                    text = ("max(0, %s)" % _minus(knot, name) if mirrored
                            else "(%s)" % _minus(name, knot) if self._linear_only(v)
                            else "max(0, %s)" % _minus(name, knot))
                    chain.append(({"kind": "hinge", "variable": name, "knot": t,
                                   "mirrored": mirrored}, text))
                parent = _decode(tb(4, r))
                if not 0 <= parent < r:
                    raise ValueError("bad model record")
                r = parent
            chain.reverse()
            terms.append(self._term(coef, chain, scales))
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
                if not 1 <= abs(sv) <= self.p or not self.levels[abs(sv) - 1]:
                    raise ValueError("bad model record")
                cats.append(self._category(abs(sv), sv < 0, s))
            if ncat == 0 and nsub <= 0:
                continue
            if nsub < 0:
                terms.append(self._term(cubv(-nsub), cats, []))
                continue
            for _ in range(nsub):
                pos = fsub + 3 * (e - 1)
                l, vpos, nt = self.I(pos), self.I(pos + 1), self.I(pos + 2)
                vars_ = [self.I(fvar + vpos - 1 + h) for h in range(l)]
                if not all(1 <= v <= self.p for v in vars_):
                    raise ValueError("bad model record")
                b = k + 5 * l * nt - 1
                block = lambda j, col: cubv(k + (col - 1) * nt + (j - 1))
                for j in range(1, nt + 1):
                    chain, scales = list(cats), []
                    for h in range(1, l + 1):
                        v = vars_[h - 1]
                        name = self.m.predictors[v - 1]["name"]
                        s = self.units[v - 1][1]
                        ka, kt, kb = block(j, l + h), block(j, h), block(j, 2 * l + h)
                        a, t, bb = self._user(v, ka), self._user(v, kt), self._user(v, kb)
                        scales.append(s)
                        chain.append(({"kind": "cubic", "variable": name, "a": a, "t": t,
                                       "b": bb, "q": block(j, 3 * l + h) / s,
                                       "c": block(j, 4 * l + h) / (s * s)},
                                      self._cubic_text(v, name, ka, kt, kb)))
                    terms.append(self._term(cubv(b + j), chain, scales))
                k = b + nt + 1
                e += 1
        return terms

"""Models of the host core: fit, prediction, report and the model file, each one call of
libspline on a model handle."""
import ctypes
import json
import os
import warnings
from dataclasses import dataclass, field
from typing import List

import numpy as np

from . import _data, _lib


class FitWarning(UserWarning):
    """A fit that gave a model with a reservation: the constant model, a constant cubic
    form, a forward pass that stopped at nk, a doubtful charge chosen by sample reuse."""


class MissingValuesWarning(UserWarning):
    """Rows left out of a fit because they hold missing values."""


class DataWarning(UserWarning):
    """Data the model sees otherwise than given: distinct values merged by the library's
    single precision at fit, labels the fit never saw at prediction."""


class NonFiniteWarning(DataWarning):
    """Complete rows whose prediction is not finite (a term overflows single precision):
    they hold the value computed, +-inf or NaN, which is not a missing row's NaN."""


# The core's kinds of message; every other kind is about the fit.
_KINDS = {"missing": MissingValuesWarning, "precision": DataWarning, "unseen": DataWarning,
          "nonfinite": NonFiniteWarning}


# Notes of what the fit did, with no reservation: kept in Model.messages, not raised.
_QUIET = {"selection"}


def _warn(messages, stacklevel, notes=True):
    for m in messages:
        if m["kind"] in _QUIET:
            continue
        if notes or m["level"] != "note":
            warnings.warn(m["text"], _KINDS.get(m["kind"], FitWarning),
                          stacklevel=stacklevel + 1)


@dataclass
class Term:
    """One term of a form: its coefficient, its factors and its formula in column names,
    all in the units of the data."""
    coefficient: float
    factors: list
    formula: str
    variables: List[str] = field(default_factory=list)


def _form(form):
    if form not in ("linear", "cubic"):
        raise ValueError("form is 'linear' or 'cubic', got %r" % (form,))
    return form


class Model:
    """A fitted model of the host core (a handle): its terms and settings as the core
    describes them, prediction, the report and the model file.

    A logistic fit of a response of k >= 3 values is a model of several classes: one
    two-class model per class, that class against the rest. It predicts, reports and reads
    and writes its file as any model; classes names the classes, class_model(k) gives one
    class's model, and what belongs to one model (terms, the basis, partial dependence,
    export, intervals) goes through it."""

    def __init__(self, handle, messages=None):
        self._h = handle
        self._info = None
        self._messages = messages
        self._k = None

    def __reduce__(self):
        return from_json, (self.to_json(),)

    # ---- what the model holds ----

    @property
    def info(self):
        """The core's description of the model (spline_model_info) as a dict."""
        if self._info is None:
            lib = _lib.library()
            self._info = json.loads(_lib.taken_text(lib.spline_model_info, self._h.ptr))
        return self._info

    @property
    def messages(self):
        """The fit's warnings and notes: [{"level", "kind", "text"}] (empty for a model
        read)."""
        if self._messages is None:
            lib = _lib.library()
            self._messages = json.loads(_lib.taken_text(lib.spline_model_messages, self._h.ptr))
        return self._messages

    response = property(lambda self: self.info["response"])
    response_labels = property(lambda self: self.info["response_labels"])
    weights = property(lambda self: self.info["weights"])
    logistic = property(lambda self: self.info["logistic"])
    family = property(lambda self: self.info.get("family"))
    status = property(lambda self: self.info["status"])
    status_text = property(lambda self: self.info["status_text"])
    predictors = property(lambda self: self.info["predictors"])
    settings = property(lambda self: self.info["settings"])
    units = property(lambda self: self.info["units"])
    version = property(lambda self: self.info["version"])
    training_rows = property(lambda self: self.info["training_rows"])

    @property
    def names(self):
        return [p["name"] for p in self.predictors]

    # ---- classes ----

    @property
    def n_classes(self):
        """0 for a model of one response, 2 for a two-class logistic model, else the number
        of classes."""
        if self._k is None:
            k = _lib._N()
            _lib.check(_lib.library().spline_model_classes(self._h.ptr, ctypes.byref(k)))
            self._k = k.value
        return self._k

    @property
    def classes(self):
        """The classes' labels as text, in the order of the columns of predict_proba and of
        the index type="label" gives: a model of several classes' response_labels, a
        two-class model's response_labels (["0", "1"] for a response of 0 and 1); None for
        a model of one response."""
        if self.n_classes == 0:
            return None
        return list(self.info["response_labels"] or ["0", "1"])

    def class_model(self, which):
        """One class's model of a model of several classes: a two-class logistic model of
        that class against the rest (its response_labels are ["not " + class, class]), for
        its terms, the basis, partial dependence, plots and export. which: the class's
        index in classes, or its label (text). The core refuses a two-class model: it is one
        model already."""
        classes = self.classes
        if classes is None:
            raise ValueError("a model of one response has no classes")
        if isinstance(which, str):
            if which not in classes:
                raise ValueError("no class %r; the classes are %s" % (which, classes))
            k = classes.index(which)
        elif isinstance(which, (int, np.integer)) and not isinstance(which, (bool, np.bool_)):
            k = int(which)
            if not 0 <= k < len(classes):
                raise ValueError("no class %d; the model has %d" % (k, len(classes)))
        else:
            raise ValueError("a class is its index or its label, got %r" % (which,))
        lib = _lib.library()
        return Model(_lib.ModelHandle.made_by(lib.spline_model_class, self._h.ptr, k))

    def _one_model(self, what):
        """Refuses what only a model of one response or two classes has."""
        if self.n_classes > 2:
            raise ValueError("a model of %d classes has no %s of its own: take one class's "
                             "model, class_model(k)" % (self.n_classes, what))

    def _terms(self, form):
        self._one_model("terms")
        return [Term(t["coefficient"], t["factors"], t["formula"], t["variables"])
                for t in self.info[form]["terms"]]

    @property
    def terms(self):
        """Terms of the piecewise-linear form, in the order of the record."""
        return self._terms("linear")

    @property
    def cubic_terms(self):
        """Terms of the piecewise-cubic form, in the evaluator's order."""
        return self._terms("cubic")

    @property
    def constants(self):
        """The constants of the linear and the cubic form."""
        self._one_model("constants")
        return self.info["linear"]["constant"], self.info["cubic"]["constant"]

    def __repr__(self):
        names = self.names
        shown = ", ".join(names[:6]) + (", ..." if len(names) > 6 else "")
        s = self.settings
        if self.n_classes > 2:
            members = self.info["members"]
            classes = self.classes
            return ("<zarn36.Model: logistic model of %s in %d classes (%s%s) on %d predictors "
                    "(%s); %s linear and %s cubic terms; nk %s, mi %d; %s; %d training rows>"
                    % (self.response, len(classes), ", ".join(classes[:6]),
                       ", ..." if len(classes) > 6 else "", len(names), shown,
                       "/".join(str(len(m["linear"]["terms"])) for m in members),
                       "/".join(str(len(m["cubic"]["terms"])) for m in members),
                       "/".join(str(m["settings"]["nk"]) for m in members), s["mi"],
                       self.status_text, self.training_rows))
        return ("<zarn36.Model: %s%s on %d predictors (%s); %d linear and %d cubic terms; "
                "nk %d, mi %d; %s; %d training rows>"
                % ("logistic model of " if self.logistic else "", self.response, len(names),
                   shown, len(self.info["linear"]["terms"]), len(self.info["cubic"]["terms"]),
                   s["nk"], s["mi"], self.status_text, self.training_rows))

    # ---- data ----

    def _data(self, X, response=None, weights=None):
        """A data handle of the predictor columns of X (by name from a DataFrame or dict,
        by position from an array), with the response and weights when given."""
        pairs = X if isinstance(X, list) else _data.select(X, self.names)
        extra = []
        if response is not None:
            extra.append((self.response, _column(response)))
        if weights is not None:
            if self.weights is None:
                raise ValueError("the model was fitted without weights")
            extra.append((self.weights, _column(weights)))
        return _data.data_of([n for n, _ in pairs], [c for _, c in pairs], extra)

    # ---- prediction ----

    def predict(self, X, form="linear", type=None):
        """Model values of the rows of X in the response's units. type: "response" (the
        prediction; a logistic model's probability, a family's mean), "link" (a logistic
        model's log-odds, a family's link), "probability" (logistic), "label" (a logistic
        model's class, 0 or 1). The default is a logistic model's log-odds, as in earlier
        releases, else "response". A row missing a predictor the form uses gives NaN; a
        complete row whose value is not finite keeps it, with a NonFiniteWarning.

        A model of several classes gives an n x k array for "link" (each class model's
        log-odds, the default), "probability" and "response" (the class models'
        probabilities divided by their sum: each row sums to 1), one column per class in
        the order of classes, and for "label" the index in classes of the most probable
        class (the first of equals); a row missing a predictor some class model uses gives
        NaN in every column."""
        if type is None:
            type = "link" if self.info["logistic"] else "response"
        if self.n_classes > 2 and type != "label":
            return self._predict_classes(X, form, "probability" if type == "response" else type,
                                         3)
        return self._predict(X, form, type, 3)

    def _predict(self, X, form, type, stacklevel):
        data = self._data(X)
        n = data.rows()
        out = np.empty(n)
        self._warned(stacklevel + 1, _lib.library().spline_predict_messages, data, form, type,
                     out, n)
        return out

    def _predict_classes(self, X, form, type, stacklevel):
        """The n x k values of each class (spline_predict_classes)."""
        data = self._data(X)
        n, k = data.rows(), self.n_classes
        out = np.empty((n, k))
        self._warned(stacklevel + 1, _lib.library().spline_predict_classes_messages, data,
                     form, type, out, n, k)
        return out

    def _warned(self, stacklevel, call, data, form, type, out, *sizes):
        """A prediction call into out, its warnings raised as Python warnings."""
        msg = ctypes.c_void_p()
        code = call(self._h.ptr, data.ptr, _lib.options({"form": _form(form), "type": type}),
                    out.ctypes.data_as(_lib._D), *sizes, ctypes.byref(msg))
        _lib.check(code)
        try:
            messages = json.loads(ctypes.string_at(msg.value).decode("utf-8"))
        finally:
            _lib.library().spline_free(msg)
        _warn(messages, stacklevel, notes=False)

    def predict_interval(self, X, form="linear", level=0.95):
        """For a model fitted with intervals=True: the prediction, the standard error of the
        fitted mean and the prediction interval at the level, as arrays (fit, se, lower,
        upper); NaN in a row missing a predictor the form uses."""
        data = self._data(X)
        n = data.rows()
        out = [np.empty(n) for _ in range(4)]
        _lib.check(_lib.library().spline_predict_interval(
            self._h.ptr, data.ptr, _lib.options({"form": _form(form), "level": _plain("level", level)}),
            *[a.ctypes.data_as(_lib._D) for a in out], n))
        return tuple(out)

    def predict_proba(self, X, form="linear"):
        """Probabilities of a logistic model: a two-class model's probability of
        classes[1], one per row; a model of several classes' n x k probabilities, one
        column per class in the order of classes, each row summing to 1."""
        if self.n_classes > 2:
            return self._predict_classes(X, form, "probability", 3)
        return self._predict(X, form, "probability", 3)

    def transform(self, X, form="linear"):
        """The basis functions of the form (one column per term, in the order of terms or
        cubic_terms) at the rows of X, in the data's units; NaN where a used predictor is
        missing."""
        self._one_model("basis")
        return self._basis(self._data(X), form)

    def _basis(self, data, form):
        n, k = data.rows(), len(self.info[_form(form)]["terms"])
        out = np.empty((n, k))
        _lib.check(_lib.library().spline_basis(
            self._h.ptr, data.ptr, _lib.options({"form": form}),
            out.ctypes.data_as(_lib._D), n, k))
        return out

    # ---- report ----

    def summary(self, X=None, y=None, weights=None):
        """The report: the formulas and the figures on the training rows the model keeps
        (those spline fit prints), or on the rows of X with their response y."""
        data = None if X is None else self._data(X, y, weights)
        lib = _lib.library()
        return _lib.taken_text(lib.spline_report, self._h.ptr, data.ptr if data else None)

    def figures(self, X=None, y=None, weights=None):
        """Every figure of the report as a dict (spline_summary)."""
        data = None if X is None else self._data(X, y, weights)
        lib = _lib.library()
        return json.loads(_lib.taken_text(lib.spline_summary, self._h.ptr,
                                          data.ptr if data else None))

    def partial_dependence(self, variables, X=None, points=50, rows=500, n_threads=1):
        """The average prediction over the rows of X (else the training rows the model
        keeps) with one or two variables set to each point of a grid, both forms."""
        data = None if X is None else self._data(X)
        if isinstance(variables, str):
            variables = [variables]
        opts = _lib.options({"variables": list(variables), "points": points, "rows": rows,
                             "threads": n_threads})
        return json.loads(_lib.taken_text(_lib.library().spline_partial_dependence,
                                          self._h.ptr, data.ptr if data else None, opts))

    def export(self, lang="c", form="linear", name="model", type="response"):
        """The model as code: "c" one self-contained C function of its predictors (the
        library's values bit for bit), "sql" one SQL expression over the columns, "python"
        one Python function. A model of a family gives its mean (type "response") or its
        linear predictor (type "link")."""
        opts = _lib.options({"lang": lang, "form": _form(form), "name": name, "type": type})
        return _lib.taken_text(_lib.library().spline_export, self._h.ptr, opts)

    def export_c(self, form="linear", name="model"):
        """The model as one self-contained C function of its predictors."""
        return self.export("c", form, name)

    # ---- the model file ----

    def to_json(self):
        """The model file's text."""
        return _lib.taken_text(_lib.library().spline_model_write, self._h.ptr)

    def save(self, path):
        """Writes the model file; an existing file is replaced only by a complete one."""
        _lib.check(_lib.library().spline_model_save(
            self._h.ptr, _lib.utf8(os.fspath(path), "the path")))

    def without_data(self):
        """A copy of the model without its training rows."""
        lib = _lib.library()
        return Model(_lib.ModelHandle.made_by(lib.spline_model_strip, self._h.ptr),
                     self._messages)

    def with_data(self, X, y, weights=None):
        """A copy of the model that keeps the rows of X (with their response y) as its
        training rows, for the report and the plots."""
        data = self._data(X, y, weights)
        lib = _lib.library()
        return Model(_lib.ModelHandle.made_by(lib.spline_model_with_data, self._h.ptr,
                                              data.ptr), self._messages)

    def renamed(self, names):
        """A copy of the model whose predictors are named names (in their order)."""
        names = [str(n) for n in names]
        if names == self.names:
            return self
        lib = _lib.library()
        return Model(_lib.ModelHandle.made_by(lib.spline_model_rename, self._h.ptr,
                                              _lib.options(names)), self._messages)


def _column(v):
    if _data._pd is not None and isinstance(v, _data._pd.Series):
        return v
    v = np.asarray(v)
    return v.ravel() if v.ndim > 1 and v.size == max(v.shape) else v


def from_json(text):
    """A model from the text of a model file."""
    lib = _lib.library()
    return Model(_lib.ModelHandle.made_by(lib.spline_model_read, _lib.utf8(text, "the text")))


def load(path):
    """Reads a model file written by save() or by the command-line host."""
    lib = _lib.library()
    return Model(_lib.ModelHandle.made_by(lib.spline_model_load,
                                          _lib.utf8(os.fspath(path), "the path")))


def _roles(items, names, what):
    """Column names of a role given by name or by 0-based index."""
    out = []
    for i in listed(items):
        if isinstance(i, (int, np.integer)) and not isinstance(i, (bool, np.bool_)):
            if not 0 <= i < len(names):
                raise ValueError("%s: no column %d (X has %d)" % (what, i, len(names)))
            out.append(names[i])
        elif isinstance(i, str):
            out.append(i)
        else:
            raise ValueError("%s: %r is neither a column name nor an index" % (what, i))
    return out


_SETTINGS = ("nk", "mi", "df", "speed", "logistic", "family", "nxv", "seed", "fv", "ic", "ms",
             "na", "keep_data", "intervals", "selection")


def _plain(key, v):
    """A setting as a JSON value: numpy scalars as Python numbers."""
    if isinstance(v, np.bool_):
        return bool(v)
    if isinstance(v, np.integer):
        return int(v)
    if isinstance(v, (float, np.floating)):
        if not np.isfinite(v):
            raise ValueError("%s: %r is not a finite number" % (key, v))
        return float(v)
    if v is None or isinstance(v, (bool, int, str)):
        return v
    raise ValueError("%s: %r is not a number" % (key, v))


def listed(items):
    """A role's columns as a list: one name or index alone is a list of one."""
    if items is None:
        return []
    if isinstance(items, (str, int, np.integer)):
        return [items]
    return list(items)


def settings_of(names, response, weights, categorical, additive, linear, exclude, n_threads,
                **given):
    """The fit's settings: only those given, so that every default is the core's."""
    s = {"response": response, "host": "python"}  # hints spell settings as Python does
    if weights is not None:
        s["weights"] = weights
    for key, items in (("categorical", categorical), ("additive", additive),
                       ("linear", linear), ("exclude", exclude)):
        role = _roles(items, names, key)
        if role:
            s[key] = role
    for key in _SETTINGS:
        if given.get(key) is not None:
            s[key] = _plain(key, given[key])
    if n_threads is not None:
        s["threads"] = _plain("n_threads", n_threads)
    return s


def _name_of(y, given, taken=()):
    """The response's name: the one given, else a pandas Series' name unless a column of X
    has it (y = X["t"] * 2), else "y"."""
    if given is not None:
        return str(given)
    name = getattr(y, "name", None) if _data._pd is not None and \
        isinstance(y, _data._pd.Series) else None
    return name if isinstance(name, str) and name and name not in taken else "y"


def fit_data(names, cols, y, weights, settings, stacklevel=2):
    """The core's fit of named columns with the response (and weights) already named in
    settings; returns the model with its messages raised as warnings."""
    taken = set(names)
    extra = [(settings["response"], _column(y))]
    if settings.get("weights") is not None:
        extra.append((settings["weights"], _column(weights)))
    for name, _ in extra:
        if name in taken:
            raise ValueError("the name %r of the response or weights is also a column of X"
                             % name)
        taken.add(name)
    data = _data.data_of(names, cols, extra)
    lib = _lib.library()
    model = Model(_lib.ModelHandle.made_by(lib.spline_fit, data.ptr, _lib.options(settings)))
    _warn(model.messages, stacklevel + 1)
    return model


def fit(X, y, weights=None, *, names=None, response=None, categorical=(), additive=(),
        linear=(), exclude=(), nk=None, mi=None, df=None, speed=None, logistic=None,
        family=None, nxv=None, seed=None, fv=None, ic=None, ms=None, na=None, keep_data=None,
        intervals=None, selection=None, n_threads=1):
    """Fits y on the columns of X and returns a Model.

    X: an n x p array, a DataFrame or a dict of columns (by name); names overrides the
    names of an array's columns (default x1, x2, ...). response: the response's name in
    the model (default: the name of a pandas Series y, else "y"). categorical, additive,
    linear, exclude: column names (or 0-based indices) with those roles; a DataFrame's
    category, object and bool columns are categorical anyway. Every other setting (nk, mi,
    df, speed, logistic, family, nxv, seed, fv, ic, ms, na, keep_data, intervals, selection) is
    the core's, with
    the core's default when not given. n_threads: the fit's workers (None: the core's default,
    all cores); the results do not depend on it. The fit's warnings and notes come as
    FitWarning, MissingValuesWarning and DataWarning.
    """
    names, cols = _data.columns_of(X, names)
    if not cols:
        raise ValueError("X has no columns")
    cat = listed(categorical) + _data.frame_categoricals(X)
    settings = settings_of(names, _name_of(y, response, names),
                           None if weights is None else "weights", cat, additive, linear,
                           exclude, n_threads, nk=nk, mi=mi, df=df, speed=speed,
                           logistic=logistic, family=family, nxv=nxv, seed=seed, fv=fv, ic=ic,
                           ms=ms, na=na, keep_data=keep_data, intervals=intervals,
                           selection=selection)
    return fit_data(names, cols, y, weights, settings)

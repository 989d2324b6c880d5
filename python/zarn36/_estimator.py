"""scikit-learn estimators over the host core's fit: a regressor and a classifier."""
import numbers
import threading

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin, TransformerMixin
from sklearn.utils import check_array
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import (_check_feature_names_in, check_is_fitted,
                                      column_or_1d)

from . import _data, _model

# The checks that cannot pass by design, with the reason (listed in docs/python.md). Every
# check of several classes passes; this one fits two classes.
_CLASSIFIER_XFAIL = {
    "check_sample_weights_invariance":
        "the logistic refit stops when the mean change of the probabilities over all rows "
        "falls below 1e-4; rows of weight 0 count in that mean, so on separable classes the "
        "refit stops at another pass than without those rows",
}


_REPORT_LOCK = threading.Lock()


class _Spline(TransformerMixin, BaseEstimator):
    """Shared part: settings, X by column name, the report's figures, transform and
    feature names."""

    _logistic = None

    def __init__(self, *, nk=None, mi=None, df=None, speed=None, nxv=None, seed=None, fv=None,
                 ic=None, ms=None, categorical=None, additive=None, linear=None, form="linear",
                 n_threads=1, response=None, keep_data=False):
        self.nk = nk
        self.mi = mi
        self.df = df
        self.speed = speed
        self.nxv = nxv
        self.seed = seed
        self.fv = fv
        self.ic = ic
        self.ms = ms
        self.categorical = categorical
        self.additive = additive
        self.linear = linear
        self.form = form
        self.n_threads = n_threads
        self.response = response
        self.keep_data = keep_data

    # ---- X ----

    def _fit_columns(self, X):
        """Names and columns of X at fit; sets n_features_in_ and feature_names_in_."""
        self._check_feature_names(X, reset=True)
        if _data.is_frame(X):
            if X.shape[0] < 1:
                raise ValueError("Found array with 0 sample(s) (shape=%s) while a minimum of "
                                 "1 is required." % (X.shape,))
            if X.shape[1] < 1:
                raise ValueError("Found array with 0 feature(s) (shape=%s) while a minimum of "
                                 "1 is required." % (X.shape,))
            cols = [X.iloc[:, j] for j in range(X.shape[1])]
        else:
            arr = self._array(X, text=bool(self.categorical))
            cols = [arr[:, j] for j in range(arr.shape[1])]
        self.n_features_in_ = len(cols)
        names = getattr(self, "feature_names_in_", None)
        names = list(names) if names is not None else ["x%d" % j for j in range(len(cols))]
        return names, cols

    @staticmethod
    def _array(X, text):
        # Text in categorical columns keeps an object array; otherwise numbers only.
        arr = check_array(X, dtype=None if text else "numeric", force_all_finite="allow-nan",
                          ensure_2d=True, allow_nd=False)
        if arr.dtype.kind in "US":
            arr = arr.astype(object)
        return arr

    def _columns(self, X):
        """X at prediction as (name, column) pairs: a frame with the fit's names is read by
        name (any order; a missing or an unknown column is an error, and so is a repeated
        one), anything else by position."""
        check_is_fitted(self, "model_")
        names = self.model_.names
        fitted_names = getattr(self, "feature_names_in_", None)
        if _data.is_frame(X) and fitted_names is not None:
            given = [str(c) for c in X.columns]
            missing = [n for n in names if n not in given]
            unseen = [n for n in given if n not in names]
            if missing or unseen:
                msg = "The feature names should match those that were passed during fit.\n"
                if unseen:
                    msg += "Feature names unseen at fit time:\n" + \
                        "".join("- %s\n" % n for n in unseen)
                if missing:
                    msg += "Feature names seen at fit time, yet now missing:\n" + \
                        "".join("- %s\n" % n for n in missing)
                raise ValueError(msg)
            return [(n, X.iloc[:, j]) for j, n in enumerate(given)]
        self._check_feature_names(X, reset=False)
        if _data.is_frame(X):
            cols = [X.iloc[:, j] for j in range(X.shape[1])]
        else:
            text = any(q["labels"] is not None for q in self.model_.predictors)
            arr = self._array(X, text)
            cols = [arr[:, j] for j in range(arr.shape[1])]
        if len(cols) != self.n_features_in_:
            raise ValueError("X has %d features, but %s is expecting %d features as input."
                             % (len(cols), type(self).__name__, self.n_features_in_))
        return list(zip(names, cols))

    # ---- fit ----

    def _fit_model(self, X, y, sample_weight, response_name):
        if self.form not in ("linear", "cubic"):
            raise ValueError("form is 'linear' or 'cubic', got %r" % (self.form,))
        names, cols = self._fit_columns(X)
        n = len(cols[0])
        if len(y) != n:
            raise ValueError("Found input variables with inconsistent numbers of samples: "
                             "[%d, %d]" % (n, len(y)))
        w = None if sample_weight is None else self._weights(sample_weight, n)
        cat = _model.listed(self.categorical) + _data.frame_categoricals(X)
        response = self.response if self.response is not None else \
            response_name if response_name not in names else "y"
        settings = _model.settings_of(
            names, response, None if w is None else "weights", cat, self.additive,
            self.linear, (), self.n_threads, nk=self.nk, mi=self.mi, df=self.df,
            speed=self.speed, logistic=self._logistic, family=getattr(self, "family", None), nxv=self.nxv,
            seed=self.seed,
            fv=self.fv, ic=self.ic, ms=self.ms, keep_data=True)
        model = _model.fit_data(names, cols, y, w, settings, stacklevel=4)
        # The report's figures need the training rows: the model that keeps them stays
        # here until the report is asked for (or the estimator pickled).
        self._fitted = model
        self._report = None
        self.model_ = model if self.keep_data else model.without_data()
        return self

    def _figures(self):
        """The report and its figures on the training rows, made once."""
        check_is_fitted(self, "model_")
        with _REPORT_LOCK:
            if self._report is None:
                m = self._fitted
                self._report = (m.summary(), m.figures())
                self._fitted = None
        return self._report

    def __getstate__(self):
        state = dict(super().__getstate__())
        if "model_" in state:
            self._figures()
            state["_fitted"] = None
            state["_report"] = self._report
        return state

    # The figures of one model; a classifier of k >= 3 classes gives each class model's,
    # in the order of classes_ (a NumPy array of k values, anova_ a list of k tables).

    def _per_model(self, get, array=True):
        fig = self._figures()[1]
        members = fig.get("members")
        if members is None:
            return get(fig)
        values = [get(m) for m in members]
        return np.array(values, dtype=np.float64) if array else values

    @property
    def gcv_(self):
        """GCV of the linear form on the training rows."""
        return self._per_model(lambda f: f.get("gcv"))

    @property
    def rsq_(self):
        """R^2 of `form` on the training rows."""
        return self._per_model(lambda f: (f.get("r2") or {}).get(self.form))

    @property
    def effective_parameters_(self):
        return self._per_model(lambda f: f.get("effective_parameters"))

    @property
    def anova_(self):
        """The analysis of variance: per group of variables, the standard deviations of its
        contribution in both forms, the GCV without it and its terms."""
        return self._per_model(lambda f: f.get("anova", []), array=False)

    def _importance(self, fig):
        rss = {i["variable"]: max(0.0, i["rss"]) for i in fig.get("importance", [])}
        imp = np.array([rss.get(n, 0.0) for n in self.model_.names], dtype=np.float64)
        return imp / imp.sum() if imp.sum() > 0 else imp

    @property
    def feature_importances_(self):
        """The report's relative importance by RSS, one per feature, summing to 1 (all 0
        for a model without terms). A classifier of k >= 3 classes: the mean of the class
        models' importances (each summing to 1, or all 0), weighted by each class's
        weight in the training rows, scaled to sum to 1."""
        fig = self._figures()[1]
        members = fig.get("members")
        if members is None:
            return self._importance(fig)
        imp = sum(w * self._importance(m) for w, m in zip(fig["counts"], members))
        return imp / imp.sum() if imp.sum() > 0 else imp

    @staticmethod
    def _weights(sample_weight, n):
        if isinstance(sample_weight, numbers.Real):
            return np.full(n, float(sample_weight))
        w = check_array(sample_weight, ensure_2d=False, dtype=np.float64,
                        force_all_finite="allow-nan", input_name="sample_weight")
        if w.ndim != 1:
            raise ValueError("Sample weights must be 1D array or scalar")
        if w.shape != (n,):
            raise ValueError("sample_weight.shape == %s, expected %s!" % (w.shape, (n,)))
        return w

    @staticmethod
    def _response(y, numeric):
        """y checked as scikit-learn checks it, and the name it has (a Series' name)."""
        if y is None:
            raise ValueError("requires y to be passed, but the target y is None")
        name = _model._name_of(y, None)
        y = check_array(y, ensure_2d=False, dtype="numeric" if numeric else None,
                        force_all_finite="allow-nan" if numeric else False, input_name="y")
        return (y if y.ndim == 1 else column_or_1d(y, warn=True)), name

    # ---- the report ----

    def summary(self, X=None, y=None, sample_weight=None):
        """The report of the fit: the text spline fit prints for the same data and settings.
        With X and y: the figures on those rows instead."""
        if X is None:
            return self._figures()[0]
        cols = self._columns(X)
        return self.model_.summary(cols, y, sample_weight)

    # ---- the basis ----

    def transform(self, X):
        """The model's basis functions at the rows of X (one column per term of `form`, named
        by get_feature_names_out). A classifier of k >= 3 classes: the basis of each class's
        model in turn, in the order of classes_."""
        cols = self._columns(X)
        if self.model_.n_classes <= 2:
            return self.model_.transform(cols, self.form)
        data = self.model_._data(cols)
        return np.hstack([m._basis(data, self.form) for m in _class_models(self.model_)])

    def get_feature_names_out(self, input_features=None):
        """The formula of each term of `form`, in the input features' names; for k >= 3
        classes each prefixed by its class ("mid: +2.5 * max(0, x0 - 0.4)")."""
        check_is_fitted(self, "model_")
        names = [str(n) for n in _check_feature_names_in(self, input_features)]
        m = self.model_.renamed(names)
        if m.n_classes <= 2:
            return np.asarray([t.formula for t in self._form_terms(m)], dtype=object)
        return np.asarray(["%s: %s" % (c, t.formula)
                           for c, one in zip(m.classes, _class_models(m))
                           for t in self._form_terms(one)], dtype=object)

    def _form_terms(self, m):
        return m.terms if self.form == "linear" else m.cubic_terms

    def save(self, path):
        """Writes the fitted model as the command-line host's model file."""
        check_is_fitted(self, "model_")
        self.model_.save(path)

    def _more_tags(self):
        return {"allow_nan": True}


def _class_models(m):
    return [m.class_model(k) for k in range(m.n_classes)]


class SplineRegressor(RegressorMixin, _Spline):
    """Adaptive regression splines by least squares.

    Settings (None: the host core's default): nk maximum number of basis functions, mi
    maximum interaction order, df charge per knot, speed 1..5, nxv/seed sample reuse to
    choose df, fv penalty for a new variable, ic ordinal/categorical interaction rule, ms
    minimum observations between knots; categorical, additive, linear: predictor roles by
    name or index (a DataFrame's category, object and bool columns are categorical anyway);
    form: "linear" or "cubic", the form predict and transform use; n_threads: the fit's
    workers (the results do not depend on it); response: the response's name in the model
    (default: the name of a Series y, else "y"); keep_data: keep the training rows in
    model_ (and its file), so that spline show and spline plot work on it; family: None
    (least squares) or the core's "poisson", "gamma", "binomial" refit of the basis.

    Fitted: model_ (a zarn36.Model), summary() (the report), gcv_, rsq_ (R^2 of `form`),
    effective_parameters_, anova_, feature_importances_ (the report's RSS importance,
    summing to 1), n_features_in_, feature_names_in_ (for a DataFrame). The report and its
    figures are computed on the training rows when first asked for.
    """

    def __init__(self, *, nk=None, mi=None, df=None, speed=None, nxv=None, seed=None,
                 fv=None, ic=None, ms=None, categorical=None, additive=None, linear=None,
                 form="linear", n_threads=1, response=None, keep_data=False, family=None):
        super().__init__(nk=nk, mi=mi, df=df, speed=speed, nxv=nxv, seed=seed, fv=fv, ic=ic,
                         ms=ms, categorical=categorical, additive=additive, linear=linear,
                         form=form, n_threads=n_threads, response=response,
                         keep_data=keep_data)
        self.family = family

    def fit(self, X, y, sample_weight=None):
        y, name = self._response(y, numeric=True)
        return self._fit_model(X, y.astype(np.float64), sample_weight, name)

    def predict(self, X):
        """Predictions of `form` (a family's mean); NaN for a row with a missing value in a
        used predictor."""
        cols = self._columns(X)
        return self.model_._predict(cols, self.form, "response", 3)


class SplineClassifier(ClassifierMixin, _Spline):
    """Adaptive regression splines by the library's logistic refit, for two classes or more.

    Takes the settings of SplineRegressor and logistic: 1 maximum likelihood (default),
    2 least squares on the probability scale. y holds any two or more labels (at most
    100); classes_ keeps them in sorted order (text by its characters, numbers
    numerically). Two classes are one model, whose log-odds are those of classes_[1]. For
    k >= 3 classes the core fits one model per class, that class against the rest, on the
    same settings (model_.class_model(k) is class k's model); predict_proba divides the
    class models' probabilities by their sum, decision_function gives each class model's
    log-odds (n x k, one against the rest), predict the most probable class.

    The figures of one model (gcv_, rsq_, effective_parameters_: an array of k values;
    anova_: a list of k tables) are each class model's, in the order of classes_;
    feature_importances_ is their mean weighted by the classes' weights; summary() is the
    core's report of the whole and of each class; transform gives the class models' bases
    side by side, get_feature_names_out their formulas prefixed by the class.
    """

    def __init__(self, *, nk=None, mi=None, df=None, speed=None, nxv=None, seed=None,
                 fv=None, ic=None, ms=None, categorical=None, additive=None, linear=None,
                 form="linear", n_threads=1, response=None, keep_data=False, logistic=1):
        super().__init__(nk=nk, mi=mi, df=df, speed=speed, nxv=nxv, seed=seed, fv=fv, ic=ic,
                         ms=ms, categorical=categorical, additive=additive, linear=linear,
                         form=form, n_threads=n_threads, response=response,
                         keep_data=keep_data)
        self.logistic = logistic

    @property
    def _logistic(self):
        if self.logistic not in (1, 2):
            raise ValueError("logistic is 1 or 2, got %r" % (self.logistic,))
        return self.logistic

    def fit(self, X, y, sample_weight=None):
        y, name = self._response(y, numeric=False)
        present = np.array([_data.cell_text(v) is not None for v in y.tolist()], dtype=bool)
        check_classification_targets(y[present])
        classes = np.unique(y[present])
        if classes.size < 2:
            raise ValueError("SplineClassifier needs at least two classes in y, got %d "
                             "class(es)" % classes.size)
        if sample_weight is not None and classes.size == 2:
            # The core refuses a class without weight among several; of two it would fit.
            w = self._weights(sample_weight, y.size)
            if not all((w[present][y[present] == c] > 0).any() for c in classes):
                raise ValueError("one class has no row of positive weight")
        self._fit_model(X, y, sample_weight, name)
        labels = self.model_.response_labels or ["0", "1"]
        if labels != [_data.cell_text(c) for c in classes.tolist()]:
            raise ValueError("the classes %s of y are the labels %s in the model (the core "
                             "reads text as a table's cells: a number as the number, text "
                             "without the spaces around it)" % (list(classes), labels))
        self.classes_ = classes
        return self

    def decision_function(self, X):
        """Log-odds of classes_[1]; for k >= 3 classes the n x k log-odds of each class
        model (that class against the rest). NaN for a row with a missing value in a used
        predictor (of any class model)."""
        cols = self._columns(X)
        if len(self.classes_) > 2:
            return self.model_._predict_classes(cols, self.form, "link", 3)
        return self.model_._predict(cols, self.form, "link", 3)

    def predict_proba(self, X):
        """The n x k probabilities of the classes_, each row summing to 1: (1 - p, p) for
        two classes; for k >= 3 the class models' probabilities divided by their sum. NaN
        rows for a missing value in a used predictor."""
        cols = self._columns(X)
        if len(self.classes_) > 2:
            return self.model_._predict_classes(cols, self.form, "probability", 3)
        p = self.model_._predict(cols, self.form, "probability", 3)
        return np.column_stack([1.0 - p, p])

    def predict(self, X):
        cols = self._columns(X)
        k = self.model_._predict(cols, self.form, "label", 3)
        lost = np.isnan(k)
        out = self.classes_[np.where(lost, 0, k).astype(int)]
        if lost.any():
            out = out.astype(np.float64 if out.dtype.kind in "iufb" else object)
            out[lost] = np.nan
        return out

    def _more_tags(self):
        return dict(super()._more_tags(), _xfail_checks=_CLASSIFIER_XFAIL)

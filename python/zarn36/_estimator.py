"""scikit-learn estimators over the spline fit: a regressor and a two-class classifier."""
import numbers

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin, TransformerMixin
from sklearn.utils import check_array
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import (_check_feature_names_in, check_is_fitted,
                                      column_or_1d)

from . import _model

try:
    import pandas as pd
except ImportError:  # pandas is optional
    pd = None

# The checks that cannot pass by design, with the reason (listed in docs/python.md).
_CLASSIFIER_XFAIL = {
    "check_sample_weights_invariance":
        "the logistic refit stops when the mean change of the probabilities over all rows "
        "falls below 1e-4; rows of weight 0 count in that mean, so on separable classes the "
        "refit stops at another pass than without those rows",
}


def _is_frame(X):
    return pd is not None and isinstance(X, pd.DataFrame)


class _Spline(TransformerMixin, BaseEstimator):
    """Shared part: settings, the check of X by column name, transform and feature names."""

    _logistic = 0

    def __init__(self, *, nk=21, mi=1, df=3.0, speed=1, nxv=0, seed=987654321, fv=0.0,
                 ic=0, ms=0, categorical=None, additive=None, linear=None, form="linear",
                 n_threads=1):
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

    # ---- X ----

    def _fit_columns(self, X):
        """Names and columns of X at fit; sets n_features_in_ and feature_names_in_."""
        self._check_feature_names(X, reset=True)
        if _is_frame(X):
            if X.shape[0] < 1:
                raise ValueError("Found array with 0 sample(s) (shape=%s) while a minimum of "
                                 "1 is required." % (X.shape,))
            if X.shape[1] < 1:
                raise ValueError("Found array with 0 feature(s) (shape=%s) while a minimum of "
                                 "1 is required." % (X.shape,))
            names, cols = _model.columns_of(X)
            if len(set(names)) != len(names):
                raise ValueError("the column names of X are not unique")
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
        """X at prediction as a dict of the model's columns: a frame with the fit's names is
        read by name (any order; a missing or an unknown column is an error)."""
        check_is_fitted(self, "model_")
        names = self.model_.names
        fitted_names = getattr(self, "feature_names_in_", None)
        if _is_frame(X) and fitted_names is not None:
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
            return dict(zip(given, _model.columns_of(X)[1]))
        self._check_feature_names(X, reset=False)
        if _is_frame(X):
            cols = _model.columns_of(X)[1]
        else:
            text = any("labels" in q for q in self.model_.predictors)
            arr = self._array(X, text)
            cols = [arr[:, j] for j in range(arr.shape[1])]
        if len(cols) != self.n_features_in_:
            raise ValueError("X has %d features, but %s is expecting %d features as input."
                             % (len(cols), type(self).__name__, self.n_features_in_))
        return dict(zip(names, cols))

    # ---- fit ----

    def _fit_model(self, X, y, sample_weight, response_labels=None):
        settings = _model.settings_of(self.nk, self.mi, self.df, self.speed, self._logistic,
                                      self.nxv, self.seed, self.fv, self.ic, self.ms)
        if self.form not in ("linear", "cubic"):
            raise ValueError("form is 'linear' or 'cubic', got %r" % (self.form,))
        names, cols = self._fit_columns(X)
        n = len(cols[0])
        if y.shape[0] != n:
            raise ValueError("Found input variables with inconsistent numbers of samples: "
                             "[%d, %d]" % (n, y.shape[0]))
        w = self._weights(sample_weight, n)
        preds, values = _model.with_roles(X, names, cols, self.categorical, self.additive,
                                          self.linear)
        self.model_ = _model.fit_prepared(
            preds, values, y, w, settings, response="y", weighted=sample_weight is not None,
            keep_data=False, n_threads=self.n_threads, response_labels=response_labels)
        return self

    @staticmethod
    def _weights(sample_weight, n):
        if sample_weight is None:
            return np.ones(n)
        if isinstance(sample_weight, numbers.Real):
            return np.full(n, float(sample_weight))
        w = check_array(sample_weight, ensure_2d=False, dtype=np.float64,
                        force_all_finite="allow-nan", input_name="sample_weight")
        if w.ndim != 1:
            raise ValueError("Sample weights must be 1D array or scalar")
        if w.shape != (n,):
            raise ValueError("sample_weight.shape == %s, expected %s!" % (w.shape, (n,)))
        if (w < 0).any():
            raise ValueError("sample_weight holds a negative weight")
        return w.astype(np.float64, copy=True)

    @staticmethod
    def _response(y, numeric):
        if y is None:
            raise ValueError("requires y to be passed, but the target y is None")
        if numeric and isinstance(y, np.ndarray) and y.ndim == 1 and y.dtype.kind in "fiu":
            if np.isinf(y).any():
                raise ValueError("Input y contains infinity.")
            return y
        y = check_array(y, ensure_2d=False, dtype="numeric" if numeric else None,
                        force_all_finite="allow-nan" if numeric else False, input_name="y")
        return y if y.ndim == 1 else column_or_1d(y, warn=True)

    # ---- the basis ----

    def transform(self, X):
        """The model's basis functions at the rows of X (one column per term of `form`, named
        by get_feature_names_out)."""
        cols = self._columns(X)
        return self.model_.transform(cols, self.form)

    def get_feature_names_out(self, input_features=None):
        """The formula of each term of `form`, in the input features' names."""
        check_is_fitted(self, "model_")
        names = [str(n) for n in _check_feature_names_in(self, input_features)]
        m = self.model_
        if names != m.names:
            m = _model.Model(m.response, [dict(q, name=n) for q, n in zip(m.predictors, names)],
                             m.settings, m.rmodel, m.imodel, m.status, units=m.units,
                             response_labels=m.response_labels, ranges=m.ranges)
        terms = m.terms if self.form == "linear" else m.cubic_terms
        return np.asarray([t.formula for t in terms], dtype=object)

    def save(self, path):
        """Writes the fitted model as the command-line host's model file."""
        check_is_fitted(self, "model_")
        self.model_.save(path)

    def _more_tags(self):
        return {"allow_nan": True}


class SplineRegressor(RegressorMixin, _Spline):
    """Adaptive regression splines by least squares.

    Settings (the library's defaults): nk maximum number of basis functions, mi maximum
    interaction order, df charge per knot, speed 1..5, nxv/seed sample reuse to choose df,
    fv penalty for a new variable, ic ordinal/categorical interaction rule, ms minimum
    observations between knots; categorical, additive, linear: predictor roles by name or
    index (a DataFrame's category, object and bool columns are categorical anyway);
    form: "linear" or "cubic", the form predict and transform use; n_threads: the library's
    workers per fit (the results do not depend on it).

    Fitted: model_ (a zarn36.Model), n_features_in_, feature_names_in_ (for a DataFrame).
    """

    def fit(self, X, y, sample_weight=None):
        y = self._response(y, numeric=True).astype(np.float64)
        return self._fit_model(X, y, sample_weight)

    def predict(self, X):
        """Predictions of `form`; NaN for a row with a missing value in a used predictor."""
        cols = self._columns(X)
        return self.model_.predict(cols, self.form)


class SplineClassifier(ClassifierMixin, _Spline):
    """Two-class adaptive regression splines by the library's logistic refit.

    Takes the settings of SplineRegressor and logistic: 1 maximum likelihood (default),
    2 least squares on the probability scale. y holds any two labels; classes_ keeps them
    in sorted order, and the model's log-odds are those of classes_[1].
    """

    def __init__(self, *, nk=21, mi=1, df=3.0, speed=1, nxv=0, seed=987654321, fv=0.0,
                 ic=0, ms=0, categorical=None, additive=None, linear=None, form="linear",
                 n_threads=1, logistic=1):
        super().__init__(nk=nk, mi=mi, df=df, speed=speed, nxv=nxv, seed=seed, fv=fv, ic=ic,
                         ms=ms, categorical=categorical, additive=additive, linear=linear,
                         form=form, n_threads=n_threads)
        self.logistic = logistic

    @property
    def _logistic(self):
        if self.logistic not in (1, 2):
            raise ValueError("logistic is 1 or 2, got %r" % (self.logistic,))
        return self.logistic

    def fit(self, X, y, sample_weight=None):
        y = self._response(y, numeric=False)
        present = ~_model._missing_mask(y) if y.dtype.kind in "fO" else np.ones(y.size, bool)
        check_classification_targets(y[present])
        classes = np.unique(y[present])
        if classes.size != 2:
            raise ValueError("SplineClassifier needs two classes in y, got %d class(es)"
                             % classes.size)
        w = self._weights(sample_weight, y.size)
        if not all((w[present][y[present] == c] > 0).any() for c in classes):
            raise ValueError("one class has no row of positive weight")
        yi = np.full(y.size, np.nan)
        yi[present] = (y[present] == classes[1]).astype(np.float64)
        numbers = all(_model._is_number(c) for c in classes.tolist())
        labels = None if numbers and classes.tolist() == [0, 1] else \
            [_model._label(c) for c in classes.tolist()]
        self._fit_model(X, yi, sample_weight if sample_weight is None else w,
                        response_labels=labels)
        self.classes_ = classes
        return self

    def decision_function(self, X):
        """Log-odds of classes_[1]; NaN for a row with a missing value in a used predictor."""
        cols = self._columns(X)
        return self.model_.predict(cols, self.form)

    def predict_proba(self, X):
        cols = self._columns(X)
        p = self.model_.predict_proba(cols, self.form)
        return np.column_stack([1.0 - p, p])

    def predict(self, X):
        f = self.decision_function(X)
        out = self.classes_[(f > 0).astype(int)]
        lost = np.isnan(f)
        if lost.any():
            out = out.astype(np.float64 if out.dtype.kind in "iufb" else object)
            out[lost] = np.nan
        return out

    def _more_tags(self):
        return dict(super()._more_tags(), binary_only=True, _xfail_checks=_CLASSIFIER_XFAIL)

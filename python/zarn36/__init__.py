"""Adaptive regression splines from Python, through the spline library libzarn36.so.

    import zarn36
    est = zarn36.SplineRegressor(mi=2, categorical=["month"]).fit(frame, y)
    est.predict(frame_new)                   # by column name, in any column order
    est.transform(frame_new)                 # the basis functions, named by
    est.get_feature_names_out()              # their formulas
    zarn36.SplineClassifier().fit(X, labels).predict_proba(X)

    model = zarn36.fit(X, y, names=["temp", "month"], categorical=["month"], mi=2)
    model.predict(X_new, form="cubic")
    model.save("model.json"); zarn36.load("model.json")   # the command-line host's file

The library is $ZARN36_LIB if set, else the copy installed with the package, else
build/linux/bin/libzarn36.so of the source tree this package sits in. The estimators
need scikit-learn; fit, load and Model need numpy only.
"""
# The project's version (project() in the top-level CMakeLists.txt; a test compares them).
__version__ = "1.0.0"

from ._model import (STATUS, DataWarning, FitError, FitWarning, MissingValuesWarning, Model,
                     Term, fit, from_json, load, units_of)

__all__ = ["fit", "load", "from_json", "units_of", "Model", "Term", "FitError", "FitWarning",
           "MissingValuesWarning", "DataWarning", "STATUS", "SplineRegressor", "SplineClassifier"]


def __getattr__(name):
    # scikit-learn is imported on first use of an estimator, not with the package.
    if name in ("SplineRegressor", "SplineClassifier"):
        from . import _estimator
        return getattr(_estimator, name)
    raise AttributeError("module 'zarn36' has no attribute %r" % name)

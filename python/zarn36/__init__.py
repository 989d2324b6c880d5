"""Adaptive regression splines from Python, through the host core libspline.so.

    import zarn36
    est = zarn36.SplineRegressor(mi=2, categorical=["month"]).fit(frame, y)
    est.predict(frame_new)                   # by column name, in any column order
    print(est.summary())                     # the report spline fit prints
    est.transform(frame_new)                 # the basis functions, named by
    est.get_feature_names_out()              # their formulas
    zarn36.SplineClassifier().fit(X, labels).predict_proba(X)

    model = zarn36.fit(X, y, names=["temp", "month"], categorical=["month"], mi=2)
    model.predict(X_new, form="cubic")
    model.save("model.json"); zarn36.load("model.json")   # the command-line host's file

Every rule between named columns and a model (roles, missing values, units, labels, the
model file, the report) is the core's, so the package, the command-line host and any
other host give the same model and the same numbers. The library is $SPLINE_LIB if set,
else the copy installed with the package, else build/linux/bin/libspline.so of the source
tree this package sits in. The estimators need scikit-learn; fit, load and Model need
numpy only.
"""
# The project's version (project() in the top-level CMakeLists.txt; a test compares them).
__version__ = "1.0.0"

from ._lib import (DataError, Error, FileError, FitError, InternalError, ModelError,
                   OutOfMemory, SettingsError)
from ._model import (DataWarning, FitWarning, MissingValuesWarning, Model, NonFiniteWarning,
                     Term, fit, from_json, load)

__all__ = ["fit", "load", "from_json", "Model", "Term", "Error", "SettingsError", "DataError",
           "FitError", "ModelError", "FileError", "OutOfMemory", "InternalError", "FitWarning",
           "MissingValuesWarning", "DataWarning", "NonFiniteWarning", "SplineRegressor",
           "SplineClassifier", "version"]


def version():
    """The version of the host core."""
    from ._lib import library
    return library().spline_version().decode()


def __getattr__(name):
    # scikit-learn is imported on first use of an estimator, not with the package.
    if name in ("SplineRegressor", "SplineClassifier"):
        from . import _estimator
        return getattr(_estimator, name)
    raise AttributeError("module 'zarn36' has no attribute %r" % name)

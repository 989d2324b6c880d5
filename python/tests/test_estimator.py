"""The scikit-learn estimators: the conventions check, model selection, the basis as a
transform, persistence and the two-class labels."""
import io
import pickle
import subprocess
import warnings

import numpy as np
import pytest

sklearn = pytest.importorskip("sklearn")
import joblib  # noqa: E402
from sklearn.base import clone  # noqa: E402
from sklearn.exceptions import SkipTestWarning  # noqa: E402
from sklearn.inspection import partial_dependence  # noqa: E402
from sklearn.model_selection import GridSearchCV, cross_val_score  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import check_estimator  # noqa: E402

import zarn36  # noqa: E402
from zarn36 import SplineClassifier, SplineRegressor  # noqa: E402
from zarn36._estimator import _CLASSIFIER_XFAIL  # noqa: E402

from test_zarn36 import SPLINE  # noqa: E402


@pytest.mark.parametrize("estimator", [SplineRegressor(), SplineClassifier()],
                         ids=["regressor", "classifier"])
def test_estimator_passes_the_conventions_check(estimator):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", SkipTestWarning)
        check_estimator(estimator)
    skipped = {str(w.message).split()[1] for w in caught
               if issubclass(w.category, SkipTestWarning)}
    declared = estimator._get_tags()["_xfail_checks"] or {}
    assert skipped == set(declared)


def test_declared_failure_is_real():
    # The classifier's one expected failure must fail: a refit without the zero-weight rows
    # stops at another pass.
    from sklearn.utils.estimator_checks import check_sample_weights_invariance
    assert set(_CLASSIFIER_XFAIL) == {"check_sample_weights_invariance"}
    with pytest.raises(AssertionError, match="zero sample_weight"):
        check_sample_weights_invariance("SplineClassifier", SplineClassifier(), kind="zeros")
    check_sample_weights_invariance("SplineClassifier", SplineClassifier(), kind="ones")


@pytest.fixture(scope="module")
def fitted(sample):
    X, y = sample
    return X, y, SplineRegressor(mi=2, categorical=["month"]).fit(X, y)


def test_regressor_on_the_sample_is_the_command_line_fit(fitted, tmp_path):
    X, y, est = fitted
    model = tmp_path / "cli.json"
    bare = tmp_path / "bare.json"
    args = [SPLINE, "fit", zarn36_sample(), "--response", "load", "--categorical", "month,site",
            "--mi", "2"]
    out = subprocess.run(args + ["-o", str(model)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert subprocess.run(args + ["-o", str(bare), "--no-data"], capture_output=True).returncode == 0
    # The same report, and the same model file with and without the training rows.
    assert out.stdout == est.summary() + "\nmodel written to %s\n" % model
    assert est.model_.to_json() == bare.read_text()
    kept = clone(est).set_params(keep_data=True).fit(X, y)
    assert kept.model_.to_json() == model.read_text()
    assert est.n_features_in_ == 5 and list(est.feature_names_in_) == list(X.columns)
    assert est.score(X, y) > 0.97


def test_fitted_figures_are_the_reports(fitted):
    X, y, est = fitted
    fig = est.model_.with_data(X, y).figures()
    assert (est.gcv_, est.rsq_, est.effective_parameters_) == (
        fig["gcv"], fig["r2"]["linear"], fig["effective_parameters"])
    assert "GCV %.4g" % est.gcv_ in est.summary()
    assert est.rsq_ == pytest.approx(est.score(X, y), abs=1e-6)
    assert [g["variables"] for g in est.anova_][:3] == [["temp"], ["month"], ["site"]]
    imp = est.feature_importances_
    assert imp.shape == (5,) and (imp >= 0).all() and imp.sum() == pytest.approx(1.0)
    # In the report's order: temp first, wind (in no term) 0.
    names = list(X.columns)
    assert names[int(np.argmax(imp))] == "temp" and imp[names.index("wind")] == 0
    rss = {i["variable"]: i["rss"] for i in fig["importance"]}
    assert imp == pytest.approx([rss[n] / sum(rss.values()) for n in names])
    # On other rows: the figures on those rows.
    half = est.summary(X[:200], y[:200])
    assert "Figures on the rows of the data (200 rows)" in half and "GCV" not in half


def test_saved_estimator_model_works_in_show_and_plot(sample, tmp_path):
    X, y = sample
    est = SplineRegressor(mi=2, categorical=["month"], keep_data=True).fit(X, y)
    path = tmp_path / "m.json"
    est.save(path)
    show = subprocess.run([SPLINE, "show", str(path)], capture_output=True, text=True)
    assert show.returncode == 0 and show.stdout == est.summary()
    plots = subprocess.run([SPLINE, "plot", str(path), "--out", str(tmp_path / "p")],
                           capture_output=True, text=True)
    assert plots.returncode == 0 and plots.stdout.split(), plots.stderr
    # The response keeps its name: the Series name, else the response parameter, else y.
    assert est.model_.response == "load"
    assert SplineRegressor(response="kW").fit(X[["temp"]], y).model_.response == "kW"
    assert SplineRegressor().fit(X[["temp"]], y.to_numpy()).model_.response == "y"


def zarn36_sample():
    from conftest import SAMPLE
    return SAMPLE


@pytest.mark.parametrize("form", ["linear", "cubic"])
def test_transform_is_the_basis_of_the_prediction(fitted, form):
    X, y, est = fitted
    est = clone(est).set_params(form=form).fit(X, y)
    B = est.transform(X)
    terms = est.model_.terms if form == "linear" else est.model_.cubic_terms
    names = est.get_feature_names_out()
    assert B.shape == (len(X), len(terms)) == (len(X), len(names))
    assert list(names) == [t.formula for t in terms]
    const = est.model_.constants[0 if form == "linear" else 1]
    coef = np.array([t.coefficient for t in terms])
    assert np.allclose(const + B @ coef, est.predict(X), rtol=1e-5, atol=1e-4)
    # Other input names: the same formulas in those names.
    other = est.get_feature_names_out(list(X.columns))
    assert list(other) == list(names)


def test_feature_names_follow_given_names_without_a_frame():
    rng = np.random.default_rng(0)
    X = rng.uniform(0, 1, (200, 2))
    # Without sample reuse, as the default fitted before the hosts chose the charge.
    est = SplineRegressor(nxv=0).fit(X, 3 * np.maximum(0, X[:, 1] - 0.4))
    assert all("x1" in n for n in est.get_feature_names_out())
    assert all("load" in n for n in est.get_feature_names_out(["temp", "load"]))
    with pytest.raises(ValueError, match="length"):
        est.get_feature_names_out(["a"])


def test_model_selection_works_with_the_estimators(sample):
    X, y = sample
    # df is a choice only without sample reuse, which would choose the charge itself.
    grid = GridSearchCV(SplineRegressor(categorical=["month"], nxv=0), {"mi": [1, 2], "df": [2, 3]},
                        cv=3).fit(X, y)
    assert grid.best_params_ == {"df": 3, "mi": 2}
    numeric = X[["temp", "humidity", "wind"]]
    scores = cross_val_score(make_pipeline(StandardScaler(), SplineRegressor()), numeric, y,
                             cv=4)
    assert scores.shape == (4,) and scores.min() > 0.5
    pd = partial_dependence(grid.best_estimator_, X, ["temp"], grid_resolution=20)
    curve = pd["average"][0]
    # Load falls with temperature below the knot near 63 and rises above it.
    assert curve[0] > curve[8] and curve[-1] > curve[8]


def test_partial_dependence_display_draws(sample):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    from sklearn.inspection import PartialDependenceDisplay
    X, y = sample
    est = SplineRegressor(mi=2).fit(X[["temp", "humidity"]], y)
    disp = PartialDependenceDisplay.from_estimator(est, X[["temp", "humidity"]],
                                                   ["temp", ("temp", "humidity")])
    assert disp.axes_.size == 2


@pytest.mark.parametrize("dump, restore", [
    (pickle.dumps, pickle.loads),
    (lambda e: joblib_bytes(e), lambda b: joblib.load(io.BytesIO(b))),
], ids=["pickle", "joblib"])
def test_fitted_estimator_round_trips(fitted, dump, restore):
    X, y, est = fitted
    fresh = clone(est).fit(X, y)  # its report not yet made: pickling makes it
    back = restore(dump(fresh))
    assert back._fitted is None
    for form in ("linear", "cubic"):
        assert np.array_equal(back.set_params(form=form).predict(X),
                              clone(est).set_params(form=form).fit(X, y).predict(X))
    assert back.summary() == est.summary() and back.gcv_ == est.gcv_
    assert np.array_equal(back.feature_importances_, est.feature_importances_)
    assert back.model_.to_json() == est.model_.to_json()


def joblib_bytes(est):
    buf = io.BytesIO()
    joblib.dump(est, buf)
    return buf.getvalue()


def test_save_writes_the_command_line_model_file(fitted, tmp_path):
    X, _, est = fitted
    path = tmp_path / "m.json"
    est.save(path)
    m = zarn36.load(path)
    assert np.array_equal(m.predict(X), est.predict(X))


def test_classifier_takes_any_two_labels():
    rng = np.random.default_rng(5)
    X = rng.uniform(0, 1, (300, 2))
    y = np.where(X[:, 0] + 0.1 * rng.standard_normal(300) > 0.5, "yes", "no")
    clf = SplineClassifier(nxv=0).fit(X, y)
    assert list(clf.classes_) == ["no", "yes"] == clf.model_.classes
    proba = clf.predict_proba(X)
    # One model: the columns (1 - p, p) of its probability, its log-odds one per row.
    p = clf.model_.predict_proba(X)
    assert np.array_equal(proba, np.column_stack([1.0 - p, p]))
    assert np.array_equal(clf.decision_function(X), clf.model_.predict(X))
    assert np.array_equal(clf.predict(X), np.where(proba[:, 1] > 0.5, "yes", "no"))
    assert clf.score(X, y) > 0.9
    assert clf.model_.response_labels == ["no", "yes"]
    # The label map goes into the model file and back.
    m = zarn36.from_json(clf.model_.to_json())
    assert m.response_labels == ["no", "yes"]
    assert np.array_equal(m.predict(X, type="link"), clf.decision_function(X))
    # The same labels as numbers 0/1 give the same model.
    same = SplineClassifier(nxv=0).fit(X, (y == "yes").astype(int))
    assert same.model_.response_labels is None and list(same.classes_) == [0, 1]
    assert np.array_equal(same.decision_function(X), clf.decision_function(X))
    assert same.summary() == clf.summary()
    assert "AUC" in clf.summary() or "auc" in clf.summary().lower()


@pytest.mark.parametrize("y, w, message", [
    (np.array(["a"] * 30), None, "at least two classes in y, got 1 class"),
    (np.array(["a", None] * 15, dtype=object), None, "at least two classes in y, got 1 class"),
    (np.linspace(0, 1, 30), None, "Unknown label type"),
    (np.array(["a", "b"] * 15), np.tile([1.0, 0.0], 15), "one class has no row of positive "
     "weight"),
    (np.array(["a", "b", "c"] * 10), np.tile([1.0, 1.0, 0.0], 10), "class c has no row of "
     "positive weight"),
])
def test_classifier_refuses_other_targets(y, w, message):
    with pytest.raises(ValueError, match=message):
        SplineClassifier().fit(np.arange(30.0).reshape(-1, 1), y, sample_weight=w)


@pytest.mark.parametrize("params, message", [
    ({"nk": 1e10}, "'nk' must lie in"),
    ({"mi": -1}, "'mi' must lie in"),
    ({"df": "3"}, "'df' is not a number"),
    ({"form": "quadratic"}, "form"),
    ({"categorical": ["nope"]}, "no column 'nope'"),
    ({"linear": [7]}, "no column 7"),
    ({"n_threads": -1}, "'threads' must lie in"),
])
def test_bad_settings_fail_at_fit(params, message):
    X = np.random.default_rng(1).uniform(size=(50, 2))
    with pytest.raises(ValueError, match=message):
        SplineRegressor(**params).fit(X, X[:, 0])


def test_n_threads_does_not_change_the_fit(sample):
    X, y = sample
    one = SplineRegressor(mi=2, nxv=3).fit(X, y)
    four = SplineRegressor(mi=2, nxv=3, n_threads=4).fit(X, y)
    assert one.model_.to_json() == four.model_.to_json()


def test_renamed_features_keep_the_knots_digits():
    rng = np.random.default_rng(1)
    X = 1000.0 + rng.uniform(0, 1, (200, 1))
    est = SplineRegressor().fit(X, 3 * np.maximum(0, X[:, 0] - 1000.4567))
    plain = est.get_feature_names_out()
    renamed = est.get_feature_names_out(["a"])
    assert list(renamed) == [n.replace("x0", "a") for n in plain]

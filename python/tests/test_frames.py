"""DataFrames: columns by name, categorical column types, missing values."""
import warnings

import numpy as np
import pytest

pd = pytest.importorskip("pandas")
pytest.importorskip("sklearn")

import zarn36  # noqa: E402
from zarn36 import SplineClassifier, SplineRegressor  # noqa: E402


@pytest.fixture(scope="module")
def frame():
    rng = np.random.default_rng(11)
    n = 300
    df = pd.DataFrame({
        "t": rng.uniform(0, 10, n),
        "h": rng.uniform(0, 1, n),
        "site": rng.choice(["east", "north", "south"], n),
        "open": rng.choice([True, False], n),
    })
    y = 1 + 2 * np.maximum(0, df["t"] - 4) + 5 * (df["site"] == "north") + 3 * df["open"]
    return df, y.to_numpy()


@pytest.fixture(scope="module")
def fitted(frame):
    X, y = frame
    return SplineRegressor(mi=2).fit(X, y)


def test_prediction_reads_columns_by_name(frame, fitted):
    X, y = frame
    base = fitted.predict(X)
    assert np.max(np.abs(base - y)) < 0.1
    shuffled = X[["open", "site", "h", "t"]]
    assert np.array_equal(fitted.predict(shuffled), base)
    assert np.array_equal(fitted.transform(shuffled), fitted.transform(X))
    with pytest.raises(ValueError, match=r"missing:\n- site"):
        fitted.predict(X.drop(columns="site"))
    with pytest.raises(ValueError, match=r"unseen at fit time:\n- extra"):
        fitted.predict(X.assign(extra=1.0))


def test_text_bool_and_category_columns_are_categorical(frame, fitted):
    X, y = frame
    roles = {q["name"]: q for q in fitted.model_.predictors}
    assert roles["site"]["labels"] == ["east", "north", "south"]
    assert roles["open"]["labels"] == ["False", "True"]
    assert roles["t"]["role"] == "ordinal"
    # A category column with numbers keeps them as category values; a numeric column named
    # categorical is categorical too.
    month = pd.Series(np.tile([1, 2, 3, 6, 7, 8], 50))
    Xc = pd.DataFrame({"t": X["t"], "month": month.astype("category"), "k": month})
    yc = y + 4 * np.isin(month, [6, 7, 8])
    est = SplineRegressor(categorical=["k"]).fit(Xc, yc)
    q = {p["name"]: p for p in est.model_.predictors}
    assert q["month"]["role"] == q["k"]["role"] == "categorical"
    assert "labels" not in q["month"]
    assert any("[month in {6,7,8}]" in t or "[k in {6,7,8}]" in t or "{1,2,3}" in t
               for t in est.get_feature_names_out())


def test_category_codes_do_not_depend_on_the_frame(frame, fitted):
    # A label maps through the fit's label map, never through the frame's category codes.
    X, _ = frame
    recoded = X.assign(site=pd.Categorical(X["site"], categories=["south", "north", "east"]))
    assert np.array_equal(fitted.predict(recoded), fitted.predict(X))
    unseen = X.iloc[:3].assign(site="west")
    assert np.isfinite(fitted.predict(unseen)).all()


@pytest.mark.parametrize("marker", [np.nan, None, pd.NA])
def test_missing_cells_drop_rows_in_the_fit_and_give_nan_in_prediction(frame, marker):
    X, y = frame
    Xm = X.astype({"t": "Float64", "site": object})
    Xm.loc[[4, 9], "t"] = marker
    Xm.loc[[12], "site"] = marker
    with pytest.warns(zarn36.MissingValuesWarning, match=r"3 of 300 rows .*t: 2, site: 1"):
        est = SplineRegressor(mi=2).fit(Xm, y)
    keep = ~np.isin(np.arange(300), [4, 9, 12])
    ref = SplineRegressor(mi=2).fit(X[keep], y[keep])
    assert np.array_equal(est.model_.rmodel, ref.model_.rmodel)
    f = est.predict(Xm)
    assert np.isnan(f[[4, 9, 12]]).all()
    assert np.array_equal(f[keep], ref.predict(X[keep]))


def test_missing_value_in_an_unused_column_changes_nothing(frame, fitted):
    X, _ = frame
    assert "h" not in {v for t in fitted.model_.terms for v in t.variables}
    Xm = X.copy()
    Xm.loc[[0, 1], "h"] = np.nan
    assert np.array_equal(fitted.predict(Xm), fitted.predict(X))


def test_classifier_missing_rows_predict_as_nan(frame):
    X, y = frame
    labels = np.where(y > 8, "high", "low")
    clf = SplineClassifier().fit(X, labels)
    Xm = X.copy()
    Xm.loc[[2], "t"] = np.nan
    out = clf.predict(Xm)
    assert out[2] is np.nan or (isinstance(out[2], float) and np.isnan(out[2]))
    assert list(out[3:]) == list(clf.predict(X)[3:])
    assert np.isnan(clf.predict_proba(Xm)[2]).all()


def test_frame_without_string_names_is_read_by_position(frame):
    X, y = frame
    plain = X[["t", "h"]].copy()
    plain.columns = [0, 1]
    est = SplineRegressor().fit(plain, y)
    assert not hasattr(est, "feature_names_in_")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert np.array_equal(est.predict(plain), est.predict(plain.to_numpy()))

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


@pytest.mark.parametrize("method", ["predict", "transform"])
def test_repeated_fitted_column_is_refused(frame, fitted, method):
    # a, b, a: refused as the fit refuses it, never read as the last a.
    X, y = frame
    repeated = pd.concat([X, X[["t"]] * 0], axis=1)
    assert list(repeated.columns) == ["t", "h", "site", "open", "t"]
    with pytest.raises(ValueError, match="'t' repeats"):
        getattr(fitted, method)(repeated)
    with pytest.raises(ValueError, match="'t' repeats"):
        SplineRegressor().fit(repeated, y)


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
    assert q["month"]["labels"] is None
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
    with pytest.warns(zarn36.MissingValuesWarning, match=r"3 of 300 rows .*\(t 2, site 1\)"):
        est = SplineRegressor(mi=2).fit(Xm, y)
    keep = ~np.isin(np.arange(300), [4, 9, 12])
    ref = SplineRegressor(mi=2).fit(X[keep], y[keep])
    assert est.model_.to_json() == ref.model_.to_json()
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


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


def odd_frames(n=30):
    """Frames a careless or hostile caller may pass, with the outcome of a fit: None when
    the frame fits, else the exception and its message."""
    rng = np.random.default_rng(0)
    base = pd.DataFrame({"t": rng.uniform(0, 1, n), "h": rng.uniform(0, 1, n)})
    return base, [
        ("big-endian", pd.DataFrame({"t": base["t"].to_numpy().astype(">f8"),
                                     "h": base["h"].astype("float16")}), None),
        ("sparse", base.astype(pd.SparseDtype("float", 0)), None),
        ("nullable", base.assign(k=pd.array([1, None] * (n // 2), dtype="Int64"),
                                 b=pd.array([True, None] * (n // 2), dtype="boolean"),
                                 s=pd.array(["a", None] * (n // 2), dtype="string")), None),
        ("mixed objects", base.assign(k=[1, "a", None, 2.5, True] * (n // 5),
                                      l=[[1, 2]] * n, i=pd.interval_range(0, n)), None),
        ("invalid UTF-8 bytes", base.assign(c=[b"\xff\xfe"] * n), None),
        ("uint64", base.assign(k=np.full(n, 2 ** 64 - 1, dtype=np.uint64)), None),
        ("huge ints", base.assign(k=np.array([10 ** 40] * n, dtype=object)),
         (ValueError, "1e\\+40 is beyond single precision")),
        ("dates", base.assign(d=pd.date_range("2020", periods=n),
                              m=pd.date_range("2020", periods=n, freq="M").to_numpy()
                              .astype("datetime64[M]")), None),
        ("durations", base.assign(d=pd.to_timedelta(np.arange(n), unit="s")),
         (ValueError, "timedelta64.* not supported")),
        ("NUL in a category", base.assign(c=pd.Categorical(["a\0"] * n)), (ValueError, "NUL")),
        ("NUL in a name", base.set_axis(["t\0", "h"], axis=1), (ValueError, "NUL")),
        ("surrogate in a label", base.assign(c=["\udcff"] * n), (ValueError, "Unicode")),
        ("unprintable cell", base.assign(c=[Unprintable()] * n), (RuntimeError, "no text")),
        ("no rows", base.iloc[:0], (ValueError, "30 rows, the data 0")),
    ]


@pytest.mark.parametrize("case", range(len(odd_frames()[1])),
                         ids=[c[0] for c in odd_frames()[1]])
def test_odd_frames_fit_or_give_an_exception(case):
    base, cases = odd_frames()
    _, X, outcome = cases[case]
    y = np.arange(30.0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if outcome is None:
            m = zarn36.fit(X, y)
            assert m.predict(X).shape == (30,)
            assert zarn36.fit(base, y).predict(X).shape == (30,)
        else:
            with pytest.raises(outcome[0], match=outcome[1]):
                zarn36.fit(X, y)

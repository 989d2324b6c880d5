"""Tests of the Python module over the real library, and of its model files against the
command-line host (SPLINE names the program; both come from build/linux/bin)."""
import json
import os
import subprocess
import warnings

import numpy as np
import pytest

import zarn36

HERE = os.path.dirname(os.path.abspath(__file__))
SPLINE = os.environ.get("SPLINE") or os.path.join(HERE, "..", "..", "build", "linux", "bin",
                                                  "spline")


def hinge_data(n=200, seed=1):
    rng = np.random.default_rng(seed)
    X = rng.uniform(0, 1, size=(n, 2))
    y = 2 + 3 * np.maximum(0, X[:, 0] - 0.5)
    return X, y


def spline(*args):
    r = subprocess.run([SPLINE, *args], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return r.stdout


def same_floats(text, values):
    """The host prints single-precision results with 9 digits, enough to restore them."""
    return np.array_equal(np.float32(np.array(text, dtype=float)), np.float32(values))


@pytest.fixture(scope="module")
def hinge_model():
    X, y = hinge_data()
    return X, y, zarn36.fit(X, y, names=["a", "b"], nk=11)


def test_fit_recovers_a_hinge_and_predicts_it(hinge_model):
    X, y, m = hinge_model
    assert m.status == 0
    assert np.max(np.abs(m.predict(X) - y)) < 0.05
    assert m.predict(X).dtype == np.float64 and m.predict(X).shape == (200,)
    assert all(t.variables == ["a"] for t in m.terms)
    assert any("max(0, a - 0.5" in t.formula for t in m.terms)
    lin0, cub0 = m.constants
    assert np.isfinite(lin0) and np.isfinite(cub0)


def test_saved_model_loads_with_the_same_predictions(hinge_model, tmp_path):
    X, _, m = hinge_model
    path = tmp_path / "m.json"
    m.save(path)
    r = zarn36.load(path)
    assert r.to_json() == m.to_json()
    for form in ("linear", "cubic"):
        assert np.array_equal(r.predict(X, form=form), m.predict(X, form=form))


def write_csv(path, names, cols):
    with open(path, "w") as f:
        f.write(",".join(names) + "\n")
        for row in zip(*cols):
            f.write(",".join(str(v) for v in row) + "\n")


def test_python_model_opens_in_the_command_line_host(hinge_model, tmp_path):
    X, y, m = hinge_model
    model = tmp_path / "py.json"
    m.save(model)
    data = tmp_path / "d.csv"
    write_csv(data, ["b", "a"], [list(map(repr, X[:, 1])), list(map(repr, X[:, 0]))])
    for form in ("linear", "cubic"):
        out = spline("predict", str(model), str(data), "--form", form).split()
        assert out[0] == "prediction"
        assert same_floats(out[1:], m.predict(X, form=form))
    report = spline("show", str(model))
    for t in m.terms + m.cubic_terms:
        assert t.formula in report


def test_command_line_model_opens_in_python(tmp_path):
    rng = np.random.default_rng(7)
    n = 240
    t = rng.uniform(0, 10, n)
    site = rng.choice(["east", "north", "south"], n)
    y = 1 + 2 * np.maximum(0, t - 4) + 5 * (site == "north")
    data = tmp_path / "d.csv"
    write_csv(data, ["t", "site", "y"], [list(map(repr, t)), list(site), list(map(repr, y))])
    model = tmp_path / "cli.json"
    report = spline("fit", str(data), "--response", "y", "--categorical", "site",
                    "-o", str(model), "--mi", "2")
    m = zarn36.load(model)
    assert m.predictors[1]["labels"] == ["east", "north", "south"]
    X = np.array([t, site], dtype=object).T
    for form in ("linear", "cubic"):
        out = spline("predict", str(model), str(data), "--form", form).split()[1:]
        assert same_floats(out, m.predict(X, form=form))
    for term in m.terms:
        assert term.formula in report
    # An unseen label predicts as an unseen category: never an error.
    unseen = m.predict(np.array([[5.0, "west"]], dtype=object))
    assert unseen.shape == (1,) and np.isfinite(unseen[0])


def test_text_categories_map_the_same_way_in_fit_and_predict():
    rng = np.random.default_rng(3)
    colour = rng.choice(["red", "green", "blue"], 150)
    x = rng.uniform(0, 1, 150)
    y = 4 * (colour == "red") + x
    X = np.array([x, colour], dtype=object).T
    m = zarn36.fit(X, y, names=["x", "colour"], categorical=["colour"])
    assert m.predictors[1]["labels"] == ["blue", "green", "red"]
    assert m.training["x"][1][:3] == [{"blue": 1, "green": 2, "red": 3}[c] for c in colour[:3]]
    # The fit finds the label's effect where the label is.
    red, blue = m.predict(np.array([[0.5, "red"], [0.5, "blue"]], dtype=object))
    assert red - blue > 3
    # A label the fit never saw is a category the fit never saw; so is a number, which is
    # a label too in a column of labels (never the label with that position).
    with pytest.warns(zarn36.DataWarning, match=r"colour: 1 rows hold 1 labels .*\(purple\)"):
        unseen = m.predict(np.array([[0.5, "purple"]], dtype=object))
    with pytest.warns(zarn36.DataWarning, match=r"\(3\)"):
        assert np.array_equal(m.predict(np.array([[0.5, 3]], dtype=object)), unseen)
    assert unseen != red
    with pytest.raises(ValueError, match="holds text but is not categorical"):
        zarn36.fit(X, y, names=["x", "colour"])


def test_numbers_among_labels_map_by_their_text():
    # A column of labels that also holds numbers: 3 and 3.0 are the label "3" in the fit
    # and in the prediction.
    x = np.tile(np.linspace(0, 1, 20), 6)
    site = np.array(["a", 3, "b"] * 40, dtype=object)
    y = x + 5.0 * (site == 3)
    m = zarn36.fit(np.array([x, site], dtype=object).T, y, names=["x", "site"],
                   categorical=["site"])
    assert m.predictors[1]["labels"] == ["3", "a", "b"]
    rows = np.array([[0.5, 3], [0.5, 3.0], [0.5, "3"], [0.5, "a"]], dtype=object)
    f = m.predict(rows)
    assert f[0] == f[1] == f[2] and f[0] - f[3] > 4


def test_rows_with_missing_values_are_left_out_and_predict_as_nan():
    X, y = hinge_data()
    Xm, ym = X.copy(), y.copy()
    Xm[3, 1] = np.nan
    ym[7] = np.nan
    with pytest.warns(zarn36.MissingValuesWarning, match=r"2 of 200 rows .*x2: 1, y: 1"):
        m = zarn36.fit(Xm, ym)
    keep = np.ones(200, bool)
    keep[[3, 7]] = False
    ref = zarn36.fit(X[keep], y[keep])
    assert np.array_equal(m.rmodel, ref.rmodel) and np.array_equal(m.imodel, ref.imodel)
    # Prediction: NaN only where a predictor the model uses is missing.
    assert m.terms and all(t.variables == ["x1"] for t in m.terms)
    rows = np.array([[0.7, 0.2], [np.nan, 0.2], [0.7, np.nan]])
    f = m.predict(rows)
    assert np.isnan(f[1]) and f[0] == f[2] == ref.predict(rows[:1])[0]
    with pytest.warns(zarn36.MissingValuesWarning), pytest.raises(ValueError, match="every row"):
        zarn36.fit(X, np.full(200, np.nan))


def no_library_call(*args, **kwargs):
    raise AssertionError("the library was called")


@pytest.mark.parametrize("X, y, kwargs, message", [
    (np.zeros((5, 2, 2)), np.zeros(5), {}, "2-D"),
    (np.ones((5, 2)) * 1j, np.zeros(5), {}, "Complex"),
    (np.ones((5, 2)), np.zeros(4), {}, "differ in length"),
    (np.ones((5, 2)), np.zeros(5), {"weights": -np.ones(5)}, "negative"),
    (np.ones((5, 2)), np.zeros(5), {"weights": np.zeros(5)}, "total weight"),
    (np.ones((5, 2)), np.zeros(5), {"nk": 1e10}, "nk must lie in"),
    (np.ones((5, 2)), np.zeros(5), {"nk": 0}, "nk must lie in"),
    (np.ones((5, 2)), np.zeros(5), {"mi": 2.5}, "mi must be a whole number"),
    (np.ones((5, 2)), np.zeros(5), {"speed": 9}, "speed"),
    (np.ones((5, 2)), np.zeros(5), {"df": np.inf}, "df must be a finite"),
    (np.ones((5, 2)), np.zeros(5), {"seed": 2 ** 40}, "seed"),
    (np.ones((5, 2)), np.zeros(5), {"categorical": [5]}, "no column 5"),
    (np.ones((5, 2)), np.zeros(5), {"categorical": ["nope"]}, "no column nope"),
    (np.array([[1.0, 2.0], [np.inf, 1.0]]), np.zeros(2), {}, "infinite"),
    (np.ones((5, 2)), np.zeros(5), {"weights": np.full(5, 1e39)}, "beyond single precision"),
])
def test_bad_input_is_refused_before_the_library_is_called(monkeypatch, X, y, kwargs, message):
    monkeypatch.setattr(zarn36._lib, "fit_call", no_library_call)
    with pytest.raises(ValueError, match=message):
        zarn36.fit(X, y, **kwargs)


def test_bad_prediction_input_is_refused_before_the_library_is_called(monkeypatch):
    X, y = hinge_data()
    m = zarn36.fit(X, y, names=["a", "b"])
    monkeypatch.setattr(zarn36._lib, "predict_call", no_library_call)
    for bad, message in [({"a": np.ones(3), "b": np.ones(4)}, "differ in length"),
                         ({"a": np.ones(3)}, "no column 'b'"),
                         (np.ones((3, 2, 1)), "2-D"),
                         (X[:, :1], "columns"),
                         (X * 1j, "Complex"),
                         (np.array([[np.inf, 0.0]]), "infinite")]:
        with pytest.raises(ValueError, match=message):
            m.predict(bad)
    with pytest.raises(ValueError, match="form"):
        m.predict(X, form="quadratic")


def test_constant_model_is_returned_with_a_warning_status():
    X = np.ones((20, 2))
    y = np.arange(20.0)
    with pytest.warns(zarn36.FitWarning, match="constant model"):
        m = zarn36.fit(X, y)
    assert m.status == 1
    assert m.terms == []
    assert np.allclose(m.predict(X), y.mean())


def test_logistic_model_gives_log_odds_and_probabilities():
    x = np.linspace(0, 1, 100).reshape(-1, 1)
    y = (x[:, 0] > 0.5).astype(float)
    m = zarn36.fit(x, y, logistic=1)
    p = m.predict_proba(x)
    assert np.all((p >= 0) & (p <= 1))
    assert np.allclose(p, 1 / (1 + np.exp(-m.predict(x))))
    assert p[0] < 0.1 and p[-1] > 0.9
    assert json.loads(m.to_json())["settings"]["logistic"] == 1


def test_load_rejects_other_files(tmp_path):
    p = tmp_path / "x.json"
    p.write_text('{"format": "other"}')
    with pytest.raises(ValueError, match="not a model file"):
        zarn36.load(p)


def test_hand_built_record_reads_as_terms_of_both_forms():
    # Two predictors, temp ordinal and month categorical with values 5..8.
    m = zarn36.load(os.path.join(HERE, "fixture.json"))
    assert [t.formula for t in m.terms] == [
        "+2.31 * max(0, temp - 58.2) * [month in {6,7,8}]",
        "-1.5 * max(0, 70 - temp)",
    ]
    assert [t.formula for t in m.cubic_terms] == [
        "-1.5 * cl(temp; 75, 70, 65)",
        "+3 * [month not in {6,7,8}]",
    ]
    assert m.terms[0].variables == ["month", "temp"]
    assert m.constants == (10.0, 12.0)
    X = np.array([[80.0, 7.0], [60.0, 5.0], [80.0, 9.0], [67.5, 6.0]])
    assert np.allclose(m.predict(X), [10 + 2.31 * 21.8, 10 + 2.31 * 0 - 15, 10, 10 + 2.31 * 9.3 - 3.75],
                       atol=1e-4)
    # cl: t - x from b down, 0 from a up, the cubic between (here 0.05 d^2, d = x - 75).
    assert list(m.predict(X, form="cubic")) == [12.0, 0.0, 15.0, np.float32(12 - 1.5 * 0.05 * 7.5 ** 2)]


def fit_both(tmp_path, names, cols, response, args, **kwargs):
    """The same table fitted by the command-line host and by fit(); both models."""
    data = tmp_path / "d.csv"
    write_csv(data, names + [response[0]], cols + [response[1]])
    path = tmp_path / "cli.json"
    spline("fit", str(data), "--response", response[0], "-o", str(path), *args)
    X = {n: np.array(c, dtype=object) for n, c in zip(names, cols)}
    for n in names:
        try:
            X[n] = np.array([np.nan if v == "" else float(v) for v in X[n]])
        except ValueError:
            X[n] = np.array([None if v == "" else v for v in X[n]], dtype=object)
    y = np.array([None if v == "" else v for v in response[1]], dtype=object)
    if not kwargs.get("logistic"):
        y = np.array([np.nan if v is None else float(v) for v in y])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zarn36.MissingValuesWarning)
        py = zarn36.fit(X, y, response=response[0], **kwargs)
    return zarn36.load(path), py, data


def test_both_hosts_give_one_record_for_far_stamps_and_labels(tmp_path):
    t, y = time_stamps_and_load()
    rng = np.random.default_rng(2)
    site = rng.choice(["east", "west"], t.size)
    yes = np.where(y + (site == "east") > np.median(y), "yes", "no")
    cols = [[repr(v) for v in t], list(site)]
    for response, args, kwargs in [
            (("load", [repr(v + 1e7) for v in y]), ["--categorical", "site"],
             {"categorical": ["site"]}),
            (("busy", list(yes)), ["--categorical", "site", "--logistic", "1"],
             {"categorical": ["site"], "logistic": 1})]:
        cli, py, data = fit_both(tmp_path, ["t", "site"], cols, response, args, **kwargs)
        assert cli.units == py.units and not py.plain()
        assert cli.response_labels == py.response_labels
        assert np.array_equal(cli.rmodel, py.rmodel) and np.array_equal(cli.imodel, py.imodel)
        path = tmp_path / "py.json"
        py.save(path)
        out = spline("predict", str(path), str(data)).split()
        X = np.array([t, site], dtype=object).T
        # The host prints 9 significant digits.
        printed = np.array([v.split(",")[0] for v in out[1:]], dtype=float)
        assert np.allclose(printed, py.predict(X), rtol=1e-8, atol=0)
        report = spline("show", str(path))
        for term in py.terms + py.cubic_terms:
            assert term.formula in report


def time_stamps_and_load(n=300):
    rng = np.random.default_rng(9)
    t = 1.7e9 + np.sort(rng.uniform(0, 2000, n))
    y = 3 + 0.01 * np.maximum(0, t - 1.7e9 - 700) + 0.01 * rng.standard_normal(n)
    return t, y


def test_both_hosts_leave_out_the_same_rows(tmp_path):
    X, y = hinge_data(120)
    a = [repr(v) for v in X[:, 0]]
    b = [repr(v) for v in X[:, 1]]
    ys = [repr(v) for v in y]
    a[3] = b[10] = ys[20] = ""
    cli, py, data = fit_both(tmp_path, ["a", "b"], [a, b], ("y", ys), [])
    assert np.array_equal(cli.rmodel, py.rmodel) and np.array_equal(cli.imodel, py.imodel)
    assert len(py.training["y"]) == 117


def test_installed_package_carries_its_library(monkeypatch):
    venv = os.environ.get("ZARN36_INSTALLED")
    if not venv:
        pytest.skip("run from the source tree, not from an installed copy")
    assert os.path.realpath(zarn36.__file__).startswith(os.path.realpath(venv))
    path = zarn36._lib.library_path()
    assert path == os.path.join(os.path.dirname(zarn36.__file__), "libzarn36.so")
    assert os.path.isfile(path)
    monkeypatch.setenv("ZARN36_LIB", "/elsewhere/libzarn36.so")
    assert zarn36._lib.library_path() == "/elsewhere/libzarn36.so"


def test_version_is_one_for_package_module_and_command_line_host():
    assert spline("--version").strip() == "spline " + zarn36.__version__
    if os.environ.get("ZARN36_INSTALLED"):
        from importlib.metadata import version
        assert version("zarn36") == zarn36.__version__

"""Tests of the Python module over the host core, and of its models, predictions and
reports against the command-line host (SPLINE names the program; both come from
build/linux/bin)."""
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
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zarn36.FitWarning)
        return X, y, zarn36.fit(X, y, names=["a", "b"], nk=11)


def test_fit_recovers_a_hinge_and_predicts_it(hinge_model):
    X, y, m = hinge_model
    assert m.status == 0
    assert np.max(np.abs(m.predict(X) - y)) < 0.05
    assert m.predict(X).dtype == np.float64 and m.predict(X).shape == (200,)
    assert all(t.variables == ["a"] for t in m.terms)
    assert any("max(0, a - 0.49" in t.formula for t in m.terms)
    lin0, cub0 = m.constants
    assert np.isfinite(lin0) and np.isfinite(cub0)
    assert repr(m).startswith("<zarn36.Model: y on 2 predictors (a, b); 4 linear and 4 cubic")


def test_saved_model_loads_with_the_same_predictions(hinge_model, tmp_path):
    X, _, m = hinge_model
    path = tmp_path / "m.json"
    m.save(path)
    r = zarn36.load(path)
    assert r.to_json() == m.to_json() == path.read_text()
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
    assert spline("show", str(model)) == m.summary()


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
    assert report.startswith(m.summary())
    X = np.array([t, site], dtype=object).T
    for form in ("linear", "cubic"):
        out = spline("predict", str(model), str(data), "--form", form).split()[1:]
        assert same_floats(out, m.predict(X, form=form))
    # An unseen label predicts as an unseen category: never an error.
    with pytest.warns(zarn36.DataWarning, match="never saw"):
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
    for one in ("colour", 1):  # a role of one column needs no list
        assert zarn36.fit(X, y, names=["x", "colour"], categorical=one).to_json() == m.to_json()
    # The fit finds the label's effect where the label is.
    red, blue = m.predict(np.array([[0.5, "red"], [0.5, "blue"]], dtype=object))
    assert red - blue > 3
    # A label the fit never saw is a category the fit never saw; so is a number, which is
    # a label too in a column of labels (never the label with that position).
    with pytest.warns(zarn36.DataWarning, match=r"colour'?: 1 rows hold 1 labels .*\(purple\)"):
        unseen = m.predict(np.array([[0.5, "purple"]], dtype=object))
    with pytest.warns(zarn36.DataWarning, match=r"\(3\)"):
        assert np.array_equal(m.predict(np.array([[0.5, 3]], dtype=object)), unseen)
    assert unseen != red
    with pytest.raises(ValueError, match="colour'?: '(red|green|blue)' is not a finite number"):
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
    with pytest.warns(zarn36.MissingValuesWarning, match=r"2 of 200 rows .*\(y 1, x2 1\)"):
        m = zarn36.fit(Xm, ym)
    keep = np.ones(200, bool)
    keep[[3, 7]] = False
    ref = zarn36.fit(X[keep], y[keep])
    assert m.to_json() == ref.to_json() and m.training_rows == 198
    # Prediction: NaN only where a predictor the model uses is missing.
    assert m.terms and all(t.variables == ["x1"] for t in m.terms)
    rows = np.array([[0.7, 0.2], [np.nan, 0.2], [0.7, np.nan]])
    f = m.predict(rows)
    assert np.isnan(f[1]) and f[0] == f[2] == ref.predict(rows[:1])[0]
    with pytest.raises(ValueError, match="every row"):
        zarn36.fit(X, np.full(200, np.nan))
    with pytest.raises(ValueError, match="a missing value"):
        zarn36.fit(Xm, ym, na="fail")


class Odd:
    def __repr__(self):
        return "Odd()"


# Hostile or mistaken input: each gives a Python exception naming what is wrong.
@pytest.mark.parametrize("X, y, kwargs, error, message", [
    (np.zeros((5, 2, 2)), np.zeros(5), {}, ValueError, "2-D"),
    (np.ones((5, 2)) * 1j, np.zeros(5), {}, ValueError, "Complex"),
    (np.ones((5, 2)), np.zeros(4), {}, ValueError, "'y' has 4 rows, the data 5"),
    ({"a": np.ones(3), "b": np.ones(4)}, np.zeros(3), {}, ValueError, "'b' has 4 rows"),
    (np.ones((5, 2)), np.zeros(5), {"weights": -np.ones(5)}, ValueError, "negative"),
    (np.ones((5, 2)), np.zeros(5), {"weights": np.zeros(5)}, zarn36.FitError, "total weight"),
    (np.ones((5, 2)), np.zeros(5), {"nk": 1e10}, ValueError, "'nk' must lie in"),
    (np.ones((5, 2)), np.zeros(5), {"nk": 0}, ValueError, "'nk' must lie in"),
    (np.ones((5, 2)), np.zeros(5), {"nk": "21"}, ValueError, "'nk' is not a number"),
    (np.ones((5, 2)), np.zeros(5), {"nk": [21]}, ValueError, "nk"),
    (np.ones((5, 2)), np.zeros(5), {"mi": 2.5}, ValueError, "'mi' is not a whole number"),
    (np.ones((5, 2)), np.zeros(5), {"speed": 9}, ValueError, "'speed'"),
    (np.ones((5, 2)), np.zeros(5), {"df": np.inf}, ValueError, "df"),
    (np.ones((5, 2)), np.zeros(5), {"df": np.nan}, ValueError, "df"),
    (np.ones((5, 2)), np.zeros(5), {"seed": 2 ** 40}, ValueError, "'seed'"),
    (np.ones((5, 2)), np.zeros(5), {"na": "drop"}, ValueError, "'na'"),
    (np.ones((5, 2)), np.zeros(5), {"n_threads": -1}, ValueError, "'threads'"),
    (np.ones((5, 2)), np.zeros(5), {"categorical": [5]}, ValueError, "no column 5"),
    (np.ones((5, 2)), np.zeros(5), {"categorical": ["nope"]}, ValueError, "no column 'nope'"),
    (np.ones((5, 2)), np.zeros(5), {"categorical": [Odd()]}, ValueError, "Odd()"),
    (np.array([[1.0, 2.0], [np.inf, 1.0]]), np.zeros(2), {}, ValueError, "'inf' is not a finite"),
    (np.array([[1.0], [1e300], [2.0]] * 5), np.arange(15.0), {}, ValueError,
     "beyond single precision"),
    (np.ones((5, 2)), np.zeros(5), {"weights": np.full(5, 1e39)}, ValueError,
     "beyond single precision"),
    (np.ones((5, 2)), np.array([0, 1, 2, 3, np.inf]), {}, ValueError, "'inf'"),
    (np.ones((5, 2)), np.zeros(5), {"names": ["a", "a"]}, ValueError, "'a' repeats"),
    (np.ones((5, 2)), np.zeros(5), {"names": ["y", "b"]}, ValueError, "also a column"),
    (np.ones((5, 2)), np.zeros(5), {"names": ["a\0b", "c"]}, ValueError, "NUL"),
    (np.ones((5, 2)), np.zeros(5), {"names": ["\udc80", "c"]}, ValueError, "Unicode"),
    (np.array([["a\0"], ["b"]] * 5, dtype=object), np.arange(10.0), {"categorical": [0]},
     ValueError, "NUL"),
    (np.array([[Odd()]] * 5), np.zeros(5), {}, ValueError, "'Odd\\(\\)' is not a finite"),
    (np.ones((0, 2)), np.zeros(0), {}, ValueError, "no rows"),
    (np.ones((5, 0)), np.zeros(5), {}, ValueError, "no columns"),
    (np.array([1, 2, 3, 4, 5], dtype="timedelta64[s]").reshape(-1, 1), np.zeros(5), {},
     ValueError, "not supported"),
])
def test_bad_input_gives_an_exception(X, y, kwargs, error, message):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(error, match=message):
            zarn36.fit(X, y, **kwargs)


def test_bad_prediction_input_gives_an_exception(hinge_model):
    X, _, m = hinge_model
    for bad, message in [({"a": np.ones(3), "b": np.ones(4)}, "'b' has 4 rows"),
                         ({"a": np.ones(3)}, "no column 'b'"),
                         (np.ones((3, 2, 1)), "2-D"),
                         (X[:, :1], "columns"),
                         (X * 1j, "Complex"),
                         (np.array([[np.inf, 0.0]]), "'inf' is not a finite number"),
                         (np.array([["warm", 0.0]], dtype=object), "'warm'")]:
        with pytest.raises(ValueError, match=message):
            m.predict(bad)
    for kwargs, message in [({"form": "quadratic"}, "form"), ({"type": "label"}, "logistic"),
                            ({"type": 3}, "'type'")]:
        with pytest.raises(ValueError, match=message):
            m.predict(X, **kwargs)


def test_complete_row_predicting_no_finite_value_keeps_it_with_a_warning(hinge_model):
    # Far outside the training range the terms overflow single precision: the value
    # computed stays (it is not a missing row's NaN) and a warning counts the rows.
    X, _, m = hinge_model
    rows = np.array([[0.7, 0.2], [3.3e38, 0.2], [np.nan, 0.2]])
    with pytest.warns(zarn36.NonFiniteWarning, match=r"1 of 3 rows .*\(first row 2\)"):
        f = m.predict(rows)
    assert np.isfinite(f[0]) and np.isinf(f[1]) and np.isnan(f[2])
    assert issubclass(zarn36.NonFiniteWarning, zarn36.DataWarning)


def test_repeated_column_of_a_frame_is_refused_at_prediction(hinge_model):
    pd = pytest.importorskip("pandas")
    X, _, m = hinge_model
    frame = pd.DataFrame(np.column_stack([X[:5], np.zeros(5)]), columns=["a", "b", "a"])
    with pytest.raises(ValueError, match="'a' repeats"):
        m.predict(frame)
    # A repeated column the model does not read changes nothing.
    other = pd.DataFrame(np.column_stack([X[:5], X[:5]]), columns=["a", "b", "c", "c"])
    assert np.array_equal(m.predict(other), m.predict(X[:5]))


def test_constant_model_is_returned_with_a_warning_status():
    X = np.ones((20, 2))
    y = np.arange(20.0)
    with pytest.warns(zarn36.FitWarning, match="constant model"):
        m = zarn36.fit(X, y)
    assert m.status == 1
    assert m.terms == []
    assert np.allclose(m.predict(X), y.mean())


def test_forward_pass_at_nk_is_a_fit_warning():
    X, y = hinge_data()
    with pytest.warns(zarn36.FitWarning, match="stopped at nk = 5") as caught:
        m = zarn36.fit(X, y, nk=5)
    assert [str(w.message) for w in caught] == [e["text"] for e in m.messages]


def test_logistic_model_gives_log_odds_probabilities_and_labels():
    x = np.linspace(0, 1, 100).reshape(-1, 1)
    y = (x[:, 0] > 0.5).astype(float)
    m = zarn36.fit(x, y, logistic=1)
    p = m.predict_proba(x)
    assert np.all((p >= 0) & (p <= 1))
    assert np.allclose(p, 1 / (1 + np.exp(-m.predict(x, type="link"))))
    # By default a logistic model gives its log-odds, as earlier releases did.
    assert np.array_equal(m.predict(x), m.predict(x, type="link"))
    assert np.array_equal(m.predict(x, type="response"), p)
    assert np.array_equal(m.predict(x, type="label"), (p >= 0.5).astype(float))
    assert p[0] < 0.1 and p[-1] > 0.9
    assert m.settings["logistic"] == 1 and m.logistic


def test_partial_dependence_follows_the_hinge(hinge_model):
    X, _, m = hinge_model
    pd_ = m.partial_dependence("a", points=11)
    grid, values = np.array(pd_["grid"][0]), np.array(pd_["linear"])
    assert pd_["variables"] == ["a"] and grid.size == values.size == 11
    # Flat at 2 below the knot near 0.5, rising with slope 3 above it.
    below, above = grid < 0.45, grid > 0.55
    assert np.allclose(values[below], 2, atol=0.02)
    assert np.allclose(np.diff(values[above]) / np.diff(grid[above]), 3, rtol=0.05)
    with pytest.raises(ValueError, match="'variables'"):
        m.partial_dependence("nope")


def test_other_files_and_damaged_records_are_refused(tmp_path, hinge_model):
    _, _, m = hinge_model
    p = tmp_path / "x.json"
    p.write_text('{"format": "other"}')
    with pytest.raises(zarn36.ModelError, match="not a model file"):
        zarn36.load(p)
    with pytest.raises(zarn36.FileError, match="cannot open"):
        zarn36.load(tmp_path / "absent.json")
    with pytest.raises(zarn36.FileError, match="directory"):
        zarn36.load(tmp_path)
    text = m.to_json()
    for bad in ["", "{]", text[: len(text) // 2], text.replace('"version": 1', '"version": 9'),
                text.replace('"imodel": [', '"imodel": [1e300,'), "\0"]:
        with pytest.raises(ValueError):
            zarn36.from_json(bad)
    with pytest.raises(TypeError):
        zarn36.from_json(b"{}")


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
    assert m.terms[0].variables == ["temp", "month"]
    assert m.constants == (10.0, 12.0)
    X = np.array([[80.0, 7.0], [60.0, 5.0], [80.0, 9.0], [67.5, 6.0]])
    assert np.allclose(m.predict(X), [10 + 2.31 * 21.8, 10 + 2.31 * 0 - 15, 10, 10 + 2.31 * 9.3 - 3.75],
                       atol=1e-4)
    # cl: t - x from b down, 0 from a up, the cubic between (here 0.05 d^2, d = x - 75).
    assert list(m.predict(X, form="cubic")) == [12.0, 0.0, 15.0, np.float32(12 - 1.5 * 0.05 * 7.5 ** 2)]


def fit_both(tmp_path, names, cols, response, args, **kwargs):
    """The same table fitted by the command-line host and by fit(): the CLI's model file,
    its report, the Python model and the data file."""
    data = tmp_path / "d.csv"
    write_csv(data, names + [response[0]], cols + [response[1]])
    path = tmp_path / "cli.json"
    report = spline("fit", str(data), "--response", response[0], "-o", str(path), *args)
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
        warnings.simplefilter("ignore")
        py = zarn36.fit(X, y, response=response[0], **kwargs)
    return path, report, py, data


def time_stamps_and_load(n=300):
    rng = np.random.default_rng(9)
    t = 1.7e9 + np.sort(rng.uniform(0, 2000, n))
    y = 3 + 0.01 * np.maximum(0, t - 1.7e9 - 700) + 0.01 * rng.standard_normal(n)
    return t, y


def test_both_hosts_give_one_model_file_report_and_predictions(tmp_path):
    t, y = time_stamps_and_load()
    rng = np.random.default_rng(2)
    site = rng.choice(["east", "west"], t.size)
    yes = np.where(y + (site == "east") > np.median(y), "yes", "no")
    cols = [[repr(v) for v in t], list(site)]
    for response, args, kwargs in [
            (("load", [repr(v + 1e7) for v in y]), ["--categorical", "site"],
             {"categorical": ["site"]}),
            (("busy", list(yes)), ["--categorical", "site", "--logistic", "1", "--mi", "2"],
             {"categorical": ["site"], "logistic": 1, "mi": 2}),
            (("load", [repr(v) for v in y]), ["--exclude", "site", "--nxv", "3", "--nk", "9"],
             {"exclude": ["site"], "nxv": 3, "nk": 9})]:
        path, report, py, data = fit_both(tmp_path, ["t", "site"], cols, response, args,
                                          **kwargs)
        assert py.to_json() == path.read_text()
        assert report == py.summary() + "\nmodel written to %s\n" % path
        X = {"t": t, "site": site}
        lines = spline("predict", str(path), str(data)).split()
        if py.logistic:
            assert lines[0] == "log_odds,probability"
            printed = np.array([v.split(",") for v in lines[1:]], dtype=float)
            assert same_floats(printed[:, 0], py.predict(X, type="link"))
            assert same_floats(printed[:, 1], py.predict_proba(X))
            labels = spline("predict", str(path), str(data), "--type", "label").split()[1:]
            assert labels == [py.response_labels[int(k)] for k in py.predict(X, type="label")]
        else:
            # A shifted response prints in full, else with 9 digits.
            printed = np.array(lines[1:], dtype=float)
            assert np.array_equal(printed, py.predict(X)) or same_floats(lines[1:],
                                                                        py.predict(X))
        for lang in ("c", "sql", "python"):
            assert spline("export", str(path), "--lang", lang) == py.export(lang)


def test_both_hosts_fit_a_family_alike(tmp_path):
    # Counts refitted under the Poisson likelihood: the model file, the report and the
    # predictions of the mean and the link are one in both hosts.
    rng = np.random.default_rng(4)
    x = rng.uniform(0, 2, 300)
    counts = rng.poisson(np.exp(0.5 + np.maximum(0, x - 1)))
    path, report, py, data = fit_both(tmp_path, ["x"], [[repr(v) for v in x]],
                                      ("n", [str(c) for c in counts]),
                                      ["--family", "poisson"], family="poisson")
    assert py.family == "poisson"
    assert py.to_json() == path.read_text()
    assert report == py.summary() + "\nmodel written to %s\n" % path
    for kind, args in (("response", []), ("link", ["--type", "link"])):
        printed = np.array(spline("predict", str(path), str(data), *args).split()[1:], float)
        assert np.array_equal(printed, py.predict({"x": x}, type=kind))
    est = zarn36.SplineRegressor(family="poisson", response="n").fit(x.reshape(-1, 1), counts)
    assert np.allclose(est.predict(x.reshape(-1, 1)), py.predict({"x": x}), rtol=1e-12)
    with pytest.raises(ValueError, match="negative count"):
        zarn36.fit({"x": x}, -counts, family="poisson")


def test_both_hosts_leave_out_the_same_rows(tmp_path):
    X, y = hinge_data(120)
    a = [repr(v) for v in X[:, 0]]
    b = [repr(v) for v in X[:, 1]]
    ys = [repr(v) for v in y]
    a[3] = b[10] = ys[20] = ""
    path, report, py, _ = fit_both(tmp_path, ["a", "b"], [a, b], ("y", ys), [])
    assert py.to_json() == path.read_text()
    assert py.training_rows == 117
    assert report == py.summary() + "\nmodel written to %s\n" % path
    assert "3 of 120 rows left out for missing values (y 1, a 1, b 1)" in report
    # Filled in instead: the same in both hosts, at fit and at prediction.
    path, report, py, data = fit_both(tmp_path, ["a", "b"], [a, b], ("y", ys),
                                      ["--na", "impute"], na="impute")
    assert py.to_json() == path.read_text() and py.training_rows == 119
    assert report == py.summary() + "\nmodel written to %s\n" % path
    printed = spline("predict", str(path), str(data)).split()[1:]
    assert same_floats(printed, py.predict({"a": np.array([np.nan if v == "" else float(v)
                                                           for v in a]),
                                            "b": np.array([np.nan if v == "" else float(v)
                                                           for v in b])}))


def test_both_hosts_read_dates_alike(tmp_path):
    # A date column goes over as ISO text: days since 1970 in both hosts, with its time of
    # day (a time zone taken to UTC).
    pd = pytest.importorskip("pandas")
    rng = np.random.default_rng(1)
    when = (pd.Timestamp("2020-01-01") + pd.to_timedelta(np.sort(rng.uniform(0, 400, 200)),
                                                         unit="D")).round("h")
    X = pd.DataFrame({"when": when, "x": rng.uniform(0, 1, 200)})
    y = pd.Series(0.1 * np.maximum(0, (when - pd.Timestamp("2020-06-01")).days) + X["x"],
                  name="y")
    data, path = tmp_path / "d.csv", tmp_path / "cli.json"
    X.assign(y=y).to_csv(data, index=False)
    report = spline("fit", str(data), "--response", "y", "-o", str(path))
    py = zarn36.fit(X, y)
    assert py.to_json() == path.read_text()
    assert report == py.summary() + "\nmodel written to %s\n" % path
    shifted = X.assign(when=X["when"].dt.tz_localize("Etc/GMT-2"))  # two hours ahead
    assert np.array_equal(py.predict(shifted), py.predict(X.assign(when=X["when"] -
                                                                   pd.Timedelta(hours=2))))
    assert np.isnan(py.predict(X.assign(when=pd.NaT))).all()
    # Months are their first day (a categorical date column is a column of labels).
    months = np.array(["2020-01", "2020-02"] * 100, dtype="datetime64[M]")
    m = zarn36.fit({"month": months}, (months == months[1]) * 3.0, categorical="month")
    assert m.predictors[0]["labels"] == ["2020-01-01", "2020-02-01"]


def test_saved_model_keeps_the_response_name_and_data_for_show_and_plot(tmp_path):
    pd = pytest.importorskip("pandas")
    X, y = hinge_data()
    frame = pd.DataFrame(X, columns=["a", "b"])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zarn36.FitWarning)
        m = zarn36.fit(frame, pd.Series(y, name="load"))
        bare = zarn36.fit(frame, pd.Series(y, name="load"), keep_data=False)
    assert m.response == bare.response == "load"
    path, bare_path = tmp_path / "m.json", tmp_path / "bare.json"
    m.save(path)
    bare.save(bare_path)
    assert spline("show", str(path)) == m.summary()
    data = tmp_path / "d.csv"
    frame.assign(load=y).to_csv(data, index=False)
    shown = spline("show", str(bare_path), "--data", str(data))
    assert "Figures on the rows of %s (200 rows)" % data in shown
    assert shown.replace(str(data), "the data") == bare.summary(frame, y)
    assert bare.with_data(frame, y).summary() == m.summary()
    assert spline("plot", str(path), "--out", str(tmp_path / "plots")).split()


def test_installed_package_carries_its_library(monkeypatch):
    venv = os.environ.get("ZARN36_INSTALLED")
    if not venv:
        pytest.skip("run from the source tree, not from an installed copy")
    assert os.path.realpath(zarn36.__file__).startswith(os.path.realpath(venv))
    monkeypatch.delenv("SPLINE_LIB", raising=False)
    path = zarn36._lib.library_path()
    assert path == os.path.join(os.path.dirname(zarn36.__file__), "libspline.so")
    assert os.path.isfile(path)
    monkeypatch.setenv("SPLINE_LIB", "/elsewhere/libspline.so")
    assert zarn36._lib.library_path() == "/elsewhere/libspline.so"


def test_version_is_one_for_package_module_and_command_line_host():
    assert spline("--version").strip() == "spline " + zarn36.__version__
    assert zarn36.version() == zarn36.__version__  # the core's
    if os.environ.get("ZARN36_INSTALLED"):
        from importlib.metadata import version
        assert version("zarn36") == zarn36.__version__


def test_prediction_intervals_hold_their_prediction_and_cover_new_rows():
    rng = np.random.default_rng(4)
    x = rng.uniform(0, 1, (800, 2))
    noise = 0.2 + x[:, 0]
    y = np.sin(3 * x[:, 0]) + x[:, 1] + rng.normal(0, 1, 800) * noise
    m = zarn36.fit(x, y, intervals=True)
    xt = rng.uniform(0, 1, (4000, 2))
    yt = np.sin(3 * xt[:, 0]) + xt[:, 1] + rng.normal(0, 1, 4000) * (0.2 + xt[:, 0])
    fit, se, lo, hi = m.predict_interval(xt, level=0.9)
    assert np.array_equal(fit, m.predict(xt))
    assert np.all((lo < fit) & (fit < hi) & (se > 0))
    inside = (yt >= lo) & (yt <= hi)
    assert 0.85 < inside.mean() < 0.95
    # Wider where the data are noisier.
    assert np.mean((hi - lo)[xt[:, 0] > 0.8]) > 2 * np.mean((hi - lo)[xt[:, 0] < 0.2])
    with pytest.raises(ValueError):
        zarn36.fit(x, y).predict_interval(xt)


def test_hints_spell_settings_as_python_does():
    X, y = hinge_data(60)
    X[::4, 0] = np.nan
    with pytest.warns(zarn36.MissingValuesWarning, match=r"most for a: na='impute' keeps them"):
        zarn36.fit({"a": X[:, 0], "b": X[:, 1]}, y)


def test_family_exports_give_the_mean_or_the_link():
    x = np.linspace(0, 2, 80)
    counts = np.floor(np.exp(1 + x) + 0.5 * np.sin(7 * x) + 0.5)
    m = zarn36.fit({"x": x}, counts, family="poisson")
    scope = {}
    exec(m.export("python", name="mean"), scope)
    exec(m.export("python", name="link", type="link"), scope)
    at = x[::9]
    assert np.allclose([scope["mean"](v) for v in at], m.predict({"x": at}, type="response"), rtol=1e-6)
    assert np.allclose([scope["link"](v) for v in at], m.predict({"x": at}, type="link"), rtol=1e-6)


def test_the_selections_note_stays_in_messages():
    X, y = hinge_data(120)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        m = zarn36.fit({"a": X[:, 0], "b": X[:, 1]}, y)
    assert any(e["kind"] == "selection" and "chosen by 5-fold" in e["text"] for e in m.messages)

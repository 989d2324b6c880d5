"""Models of several classes: one model per class against the rest, through the module's
Model and the classifier."""
import pickle
import subprocess
import warnings

import numpy as np
import pytest

import zarn36

from test_zarn36 import SPLINE, write_csv


def three_classes(n=240, seed=3):
    """Three bands of x0 + 0.3 x1 (the middle one needs two knots); x2 is noise. The
    labels' sorted order (high, low, mid) is not the bands' order."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(0, 1, (n, 3))
    score = X[:, 0] + 0.3 * X[:, 1] + 0.05 * rng.standard_normal(n)
    y = np.select([score < 0.45, score < 0.85], ["low", "mid"], "high")
    return X, y


@pytest.fixture(scope="module")
def model():
    X, y = three_classes()
    return X, y, zarn36.fit(X, y, logistic=1, nxv=0, names=["a", "b", "c"])


@pytest.fixture(scope="module")
def clf():
    pytest.importorskip("sklearn")
    X, y = three_classes()
    return X, y, zarn36.SplineClassifier(nxv=0).fit(X, y)


def test_model_predicts_each_class_through_its_class_model(model):
    X, y, m = model
    assert m.n_classes == 3 and m.classes == ["high", "low", "mid"] == m.response_labels
    members = [m.class_model(k) for k in range(3)]
    for k, c in enumerate(m.classes):
        assert members[k].response_labels == ["not " + c, c] and members[k].n_classes == 2
        assert members[k].to_json() == m.class_model(c).to_json()
    for form in ("linear", "cubic"):
        P = m.predict_proba(X, form=form)
        assert P.shape == (len(y), 3) and np.allclose(P.sum(axis=1), 1, rtol=0, atol=1e-12)
        assert np.array_equal(m.predict(X, form=form, type="probability"), P)
        assert np.array_equal(m.predict(X, form=form, type="response"), P)
        # The columns are the classes' models in the order of classes.
        own = np.column_stack([c.predict_proba(X, form=form) for c in members])
        assert np.allclose(P, own / own.sum(axis=1, keepdims=True), rtol=1e-12, atol=0)
        link = m.predict(X, form=form)
        assert np.array_equal(link, m.predict(X, form=form, type="link"))
        assert np.array_equal(link, np.column_stack(
            [c.predict(X, form=form, type="link") for c in members]))
        label = m.predict(X, form=form, type="label")
        assert label.shape == (len(y),) and np.array_equal(label, np.argmax(P, axis=1))
    assert np.mean(np.array(m.classes)[label.astype(int)] == y) > 0.85


def test_what_belongs_to_one_model_goes_through_a_class_model(model):
    X, _, m = model
    for call, message in [(lambda: m.terms, "class_model"),
                          (lambda: m.cubic_terms, "class_model"),
                          (lambda: m.constants, "class_model"),
                          (lambda: m.transform(X), "class_model"),
                          (lambda: m.predict_interval(X), "class"),
                          (lambda: m.partial_dependence("a"), "class"),
                          (lambda: m.export("c"), "class"),
                          (lambda: m.class_model("medium"), "no class 'medium'"),
                          (lambda: m.class_model(3), "no class 3"),
                          (lambda: m.class_model(1.0), "index or its label")]:
        with pytest.raises(ValueError, match=message):
            call()
    mid = m.class_model("mid")
    B = mid.transform(X)
    assert B.shape == (len(X), len(mid.terms))
    assert "a" in {v for t in mid.terms for v in t.variables}
    assert len(mid.partial_dependence("a", points=5)["linear"]) == 5
    assert "model(" in mid.export("c")
    with pytest.raises(ValueError, match="one response has no classes"):
        zarn36.fit(X, X[:, 0], nxv=0).class_model(0)
    assert zarn36.fit(X, X[:, 0], nxv=0).classes is None


def test_model_report_and_repr_name_the_classes(model):
    X, y, m = model
    text = m.summary()
    assert all(c in text for c in m.classes)
    fig = m.figures()
    assert fig["classes"] == m.classes and len(fig["members"]) == 3
    assert sum(fig["counts"]) == len(y) and fig["accuracy"]["linear"] > 0.85
    # On other rows: the figures on those rows.
    half = m.figures(X[:100], y[:100])
    assert half["rows"] == 100
    r = repr(m)
    assert r.startswith("<zarn36.Model: logistic model of y in 3 classes (high, low, mid)")


def test_three_class_model_file_round_trips(model, clf, tmp_path):
    X, y, m = model
    path = tmp_path / "m.json"
    m.save(path)
    back = zarn36.load(path)
    assert back.to_json() == m.to_json() == path.read_text()
    assert back.classes == m.classes and back.version == m.version
    for form in ("linear", "cubic"):
        assert np.array_equal(back.predict_proba(X, form=form), m.predict_proba(X, form=form))
    assert back.summary() == m.summary()
    assert pickle.loads(pickle.dumps(m)).to_json() == m.to_json()
    stripped = m.without_data()
    assert stripped.training_rows == 0
    assert np.array_equal(stripped.predict_proba(X), m.predict_proba(X))
    assert zarn36.from_json(stripped.to_json()).to_json() == stripped.to_json()
    _, _, est = clf
    back = pickle.loads(pickle.dumps(est))
    assert np.array_equal(back.predict_proba(X), est.predict_proba(X))
    assert back.summary() == est.summary()
    assert np.array_equal(back.feature_importances_, est.feature_importances_)


def test_command_line_host_fits_the_same_three_class_model(model, tmp_path):
    X, y, m = model
    data = tmp_path / "d.csv"
    write_csv(data, ["a", "b", "c", "y"], [*(list(map(repr, X[:, j])) for j in range(3)), y])
    path = tmp_path / "cli.json"
    out = subprocess.run([SPLINE, "fit", str(data), "--response", "y", "--logistic", "1",
                          "--nxv", "0", "-o", str(path)], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert path.read_text() == m.to_json()
    assert out.stdout.startswith(m.summary())


def test_rows_missing_a_used_predictor_give_nan_rows(clf):
    X, y, est = clf
    Xm = X[:4].copy()
    Xm[1, 0] = np.nan
    for P in (est.predict_proba(Xm), est.decision_function(Xm)):
        assert P.shape == (4, 3) and np.isnan(P[1]).all() and np.isfinite(P[[0, 2, 3]]).all()
    labels = est.predict(Xm)
    assert labels.dtype == object and labels[1] != labels[1]
    assert list(labels[[0, 2, 3]]) == list(est.predict(X[[0, 2, 3]]))
    assert np.isnan(est.model_.predict(Xm, type="label")[1])


def test_unseen_labels_and_overflow_warn_in_every_prediction():
    rng = np.random.default_rng(0)
    g, x = rng.choice(["r", "s", "t"], 300), rng.uniform(0, 1, 300)
    y = np.where(g == "r", "A", np.where(x > 0.5, "B", "C"))
    m = zarn36.fit(np.array([x, g], dtype=object).T, y, logistic=1, nxv=0, categorical=[1])
    new = np.array([[0.3, "u"], [3e38, "s"]], dtype=object)
    for type in ("probability", "link", "label"):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = m.predict(new, type=type)
        kinds = [(w.category, str(w.message).split(":")[0]) for w in caught]
        assert kinds == [(zarn36.DataWarning, "the data"), (zarn36.NonFiniteWarning, "the data")]
        assert "never saw (u)" in str(caught[0].message)
        assert all(w.filename == __file__ for w in caught)
        assert np.isfinite(out[0]).all() and np.isnan(out[1]).any()


def test_classifier_of_three_classes_predicts_the_most_probable(clf):
    X, y, est = clf
    assert list(est.classes_) == ["high", "low", "mid"] == est.model_.response_labels
    for form in ("linear", "cubic"):
        est.set_params(form=form)
        P, D, labels = est.predict_proba(X), est.decision_function(X), est.predict(X)
        assert P.shape == D.shape == (len(y), 3)
        assert np.allclose(P.sum(axis=1), 1, rtol=0, atol=1e-12)
        assert np.array_equal(est.classes_[np.argmax(P, axis=1)], labels)
        assert np.array_equal(est.classes_[np.argmax(D, axis=1)], labels)
        # One against the rest: column k is class k's model's log-odds.
        assert np.array_equal(D[:, 1], est.model_.class_model(1).predict(X, form=form))
    est.set_params(form="linear")
    assert est.score(X, y) > 0.85


def test_classifier_figures_are_the_class_models(clf):
    X, y, est = clf
    fig = est.model_.with_data(X, y).figures()
    members = fig["members"]
    assert np.array_equal(est.gcv_, [f["gcv"] for f in members])
    assert np.array_equal(est.rsq_, [f["r2"]["linear"] for f in members])
    assert est.effective_parameters_.shape == (3,)
    assert [len(a) for a in est.anova_] == [len(f["anova"]) for f in members]
    imp = est.feature_importances_
    assert imp.shape == (3,) and imp.sum() == pytest.approx(1.0)
    # x0 decides every class; x2 is noise.
    assert np.argmax(imp) == 0 and imp[2] < 0.1
    # The mean of the class models' importances, weighted by the classes' counts.
    own = np.array([[max(0.0, {i["variable"]: i["rss"] for i in f["importance"]}.get(n, 0))
                     for n in est.model_.names] for f in members])
    own /= own.sum(axis=1, keepdims=True)
    mean = np.asarray(fig["counts"]) @ own
    assert imp == pytest.approx(mean / mean.sum())
    assert all(c in est.summary() for c in est.classes_)



def test_classifier_basis_is_the_class_models_side_by_side(clf):
    X, y, est = clf
    B, names = est.transform(X), est.get_feature_names_out(["p", "q", "r"])
    members = [est.model_.class_model(k) for k in range(3)]
    assert B.shape == (len(y), len(names)) == (len(y), sum(len(m.terms) for m in members))
    assert np.array_equal(B, np.hstack([m.transform(X) for m in members]))
    assert list(names) == ["%s: %s" % (c, t.formula.replace("x0", "p").replace("x1", "q")
                                       .replace("x2", "r"))
                           for c, m in zip(est.classes_, members) for t in m.terms]


def bands(labels, n=90):
    x = np.linspace(0, 1, n).reshape(-1, 1)
    k = np.minimum((x[:, 0] * len(labels)).astype(int), len(labels) - 1)
    return x, np.array(labels, dtype=object if isinstance(labels[0], str) else None)[k]


@pytest.mark.parametrize("labels, classes", [
    (["b", "c", "a"], ["a", "b", "c"]),
    ([10, 2, 1], [1, 2, 10]),
    ([3.0, -1.0, 20.0, 7.0], [-1.0, 3.0, 7.0, 20.0]),
], ids=["text", "integers", "floats"])
def test_classes_are_sorted_for_text_and_numbers(labels, classes):
    pytest.importorskip("sklearn")
    x, y = bands(labels)
    est = zarn36.SplineClassifier(nxv=0).fit(x, y)
    assert list(est.classes_) == classes and est.predict(x).dtype == y.dtype
    assert est.model_.response_labels == [zarn36._data.cell_text(c) for c in classes]
    assert set(est.predict(x)) == set(classes)


def test_model_classes_are_the_numbers_in_their_order():
    # Numbers sort as numbers (10 after 9), written in their shortest form.
    x, y = bands([0.5, 10.0, -1.25, 9.0])
    assert zarn36.fit(x, y, logistic=1, nxv=0).classes == ["-1.25", "0.5", "9", "10"]


@pytest.mark.parametrize("labels", [["1", "2", "10"], ["a", "a ", "b"]],
                         ids=["numbers as text", "spaces"])
def test_classes_the_core_reads_otherwise_are_refused(labels):
    # The core reads the cells of y as a table's: text that is a number as the number
    # (sorted otherwise than the text), text without its spaces (two labels become one).
    pytest.importorskip("sklearn")
    with pytest.raises(ValueError, match="of y are the labels"):
        zarn36.SplineClassifier(nxv=0).fit(*bands(labels))


@pytest.mark.parametrize("scoring, least", [("accuracy", 0.8), ("neg_log_loss", -0.6),
                                            ("roc_auc_ovr", 0.9)])
def test_scorers_work_in_cross_validation(scoring, least):
    pytest.importorskip("sklearn")
    from sklearn.model_selection import cross_val_score
    X, y = three_classes()
    scores = cross_val_score(zarn36.SplineClassifier(nxv=0), X, y, cv=3, scoring=scoring)
    assert scores.shape == (3,) and scores.min() > least

"""The units transform: the library sees each ordinal column and the response shifted and
scaled so that single precision keeps their resolution; every output is in the data's units."""
import json
import os
import warnings

import numpy as np
import pytest

import zarn36
from conftest import HERE

P20 = 2.0 ** 20


@pytest.mark.parametrize("values, pair", [
    ([5.0, 5.0], [0.0, 1.0]),                             # constant: left as it is
    ([33.0, 95.5], [0.0, 1.0]),                           # near 0 for its span
    ([1.7e9, 1.7e9 + 2000.0], [1700001000.0, 1.0]),       # far from 0: midpoint to 10^3
    ([1.7e9 + 1.0, 1.7e9 + 999.0], [1700000500.0, 1.0]),
    ([-1001.25, -1000.75], [-1001.0, 1.0]),               # span 0.5: e = -1
    ([0.0, 3.0 * P20], [0.0, 2.0 ** 21]),                 # large span: power of two
    ([1.0, 1.0 + 3e-7], [1.0000002, 2.0 ** -22]),         # small span: shift and scale
    ([-1e15, 1e15], [0.0, 2.0 ** 50]),
    ([0.0, P20], [0.0, 1.0]),                             # at the bounds: no scale
])
def test_unit_pairs_follow_the_range_of_the_fit(values, pair):
    # The pair depends on the minimum and maximum alone, for a predictor and the response.
    col = np.linspace(values[0], values[1], 20)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zarn36.FitWarning)
        m = zarn36.fit({"x": col}, col)
    assert m.units == {"response": pair, "predictors": [pair]}
    assert m.version == (1 if pair == [0.0, 1.0] else 2)


def test_sample_columns_need_no_transform(sample):
    # The shipped sample is held well by single precision: every pair is [0, 1], so its
    # record is the one the bare library call makes and its file stays version 1.
    X, y = sample
    m = zarn36.fit(X, y, mi=2, categorical=["month"])
    assert m.units == {"response": [0.0, 1.0], "predictors": [[0.0, 1.0]] * 5}
    assert json.loads(m.to_json())["version"] == 1 == m.version


def time_stamps(offset, n=2000, seed=4):
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(0, 2000, n))
    y = 3 + 0.01 * np.maximum(0, t - 700) - 0.004 * np.maximum(0, 1300 - t) \
        + 0.01 * rng.standard_normal(n)
    return offset + t, y


def rmse(a, b):
    return float(np.sqrt(np.mean((a - b) ** 2)))


def test_time_stamps_keep_their_resolution():
    t, y = time_stamps(1.7e9)
    m = zarn36.fit(t.reshape(-1, 1), y, names=["t"])
    assert m.units["predictors"] == [[1700001000.0, 1.0]]
    fit = rmse(m.predict(t.reshape(-1, 1)), y)
    # Single precision alone keeps 128-second steps of these stamps.
    assert len(np.unique(np.float32(t))) < 40
    assert fit < 0.02
    # Knots and formulas are in the stamps' own units.
    knots = [f["knot"] for tm in m.terms for f in tm.factors]
    assert all(1.7e9 <= k <= 1.7e9 + 2000 for k in knots)
    assert any(abs(k - 1.7e9 - 700) < 30 for k in knots)


def test_shifted_data_give_the_model_up_to_the_shift():
    t, y = time_stamps(0.0)
    base = zarn36.fit(t.reshape(-1, 1), y, names=["t"])
    for offset, yoff in ((1.7e9, 0.0), (5e6, 1e7)):
        m = zarn36.fit((t + offset).reshape(-1, 1), y + yoff, names=["t"])
        assert m.units["response"][0] == (0.0 if yoff == 0 else pytest.approx(yoff, abs=100))
        assert len(m.terms) == len(base.terms)
        for a, b in zip(m.terms, base.terms):
            assert a.coefficient == pytest.approx(b.coefficient, rel=1e-3)
            for fa, fb in zip(a.factors, b.factors):
                assert fa["knot"] - offset == pytest.approx(fb["knot"], abs=1.0)
        assert rmse(m.predict((t + offset).reshape(-1, 1)) - yoff,
                    base.predict(t.reshape(-1, 1))) < 1e-3


def test_huge_values_give_a_finite_cubic_form():
    rng = np.random.default_rng(2)
    x = rng.uniform(0, 1, 300)
    y = np.maximum(0, x - 0.3) * 2
    m = zarn36.fit((x * 1e15).reshape(-1, 1), y * 1e15, names=["x"])
    for form in ("linear", "cubic"):
        f = m.predict((x * 1e15).reshape(-1, 1), form=form)
        assert np.isfinite(f).all()
        assert rmse(f, y * 1e15) < 0.05 * 1e15
    assert m.units["predictors"][0][1] == 2.0 ** 49


def test_logistic_and_categorical_columns_keep_their_values():
    rng = np.random.default_rng(8)
    n = 200
    x = 1e9 + rng.uniform(0, 100, n)
    g = 1e9 + rng.integers(0, 3, n)
    y = (x - 1e9 > 50).astype(float)
    m = zarn36.fit(np.column_stack([x, g]), y, logistic=1, categorical=[1])
    assert m.units == {"response": [0.0, 1.0], "predictors": [[1000000050.0, 1.0], [0.0, 1.0]]}


def test_unit_pairs_go_into_the_model_file_and_back(tmp_path):
    t, y = time_stamps(1.7e9, n=300)
    m = zarn36.fit(t.reshape(-1, 1), y + 1e7, names=["t"])
    d = json.loads(m.to_json())
    assert d["version"] == 2 == m.version and d["units"] == m.units
    path = tmp_path / "m.json"
    m.save(path)
    back = zarn36.load(path)
    assert back.units == m.units
    for form in ("linear", "cubic"):
        assert np.array_equal(back.predict(t.reshape(-1, 1), form=form),
                              m.predict(t.reshape(-1, 1), form=form))
    assert [a.formula for a in back.terms] == [a.formula for a in m.terms]


@pytest.mark.parametrize("units, message", [
    ({"response": [0, 1]}, "'units.predictors' is missing"),
    ({"response": [0, 1], "predictors": [[0, 1], [0, 1]]}, "one pair per predictor"),
    ({"response": [0, 0], "predictors": [[0, 1]]}, "'units.response' needs a finite shift"),
    ({"response": [0, 1], "predictors": [["a", 1]]}, r"'units.predictors\[0\]\[0\]'"),
    ([0, 1], "'units.response' is missing"),
])
def test_damaged_unit_pairs_are_refused(units, message):
    t, y = time_stamps(1.7e9, n=100)
    d = json.loads(zarn36.fit(t.reshape(-1, 1), y, names=["t"]).to_json())
    d["units"] = units
    with pytest.raises(zarn36.ModelError, match=message):
        zarn36.from_json(json.dumps(d))


def test_version_1_file_means_every_pair_is_identity():
    d = json.loads(open(os.path.join(HERE, "fixture.json")).read())
    assert d["version"] == 1 and "units" not in d
    m = zarn36.from_json(json.dumps(d))
    assert m.units == {"response": [0.0, 1.0], "predictors": [[0.0, 1.0]] * 2}
    assert m.version == 1


def test_values_that_single_precision_still_merges_are_reported():
    X = np.array([[0.0], [1.0], [1.0 + 1e-9]] * 10)
    with pytest.warns(zarn36.DataWarning, match=r"x1: 3 distinct values become 2"):
        zarn36.fit(X, np.arange(30.0))
    # Stamps near 1.7e9 keep every value once shifted: nothing to report.
    t, _ = time_stamps(1.7e9)
    with warnings.catch_warnings():
        warnings.simplefilter("error", zarn36.DataWarning)
        zarn36.fit(t.reshape(-1, 1), np.arange(t.size, dtype=float))

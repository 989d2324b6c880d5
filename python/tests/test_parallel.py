"""Many fits at once: threads of one process, joblib processes and a Dask cluster all give
the serial results."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

pytest.importorskip("sklearn")
import joblib  # noqa: E402
from sklearn.model_selection import GridSearchCV, cross_val_score  # noqa: E402

import zarn36  # noqa: E402
from zarn36 import SplineRegressor  # noqa: E402

GRID = {"mi": [1, 2], "df": [2, 3], "nk": [11, 21]}


def job(k):
    """Fit k: its own data and settings (categorical, sample reuse, logistic among them)."""
    rng = np.random.default_rng(k)
    n = 300 + 40 * k
    x = rng.uniform(0, 10, (n, 3))
    g = rng.integers(0, 4, n)
    y = np.maximum(0, x[:, 0] - 3 + k % 3) * (1 + (g == k % 4)) + 0.1 * rng.standard_normal(n)
    X = np.column_stack([x, g])
    logistic = 1 if k % 4 == 3 else 0
    if logistic:
        y = (y > np.median(y)).astype(float)
    return dict(X=X, y=y, categorical=[3], mi=1 + k % 2, nxv=3 if k % 3 == 0 else 0,
                logistic=logistic, n_threads=1 + k % 3)


def run(k):
    a = job(k)
    m = zarn36.fit(a.pop("X"), a.pop("y"), **a)
    return m.to_json()


def test_threads_give_the_serial_fits():
    serial = [run(k) for k in range(12)]
    with ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(run, range(12)))
    assert threaded == serial


def test_threads_reading_one_model_agree(sample):
    # One model handle read by 8 threads at once: predictions, basis, report and file.
    X, y = sample
    est = SplineRegressor(mi=2, categorical=["month"], keep_data=True).fit(X, y)
    m = est.model_

    def read(_):
        return (est.predict(X), est.transform(X), m.summary(), m.to_json(),
                m.predict(X, form="cubic"))
    want = read(0)
    with ThreadPoolExecutor(8) as pool:
        got = list(pool.map(read, range(32)))
    for g in got:
        assert all(np.array_equal(a, b) for a, b in zip(g[:2], want[:2]))
        assert g[2:4] == want[2:4] and np.array_equal(g[4], want[4])


def test_n_jobs_processes_give_the_serial_search(sample):
    X, y = sample
    est = SplineRegressor(categorical=["month"])
    serial = GridSearchCV(est, GRID, cv=3).fit(X, y)
    parallel = GridSearchCV(est, GRID, cv=3, n_jobs=2).fit(X, y)
    assert parallel.best_params_ == serial.best_params_
    assert np.array_equal(parallel.cv_results_["mean_test_score"],
                          serial.cv_results_["mean_test_score"])
    assert np.array_equal(cross_val_score(est, X, y, cv=3, n_jobs=2),
                          cross_val_score(est, X, y, cv=3))


def test_dask_cluster_gives_the_serial_search(sample):
    distributed = pytest.importorskip("distributed")
    X, y = sample
    est = SplineRegressor(categorical=["month"])
    serial = GridSearchCV(est, GRID, cv=4).fit(X, y)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        with joblib.parallel_backend("dask"):
            remote = GridSearchCV(est, GRID, cv=4).fit(X, y)
        workers = client.run(lambda: __import__("os").getpid())
    assert len(workers) == 2
    assert remote.best_params_ == serial.best_params_
    for key in ("mean_test_score", "split0_test_score", "split3_test_score"):
        assert np.array_equal(remote.cv_results_[key], serial.cv_results_[key])

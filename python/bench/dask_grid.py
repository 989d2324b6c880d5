"""A grid search on the shipped sample, serial and on a local Dask cluster of two worker
processes: wall times, and whether best parameters and every score agree.

    /usr/bin/python3 python/bench/dask_grid.py
"""
import os
import sys
import time

import joblib
import numpy as np
import pandas as pd
from distributed import Client, LocalCluster
from sklearn.model_selection import GridSearchCV

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import zarn36  # noqa: E402

GRID = {"mi": [1, 2, 3], "df": [2, 3, 4], "nk": [11, 21, 31]}


def main():
    data = pd.read_csv(os.path.join(HERE, "..", "..", "data", "sample.csv"))
    X, y = data.drop(columns="load"), data["load"]
    est = zarn36.SplineRegressor(categorical=["month"])
    print("load average %.2f, grid of %d settings x 5 folds" % (os.getloadavg()[0], 27))
    t = time.perf_counter()
    serial = GridSearchCV(est, GRID, cv=5).fit(X, y)
    print("serial         %.2f s" % (time.perf_counter() - t))
    t = time.perf_counter()
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        print("cluster start  %.2f s" % (time.perf_counter() - t))
        t = time.perf_counter()
        with joblib.parallel_backend("dask"):
            remote = GridSearchCV(est, GRID, cv=5).fit(X, y)
        print("on the cluster %.2f s" % (time.perf_counter() - t))
    same = all(np.array_equal(serial.cv_results_[k], remote.cv_results_[k])
               for k in serial.cv_results_ if k.endswith("test_score"))
    print("best %s (serial) %s (cluster); every test score equal: %s; best score %.4f"
          % (serial.best_params_, remote.best_params_, same, remote.best_score_))


if __name__ == "__main__":
    main()

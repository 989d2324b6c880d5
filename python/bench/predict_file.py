"""Predicting the rows of a big fit from its model file: `spline predict` against the
Python package on the same model file and rows.

    /usr/bin/python3 python/bench/predict_file.py [--rows 200000] [--reps 5] [--spline PATH]

Fits --rows rows (5 ordinal predictors and one categorical, mi 2) once, keeps the model
file with its training copy and the rows as CSV in --dir, then alternates, in one run:
`spline predict MODEL DATA.csv -o FILE` (the whole program: reading the model file and the
CSV, predicting, writing), the package's load of the model file plus its prediction of
the rows held in a DataFrame, and the prediction alone. Prints the medians, the ratios
to the package's times and the machine's load.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, ".."))
import zarn36  # noqa: E402


def table(n, seed=5):
    import pandas as pd
    rng = np.random.default_rng(seed)
    X = pd.DataFrame({"x%d" % (j + 1): rng.uniform(0, 10, n) for j in range(5)})
    X["site"] = rng.choice(["east", "north", "south", "west"], n)
    y = (np.maximum(0, X["x1"] - 4) * (1 + (X["site"] == "north")) + np.maximum(0, 6 - X["x2"])
         + 0.5 * X["x3"] + 0.1 * rng.standard_normal(n))
    return X, pd.Series(y, name="load")


def timed(f):
    t = time.perf_counter()
    f()
    return time.perf_counter() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=200000)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--dir", default=os.path.join(ROOT, "build", "bench-predict"))
    ap.add_argument("--spline", default=os.path.join(ROOT, "build", "linux", "bin", "spline"))
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    model_path = os.path.join(a.dir, "model.json")
    data_path = os.path.join(a.dir, "data.csv")
    out_path = os.path.join(a.dir, "predictions.csv")
    X, y = table(a.rows)
    if not os.path.exists(model_path):
        t = timed(lambda: zarn36.fit(X, y, mi=2, n_threads=6).save(model_path))
        print("fit of %d rows (6 threads) and save: %.1f s" % (a.rows, t))
    X.assign(load=y).to_csv(data_path, index=False)
    print("model file %.1f MB, data %.1f MB" % (os.path.getsize(model_path) / 1e6,
                                                os.path.getsize(data_path) / 1e6))
    print("load average before: %.2f %.2f %.2f, %d cores" % (os.getloadavg() + (os.cpu_count(),)))

    def cli():
        subprocess.run([a.spline, "predict", model_path, data_path, "-o", out_path], check=True)

    model = zarn36.load(model_path)

    def load_and_predict():
        zarn36.load(model_path).predict(X)

    def predict_only():
        model.predict(X)

    # The same predictions in both hosts (the file prints 9 digits of single precision).
    cli()
    printed = np.loadtxt(out_path, skiprows=1)
    assert np.array_equal(np.float32(printed), np.float32(model.predict(X)))
    runs = {"spline predict": [], "load + predict": [], "predict": []}
    for _ in range(a.reps):
        runs["spline predict"].append(timed(cli))
        runs["load + predict"].append(timed(load_and_predict))
        runs["predict"].append(timed(predict_only))
    med = {k: statistics.median(v) for k, v in runs.items()}
    for k, v in runs.items():
        print("%-16s median %.3f s  fastest %.3f s" % (k, med[k], min(v)))
    print("spline predict / Python load + predict: %.2f (fastest %.2f)"
          % (med["spline predict"] / med["load + predict"],
             min(runs["spline predict"]) / min(runs["load + predict"])))
    print("spline predict / Python predict:        %.2f (fastest %.2f)"
          % (med["spline predict"] / med["predict"],
             min(runs["spline predict"]) / min(runs["predict"])))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()

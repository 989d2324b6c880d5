"""Coverage of 95% prediction intervals on synthetic data with known noise, constant and
growing with a predictor: overall and in each fifth of x1, with the mean width against the
true 2 * 1.96 * sigma. Usage: /usr/bin/python3 coverage.py [SPLINE]"""
import csv
import os
import subprocess
import sys
import tempfile

import numpy as np

spline = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "linux", "bin", "spline")
tmp = tempfile.mkdtemp()


def write(path, x, y):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["x1", "x2", "x3", "y"])
        for r, v in zip(x, y):
            w.writerow(["%.6f" % a for a in r] + ["%.6f" % v])


def mean(x):
    return 10 * np.sin(np.pi * x[:, 0] * x[:, 1]) + 20 * (x[:, 2] - 0.5) ** 2 + 5 * x[:, 0]


rng = np.random.default_rng(11)
print("%-22s %8s %s   %s" % ("noise", "overall", " ".join("fifth%d" % k for k in range(1, 6)),
                              "width / (2*1.96*sigma)"))
for name, sigma in (("constant 1", lambda x: np.ones(len(x))), ("0.5 + x1", lambda x: 0.5 + x[:, 0])):
    x = rng.uniform(0, 1, (2000, 3))
    y = mean(x) + rng.normal(0, 1, len(x)) * sigma(x)
    xt = rng.uniform(0, 1, (20000, 3))
    yt = mean(xt) + rng.normal(0, 1, len(xt)) * sigma(xt)
    train, test = os.path.join(tmp, "train.csv"), os.path.join(tmp, "test.csv")
    write(train, x, y)
    write(test, xt, yt)
    model = os.path.join(tmp, "m.json")
    subprocess.run([spline, "fit", train, "--response", "y", "--mi", "2", "--intervals", "-o", model],
                   check=True, capture_output=True)
    out = subprocess.run([spline, "predict", model, test, "--interval", "0.95"], check=True,
                         capture_output=True, text=True).stdout.splitlines()[1:]
    lo = np.array([float(r.split(",")[2]) for r in out])
    hi = np.array([float(r.split(",")[3]) for r in out])
    inside = (yt >= lo) & (yt <= hi)
    fifth = np.minimum((xt[:, 0] * 5).astype(int), 4)
    width = np.mean((hi - lo) / (2 * 1.96 * sigma(xt)))
    print("%-22s %8.3f %s   %.3f" % (name, inside.mean(),
                                     " ".join("%6.3f" % inside[fifth == k].mean() for k in range(5)), width))

"""Several classes: 5-fold cross-validated accuracy and log loss of SplineClassifier (one
model per class against the rest, the default selection) beside scikit-learn's multinomial
logistic regression, gradient boosting and random forest, on the same folds, with CPU time.

    /usr/bin/python3 bench/classes/compare.py [--quick]

Needs the package importable (PYTHONPATH=python, SPLINE_LIB pointing at a built libspline).
"""
import argparse
import time
import warnings

import numpy as np
from sklearn.datasets import load_digits, load_iris, load_wine, make_classification
from sklearn.ensemble import HistGradientBoostingClassifier, RandomForestClassifier
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import accuracy_score, log_loss
from sklearn.model_selection import StratifiedKFold
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from zarn36 import SplineClassifier


def datasets(quick):
    x, y = load_iris(return_X_y=True)
    yield "iris", x, y
    x, y = load_wine(return_X_y=True)
    yield "wine", x, y
    if not quick:
        x, y = load_digits(return_X_y=True)
        yield "digits", x, y
    x, y = make_classification(n_samples=1500, n_features=8, n_informative=5, n_redundant=1,
                               n_classes=4, n_clusters_per_class=2, random_state=3)
    yield "synthetic 4 classes", x, y
    # Classes set by a nonlinear function of two predictors, plus noise predictors.
    rng = np.random.default_rng(7)
    x = rng.uniform(-1, 1, size=(1200, 5))
    r = np.hypot(x[:, 0], x[:, 1]) + 0.1 * rng.normal(size=1200)
    y = np.digitize(r, [0.45, 0.8])
    yield "rings 3 classes", x, y


MODELS = {
    "spline": lambda: SplineClassifier(),
    "logistic": lambda: make_pipeline(StandardScaler(), LogisticRegression(max_iter=5000)),
    "boosting": lambda: HistGradientBoostingClassifier(random_state=0),
    "forest": lambda: RandomForestClassifier(n_estimators=300, random_state=0),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="leave out digits")
    args = ap.parse_args()
    warnings.simplefilter("ignore")  # the fits' notes and warnings, once per class and fold
    print("| data | rows | classes | " + " | ".join("%s acc / log loss / CPU s" % m for m in MODELS) + " |")
    print("|---|---|---|" + "---|" * len(MODELS))
    for name, x, y in datasets(args.quick):
        folds = list(StratifiedKFold(5, shuffle=True, random_state=0).split(x, y))
        cells = []
        for make in MODELS.values():
            acc, loss, cpu = [], [], 0.0
            for train, test in folds:
                m = make()
                t0 = time.process_time()
                m.fit(x[train], y[train])
                p = m.predict_proba(x[test])
                cpu += time.process_time() - t0
                acc.append(accuracy_score(y[test], m.classes_[p.argmax(axis=1)]))
                loss.append(log_loss(y[test], np.clip(p, 1e-15, 1), labels=m.classes_))
            cells.append("%.3f / %.3f / %.1f" % (np.mean(acc), np.mean(loss), cpu))
        print("| %s | %d | %d | %s |" % (name, len(y), len(np.unique(y)), " | ".join(cells)), flush=True)


if __name__ == "__main__":
    main()

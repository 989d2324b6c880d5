"""Data sets of the defaults benchmark: real tables that Debian's packages ship (R's
datasets, scikit-learn's bundled files) and synthetic functions with fixed seeds.

Each set is a DataFrame with its settings: the response, the categorical columns, whether
the fit is logistic, the interaction order a user would choose, and the kind (real or
synthetic). Rows with a missing value are dropped here, so every method sees the same
rows."""

import io
import os
import re
import shutil
import subprocess
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

SKLEARN_DATA = "/usr/lib/python3/dist-packages/sklearn/datasets/data"


@dataclass
class DataSet:
    name: str
    frame: pd.DataFrame
    response: str
    categorical: list = field(default_factory=list)
    logistic: bool = False
    mi: int = 1
    kind: str = "real"
    note: str = ""

    @property
    def predictors(self):
        return [c for c in self.frame.columns if c != self.response]


def _clean(frame):
    frame = frame.rename(columns=lambda c: re.sub(r"[^A-Za-z0-9_]", "_", str(c)))
    return frame.dropna().reset_index(drop=True)


# R's datasets, each written as CSV by one Rscript call.
_R_SCRIPT = r"""
d <- list(
  airquality = airquality,
  mtcars = mtcars,
  swiss = swiss,
  ChickWeight = as.data.frame(ChickWeight),
  CO2 = as.data.frame(CO2),
  quakes = quakes,
  faithful = faithful,
  iris = iris,
  infert = infert,
  Titanic = as.data.frame(Titanic),
  trees = trees,
  stackloss = stackloss,
  longley = longley,
  rock = rock,
  cars = cars,
  LifeCycleSavings = LifeCycleSavings,
  Loblolly = as.data.frame(Loblolly),
  Theoph = as.data.frame(Theoph),
  warpbreaks = warpbreaks,
  pressure = pressure
)
for (n in names(d)) {
  cat("@@", n, "\n", sep = "")
  write.csv(d[[n]], stdout(), row.names = FALSE)
}
"""


def _r_tables():
    if shutil.which("Rscript") is None:
        return {}
    out = subprocess.run(["Rscript", "-e", _R_SCRIPT], check=True, capture_output=True,
                         text=True).stdout
    tables = {}
    for chunk in out.split("@@")[1:]:
        name, _, body = chunk.partition("\n")
        tables[name.strip()] = pd.read_csv(io.StringIO(body))
    return tables


def _real_sets():
    sets = []
    boston = pd.read_csv(os.path.join(SKLEARN_DATA, "boston_house_prices.csv"), skiprows=1)
    sets.append(DataSet("boston", _clean(boston), "MEDV", mi=2,
                        note="506 x 13, mi 2 as in the issue"))

    import gzip
    with gzip.open(os.path.join(SKLEARN_DATA, "diabetes_data_raw.csv.gz")) as f:
        x = np.loadtxt(f)
    with gzip.open(os.path.join(SKLEARN_DATA, "diabetes_target.csv.gz")) as f:
        y = np.loadtxt(f)
    diabetes = pd.DataFrame(x, columns=["age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4",
                                        "s5", "s6"])
    diabetes["progression"] = y
    sets.append(DataSet("diabetes", diabetes, "progression", mi=2))

    from sklearn.datasets import load_breast_cancer, load_wine
    bc = load_breast_cancer(as_frame=True).frame
    bc["malignant"] = 1 - bc.pop("target")
    sets.append(DataSet("breast_cancer", _clean(bc), "malignant", logistic=True, mi=1,
                        note="569 x 30, logistic, mi 1 as in the issue"))
    wine = load_wine(as_frame=True).frame
    wine["class1"] = (wine.pop("target") == 1).astype(int)
    sets.append(DataSet("wine_class1", _clean(wine), "class1", logistic=True, mi=1,
                        note="class 1 against the other two"))

    r = _r_tables()
    if r:
        sets.append(DataSet("ozone", _clean(r["airquality"]), "Ozone", mi=2,
                            note="R airquality, complete rows"))
        sets.append(DataSet("mtcars", _clean(r["mtcars"]), "mpg", mi=1, note="32 rows"))
        sets.append(DataSet("swiss", _clean(r["swiss"]), "Fertility", mi=1, note="47 rows"))
        sets.append(DataSet("trees", _clean(r["trees"]), "Volume", mi=2, note="31 rows"))
        sets.append(DataSet("stackloss", _clean(r["stackloss"]), "stack_loss", mi=1,
                            note="21 rows"))
        sets.append(DataSet("longley", _clean(r["longley"]), "Employed", mi=1,
                            note="16 rows"))
        sets.append(DataSet("pressure", _clean(r["pressure"]), "pressure", mi=1,
                            note="19 rows, exponential curve"))
        sets.append(DataSet("rock", _clean(r["rock"]), "perm", mi=2, note="48 rows"))
        sets.append(DataSet("cars", _clean(r["cars"]), "dist", mi=1, note="50 rows"))
        sets.append(DataSet("lifecycle", _clean(r["LifeCycleSavings"]), "sr", mi=1,
                            note="50 rows"))
        sets.append(DataSet("warpbreaks", _clean(r["warpbreaks"]), "breaks",
                            categorical=["wool", "tension"], mi=2, note="54 rows"))
        sets.append(DataSet("loblolly", _clean(r["Loblolly"]), "height", categorical=["Seed"],
                            mi=2, note="84 rows, age x 14 seed sources"))
        theoph = _clean(r["Theoph"]).drop(columns=["Subject"])
        sets.append(DataSet("theoph", theoph, "conc", mi=2, note="132 rows"))
        chick = _clean(r["ChickWeight"]).drop(columns=["Chick"])
        sets.append(DataSet("chickweight", chick, "weight", categorical=["Diet"], mi=2,
                            note="Time x Diet"))
        sets.append(DataSet("co2", _clean(r["CO2"]).drop(columns=["Plant"]), "uptake",
                            categorical=["Type", "Treatment"], mi=2))
        sets.append(DataSet("quakes", _clean(r["quakes"]), "mag", mi=2))
        sets.append(DataSet("faithful", _clean(r["faithful"]), "eruptions", mi=1))
        iris = _clean(r["iris"])
        sets.append(DataSet("iris", iris, "Sepal_Length", categorical=["Species"], mi=2))
        infert = _clean(r["infert"]).drop(columns=["stratum", "pooled_stratum"])
        sets.append(DataSet("infert", infert, "case", categorical=["education"],
                            logistic=True, mi=1))
        t = r["Titanic"]
        t = t.loc[t.index.repeat(t["Freq"])].drop(columns=["Freq"]).reset_index(drop=True)
        t["Survived"] = (t["Survived"] == "Yes").astype(int)
        sets.append(DataSet("titanic", _clean(t), "Survived",
                            categorical=["Class", "Sex", "Age"], logistic=True, mi=2,
                            note="2201 passengers, all predictors categorical"))
    return sets


def _synthetic_sets():
    from sklearn.datasets import make_friedman1, make_friedman2, make_friedman3
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    sets = [DataSet("sample", pd.read_csv(os.path.join(root, "data", "sample.csv")), "load",
                    categorical=["month", "site"], mi=2, kind="synthetic",
                    note="the README's sample, data/sample.csv")]
    for k, (maker, noise) in enumerate([(make_friedman1, 1.0), (make_friedman2, 125.0),
                                        (make_friedman3, 0.1)], start=1):
        x, y = maker(n_samples=500, noise=noise, random_state=k)
        frame = pd.DataFrame(x, columns=[f"x{j + 1}" for j in range(x.shape[1])])
        frame["y"] = y
        sets.append(DataSet(f"friedman{k}", frame, "y", mi=2, kind="synthetic",
                            note=f"500 rows, noise sd {noise:g}"))

    rng = np.random.RandomState(200)
    x = rng.uniform(0, 1, size=(300, 200))
    frame = pd.DataFrame(x, columns=[f"x{j + 1}" for j in range(200)])
    frame["y"] = 2 * x[:, 0] + 4 * np.maximum(0, x[:, 1] - 0.5) + rng.normal(0, 0.5, 300)
    sets.append(DataSet("wide200", frame, "y", mi=1, kind="synthetic",
                        note="300 x 200, two predictors matter, noise variance 0.25"))

    rng = np.random.RandomState(17)
    levels = [f"r{k:02d}" for k in range(1, 18)]
    base = rng.uniform(0, 10, 17)
    slope = rng.normal(0, 5.0, 17)
    bend_year = rng.uniform(1995, 2015, 17)
    bend = rng.normal(0, 8.0, 17)
    rows = []
    for rep in range(2):
        for li in range(17):
            for year in range(1990, 2020):
                t = (year - 1990) / 10
                mean = base[li] + slope[li] * t + bend[li] * max(0.0, (year - bend_year[li]) / 10)
                rows.append((levels[li], year, rng.uniform(), rng.uniform(),
                             mean + rng.normal(0, 0.8)))
    frame = pd.DataFrame(rows, columns=["region", "year", "u1", "u2", "y"])
    sets.append(DataSet("region_year", frame, "y", categorical=["region"], mi=2,
                        kind="synthetic",
                        note="17 levels x 30 years x 2, each level its own bent trend"))

    rng = np.random.RandomState(5)
    x = rng.uniform(0, 1, size=(1000, 5))
    frame = pd.DataFrame(x, columns=[f"x{j + 1}" for j in range(5)])
    f = sum(np.sin(2 * np.pi * k * x[:, j]) for j, k in enumerate([1, 1, 2, 2, 3]))
    frame["y"] = f + rng.normal(0, 0.3, 1000)
    sets.append(DataSet("additive_sines", frame, "y", mi=1, kind="synthetic",
                        note="1000 x 5, sin(2 pi k x), k 1,1,2,2,3"))

    rng = np.random.RandomState(0)
    x = rng.uniform(0, 1, size=(300, 10))
    frame = pd.DataFrame(x, columns=[f"x{j + 1}" for j in range(10)])
    frame["y"] = rng.normal(0, 1, 300)
    sets.append(DataSet("pure_noise", frame, "y", mi=2, kind="synthetic",
                        note="300 x 10, response independent of the predictors"))

    rng = np.random.RandomState(9)
    x = rng.uniform(-1, 1, size=(1000, 6))
    frame = pd.DataFrame(x, columns=[f"x{j + 1}" for j in range(6)])
    eta = 2 * x[:, 0] + 4 * x[:, 0] * x[:, 1] - 3 * np.maximum(0, x[:, 2]) + np.sin(3 * x[:, 3])
    frame["y"] = (rng.uniform(size=1000) < 1 / (1 + np.exp(-eta))).astype(int)
    sets.append(DataSet("logistic_inter", frame, "y", logistic=True, mi=2,
                        kind="synthetic", note="1000 x 6, log-odds with an interaction"))
    return sets


def all_sets():
    return _real_sets() + _synthetic_sets()

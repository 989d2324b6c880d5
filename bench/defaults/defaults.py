#!/usr/bin/python3
"""Cross-validated error of the spline host's model selection settings beside scikit-learn's
gradient boosting and random forest.

Every data set of datasets.py is split into the same 5 folds for every method. The spline
model is fitted and predicted through the command-line host (`spline fit TRAIN.csv ... -o
m.json --no-data`, `spline predict m.json TEST.csv`) with one thread, so the figures are
what a user gets. Fixed settings, each at nk 21, 61, 201 and the host's default nk
max(21, 2p + 1): the plain GCV fit (nxv 0, df 3), the same at df 2, and sample reuse
(nxv 5, nxv 10: the library's cross-validation chooses df). Rules (RULES below) refit at
several nk on the training part of each outer fold and keep an nk by the error of an inner
5-fold cross-validation; their final fit at the chosen nk is the fixed-nk fit of that fold,
and their fit time is the CPU time of their inner fits plus that final fit.

Prints RMSE (for logistic fits of the probability, and AUC and log loss), the terms of the
linear form, CPU time per fit and a summary against the plain GCV fit at nk 21; writes
every fit's predictions to OUT/results.json, from which --from-json recomputes the tables.
Run by hand: /usr/bin/python3 bench/defaults/defaults.py [--jobs 6] [--sets a,b]."""

import argparse
import json
import math
import os
import re
import resource
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import datasets  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
NKS = (21, 61, 201)
# setting: (nxv, df)
SETTINGS = {"gcv": (0, 3), "df2": (0, 2), "nxv5": (5, 3), "nxv10": (10, 3)}
INNER_SETTINGS = ("gcv", "nxv5")
# The host's default selection, at a given nk 21, 61, 201 and without one (0).
AUTO_NKS = (21, 61, 201, 0)
FOLDS = 5
EPS = 1e-15


def default_nk(p):
    return min(1000, max(21, 2 * p + 1))


# ---------------------------------------------------------------- workers (run in a pool)

def _child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def spline_task(job):
    """Fits TRAIN with the host, predicts TEST; returns predictions, CPU s of the fit and
    the number of terms of the linear form."""
    model = job["test"] + f".nk{job['nk']}.nxv{job['nxv']}.df{job['df']}.json"
    cmd = [job["spline"], "--threads", "1", "fit", job["train"], "--response", job["response"],
           "--mi", str(job["mi"]), "--logistic", "1" if job["logistic"] else "0", "-o", model,
           "--no-data"]
    if job["nxv"] == "auto":
        # The host's own selection: the charge and nk as it chooses them, a given nk (not
        # 0) capping the choice.
        model = job["test"] + f".auto{job['nk']}.json"
        cmd[-2] = model
        if job["nk"]:
            cmd += ["--nk", str(job["nk"])]
    else:
        # The given settings as they stand: the rules below are built from such fits.
        cmd += ["--selection", "gcv", "--nk", str(job["nk"]), "--nxv", str(job["nxv"]),
                "--df", str(job["df"])]
    if job["categorical"]:
        cmd += ["--categorical", ",".join(job["categorical"])]
    c0, w0 = _child_cpu(), time.perf_counter()
    fit = subprocess.run(cmd, capture_output=True, text=True)
    cpu, wall = _child_cpu() - c0, time.perf_counter() - w0
    if fit.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}\n{fit.stderr}")
    m = re.search(r"nk (\d+) chosen by", fit.stderr)
    nk_chosen = int(m.group(1)) if m else None
    terms, in_linear = 0, False
    for line in fit.stdout.splitlines():
        if line.startswith("Piecewise-linear form"):
            in_linear = True
        elif in_linear and not line.strip():
            break
        elif in_linear and " * " in line:
            terms += 1
    chosen_df = None
    if job.get("want_df"):
        # The charge the sample reuse chose is in the report only when the model keeps its
        # training data: the same fit once more, untimed, with the data kept.
        again = subprocess.run([model + ".d" if c == model else c for c in cmd
                                if c != "--no-data"], capture_output=True, text=True)
        os.unlink(model + ".d")
        m = re.search(r"charge per knot chosen by sample reuse (\S+)", again.stdout)
        chosen_df = float(m.group(1)) if m else None
    pred = subprocess.run([job["spline"], "predict", model, job["test"]], capture_output=True,
                          text=True)
    if pred.returncode != 0:
        raise RuntimeError(f"predict {model}\n{pred.stderr}")
    os.unlink(model)
    from io import StringIO
    table = pd.read_csv(StringIO(pred.stdout), na_values=["nonfinite"], keep_default_na=False)
    col = "probability" if job["logistic"] else "prediction"
    return {"key": job["key"], "pred": table[col].to_numpy(float).tolist(), "cpu": cpu,
            "wall": wall, "terms": terms, "df": chosen_df, "nk_chosen": nk_chosen}


def sklearn_task(job):
    from sklearn.ensemble import (GradientBoostingClassifier, GradientBoostingRegressor,
                                  RandomForestClassifier, RandomForestRegressor)
    models = {("gb", False): GradientBoostingRegressor, ("gb", True): GradientBoostingClassifier,
              ("rf", False): RandomForestRegressor, ("rf", True): RandomForestClassifier}
    model = models[(job["model"], job["logistic"])](random_state=0)
    t0 = time.process_time()
    model.fit(job["xtrain"], job["ytrain"])
    cpu = time.process_time() - t0
    if job["logistic"]:
        pred = model.predict_proba(job["xtest"])[:, 1]
    else:
        pred = model.predict(job["xtest"])
    return {"key": job["key"], "pred": np.asarray(pred, float).tolist(), "cpu": cpu,
            "wall": cpu, "terms": None}


def run_task(job):
    return spline_task(job) if job["kind"] == "spline" else sklearn_task(job)


# ---------------------------------------------------------------- folds and jobs

def fold_indices(y, logistic, seed):
    from sklearn.model_selection import KFold, StratifiedKFold
    splitter = (StratifiedKFold if logistic else KFold)(FOLDS, shuffle=True, random_state=seed)
    return list(splitter.split(np.zeros(len(y)), y))


def make_jobs(ds, work, spline):
    """Writes the fold tables of one data set and returns its jobs and fold layout."""
    frame, y = ds.frame, ds.frame[ds.response].to_numpy()
    os.makedirs(work, exist_ok=True)
    outer = fold_indices(y, ds.logistic, 0)
    p = len(ds.predictors)
    nks = sorted(set(NKS) | {default_nk(p)})
    base = {"kind": "spline", "spline": spline, "response": ds.response,
            "categorical": ds.categorical, "logistic": ds.logistic, "mi": ds.mi}
    xs = pd.get_dummies(frame[ds.predictors], columns=ds.categorical).to_numpy(float)
    jobs, layout = [], {"outer": [], "inner": []}
    for f, (tr, te) in enumerate(outer):
        train, test = os.path.join(work, f"f{f}_train.csv"), os.path.join(work, f"f{f}_test.csv")
        frame.iloc[tr].to_csv(train, index=False)
        frame.iloc[te].to_csv(test, index=False)
        layout["outer"].append(te.tolist())
        for setting, (nxv, df) in SETTINGS.items():
            for nk in nks:
                jobs.append(dict(base, key=(ds.name, "outer", f, setting, nk), train=train,
                                 test=test, nk=nk, nxv=nxv, df=df, want_df=setting == "nxv5"))
        for nk in AUTO_NKS:
            jobs.append(dict(base, key=(ds.name, "outer", f, "auto", nk), train=train,
                             test=test, nk=nk, nxv="auto", df=None))
        for model in ("gb", "rf"):
            jobs.append({"kind": "sklearn", "model": model, "logistic": ds.logistic,
                         "key": (ds.name, "outer", f, model, 0), "xtrain": xs[tr],
                         "ytrain": y[tr], "xtest": xs[te]})
        inner = fold_indices(y[tr], ds.logistic, 1)
        layout["inner"].append([tr[ite].tolist() for _, ite in inner])
        for g, (itr, ite) in enumerate(inner):
            itrain = os.path.join(work, f"f{f}_i{g}_train.csv")
            itest = os.path.join(work, f"f{f}_i{g}_test.csv")
            frame.iloc[tr[itr]].to_csv(itrain, index=False)
            frame.iloc[tr[ite]].to_csv(itest, index=False)
            for setting in INNER_SETTINGS:
                for nk in NKS:
                    jobs.append(dict(base, key=(ds.name, "inner", f"{f}.{g}", setting, nk),
                                     train=itrain, test=itest, nk=nk,
                                     nxv=SETTINGS[setting][0], df=SETTINGS[setting][1]))
    return jobs, layout


# ---------------------------------------------------------------- rules

# A rule refits at several nk on the training part and keeps one by the out-of-sample
# error of inner fits on it. inner and final: the settings of the inner fits and of the
# final fit at the chosen nk. mode "min" keeps the smallest inner error; "step" walks the
# candidates upwards while the error falls by more than the step gain, so a larger
# candidate is fitted only when the one before it paid. folds "all" uses the 5 inner
# folds, "one" only the first (a single 80/20 holdout). err: the squared error ("se"; of
# the probability for a logistic fit) or, for a logistic fit, the log loss ("ll"). A
# training part of fewer than small_n rows gets the plain GCV fit at the first candidate.
# floor: when the final fit's sample reuse chose a charge per knot below floor (2 or 3),
# the fit at that charge without sample reuse replaces it (the forward pass does not
# depend on the charge, so this is the fit with the chosen charge raised to the floor).
@dataclass
class Rule:
    inner: str
    final: str
    cands: tuple
    mode: str = "step"
    folds: str = "all"
    err: str = "se"
    small_n: int = 0
    floor: int = 0


RULES = {
    **{f"nxv5f{d}-{k}": Rule("nxv5", "nxv5", (k,), floor=d) for d in (2, 3) for k in NKS},
    "g5-step-ll-f2": Rule("gcv", "nxv5", (21, 61, 201), err="ll", floor=2),
    "g5-step-ll-f3": Rule("gcv", "nxv5", (21, 61, 201), err="ll", floor=3),
    "g5-step-ll-f2-61": Rule("gcv", "nxv5", (21, 61), err="ll", floor=2),
    "g5-step-ll-f3-61": Rule("gcv", "nxv5", (21, 61), err="ll", floor=3),
    "g5-step-ll-f2-n50": Rule("gcv", "nxv5", (21, 61, 201), err="ll", floor=2, small_n=50),
    "s5-step-ll-f2": Rule("nxv5", "nxv5", (21, 61, 201), err="ll", floor=2),
    "nxv5-21-n50": Rule("nxv5", "nxv5", (21,), small_n=50),
    "nxv5-61-n50": Rule("nxv5", "nxv5", (61,), small_n=50),
    "nxv5-201-n50": Rule("nxv5", "nxv5", (201,), small_n=50),
    "s5-min-61": Rule("nxv5", "nxv5", (21, 61), "min"),
    "s5-min": Rule("nxv5", "nxv5", (21, 61, 201), "min"),
    "s5-step-61": Rule("nxv5", "nxv5", (21, 61)),
    "s5-step": Rule("nxv5", "nxv5", (21, 61, 201)),
    "s5-step-ll": Rule("nxv5", "nxv5", (21, 61, 201), err="ll"),
    "h5-step": Rule("nxv5", "nxv5", (21, 61, 201), folds="one"),
    "h5-min": Rule("nxv5", "nxv5", (21, 61, 201), "min", folds="one"),
    "g5-step-61": Rule("gcv", "nxv5", (21, 61)),
    "g5-step": Rule("gcv", "nxv5", (21, 61, 201)),
    "g5-step-ll-61": Rule("gcv", "nxv5", (21, 61), err="ll"),
    "g5-step-ll": Rule("gcv", "nxv5", (21, 61, 201), err="ll"),
    "g5-step-ll-n50-61": Rule("gcv", "nxv5", (21, 61), err="ll", small_n=50),
    "g5-step-ll-n50": Rule("gcv", "nxv5", (21, 61, 201), err="ll", small_n=50),
    "g5-min": Rule("gcv", "nxv5", (21, 61, 201), "min"),
    "hg5-step": Rule("gcv", "nxv5", (21, 61, 201), folds="one"),
    "sg-min": Rule("gcv", "gcv", (21, 61, 201), "min"),
    "sg-step": Rule("gcv", "gcv", (21, 61, 201)),
}


def rkey(*parts):
    return "|".join(str(p) for p in parts)


def metrics(y, p, logistic):
    p = np.asarray(p, float)
    bad = int(np.sum(~np.isfinite(p)))
    if bad:
        p = np.where(np.isfinite(p), p, 0.5 if logistic else float(np.mean(y)))
    out = {"rmse": float(np.sqrt(np.mean((y - p) ** 2))), "nonfinite": bad}
    if logistic:
        from sklearn.metrics import roc_auc_score
        q = np.clip(p, EPS, 1 - EPS)
        out["auc"] = float(roc_auc_score(y, p))
        out["logloss"] = float(-np.mean(y * np.log(q) + (1 - y) * np.log(1 - q)))
    return out


def evaluate(ds, layout, results, step_gain):
    """Figures of every method on one data set: cross-validated metrics, mean terms, mean
    CPU seconds per outer fold and, for a rule, the nk it chose in each fold."""
    name = ds.name
    y = ds.frame[ds.response].to_numpy(float)
    nks = sorted(set(NKS) | {default_nk(len(ds.predictors))})
    out = {}

    def collect(method, choose, floor=0):
        pred, cpu, terms, chosen = np.empty(len(y)), 0.0, [], []
        for f, te in enumerate(layout["outer"]):
            (setting, nk), extra = choose(f)
            r = results[rkey(name, "outer", f, setting, nk)]
            if floor and setting == "nxv5" and r["df"] is not None and r["df"] < floor:
                extra += r["cpu"]
                r = results[rkey(name, "outer", f, "df2" if floor == 2 else "gcv", nk)]
            pred[te] = r["pred"]
            cpu += r["cpu"] + extra
            if r["terms"] is not None:
                terms.append(r["terms"])
            chosen.append(r.get("nk_chosen") or nk or 21)
        m = metrics(y, pred, ds.logistic)
        m["pred"] = pred.tolist()
        m["cpu_ms"] = 1000 * cpu / len(layout["outer"])
        m["terms"] = float(np.mean(terms)) if terms else None
        m["chosen"] = chosen
        out[method] = m

    for setting in SETTINGS:
        if setting == "df2" and not any(rkey(name, "outer", 0, "df2", nk) in results
                                        for nk in nks):
            continue
        for nk in nks:
            collect(f"{setting}-{nk}", lambda f, s=setting, k=nk: ((s, k), 0.0))
    for nk in AUTO_NKS:
        if rkey(name, "outer", 0, "auto", nk) in results:
            collect(f"auto-{nk}" if nk else "auto", lambda f, k=nk: (("auto", k), 0.0))
    for model in ("gb", "rf"):
        collect(model, lambda f, m=model: ((m, 0), 0.0))

    def inner_error(f, setting, nk, folds, err):
        parts = layout["inner"][f]
        use = range(len(parts)) if folds == "all" else range(1)
        total, cpu = 0.0, 0.0
        for g in use:
            r = results[rkey(name, "inner", f"{f}.{g}", setting, nk)]
            yi, pi = y[parts[g]], np.asarray(r["pred"], float)
            pi = np.where(np.isfinite(pi), pi, 0.5 if ds.logistic else np.mean(yi))
            if err == "ll" and ds.logistic:
                q = np.clip(pi, EPS, 1 - EPS)
                total -= float(np.sum(yi * np.log(q) + (1 - yi) * np.log(1 - q)))
            else:
                total += float(np.sum((yi - pi) ** 2))
            cpu += r["cpu"]
        return total, cpu

    for label, rule in RULES.items():
        def choose(f, r=rule):
            n_train = len(y) - len(layout["outer"][f])
            if n_train < r.small_n:
                return ("gcv", r.cands[0]), 0.0
            if len(r.cands) == 1:
                return (r.final, r.cands[0]), 0.0
            if r.mode == "min":
                errs = {nk: inner_error(f, r.inner, nk, r.folds, r.err) for nk in r.cands}
                best = min(r.cands, key=lambda k: (errs[k][0], k))
                return (r.final, best), sum(e[1] for e in errs.values())
            chosen = r.cands[0]
            best, cpu = inner_error(f, r.inner, chosen, r.folds, r.err)
            for nk in r.cands[1:]:
                e, c = inner_error(f, r.inner, nk, r.folds, r.err)
                cpu += c
                if e >= (1 - step_gain) * best:
                    break
                chosen, best = nk, e
            return (r.final, chosen), cpu
        collect(label, choose, rule.floor)
    return out


# ---------------------------------------------------------------- tables

FIXED = ([f"{s}-{k}" for s in ("gcv", "nxv5", "nxv10") for k in NKS]
         + [f"{s}-dnk" for s in ("gcv", "nxv5")])
FIXED_HEAD = ["gcv21", "gcv61", "gcv201", "x5-21", "x5-61", "x5-201", "x10-21", "x10-61",
              "x10-201", "gcv-dnk", "x5-dnk"]
RULE_COLS = ["gcv-21", "gcv-dnk", "nxv5-21-n50", "g5-step-ll-n50-61", "g5-step-ll-n50",
             "auto-21", "auto-61", "auto-201", "auto", "s5-step-ll", "sg-step", "gb", "rf"]
RULE_HEAD = ["gcv21", "gcv-dnk", "x5-n50", "g5sn-61", "g5sn", "auto21", "auto61", "auto201",
             "auto", "s5s-ll", "sgs", "gb", "rf"]

LEGEND = """\
Columns, fixed nk (nk 21, 61, 201; dnk = the host's default nk max(21, 2p + 1)):
  gcvK    plain GCV fit: nxv 0, df 3
  x5-K    nxv 5 (the library's 5-fold cross-validation chooses df)
  x10-K   nxv 10
Columns, rules (RULES in the script), simulated from fixed-nk fits:
  x5-n50  nxv 5 at nk 21, but the plain GCV fit when the training part has < 50 rows
  g5sn    nk 21 -> 61 -> 201 while the error of an inner 5-fold cross-validation of
          plain GCV fits falls by more than STEP (squared error; log loss for logistic
          fits), the final fit at the chosen nk with nxv 5; the plain GCV fit at nk 21
          when the training part has < 50 rows; g5sn-61: nk 21 -> 61 only
  s5s-ll  as g5sn with nxv 5 inner fits and no small-set rule
  sgs     the step rule with plain GCV fits throughout
Columns, the host's own default selection (spline fit without --selection, --nxv, --df):
  autoK   with --nk K (K caps the candidates); auto: without --nk
  gb, rf  scikit-learn gradient boosting and random forest, defaults
The summary lists every rule of the script. The same 5 outer folds for every method;
mi as in the column mi."""


def fmt(v, width=7):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return " " * (width - 1) + "-"
    if abs(v) >= 1000:
        return f"{v:.0f}".rjust(width)
    return f"{v:.4g}".rjust(width)


def resolve(ds, method):
    if method.endswith("-dnk"):
        return method[:-3] + str(default_nk(len(ds.predictors)))
    return method


def table(title, methods, head, field, sets, figures, file):
    print(f"\n{title}", file=file)
    print(f"{'data set':15} {'n':>5} {'p':>3} {'mi':>2} " + " ".join(h.rjust(7) for h in head),
          file=file)
    for ds in sets:
        fig = figures[ds.name]
        cells = [fmt(fig[resolve(ds, m)][field]) for m in methods]
        print(f"{ds.name:15} {len(ds.frame):5} {len(ds.predictors):3} {ds.mi:2} "
              + " ".join(cells), file=file)


def present(sets, figures, methods, head=None):
    """The methods (and their headings) that every set has figures for: a results file
    from an older host lacks the host's own selection."""
    keep = [i for i, m in enumerate(methods)
            if all(resolve(ds, m) in figures[ds.name] for ds in sets)]
    return [methods[i] for i in keep], [head[i] for i in keep] if head else None


def print_tables(sets, figures, step_gain, file=sys.stdout):
    print(LEGEND.replace("STEP", f"{step_gain:.0%}"), file=file)
    cls = [ds for ds in sets if ds.logistic]
    for methods, head, what in ((FIXED, FIXED_HEAD, "fixed nk"), (RULE_COLS, RULE_HEAD, "rules")):
        methods, head = present(sets, figures, methods, head)
        table(f"RMSE, 5-fold cross-validated, {what} (logistic fits: of the probability)",
              methods, head, "rmse", sets, figures, file)
        if cls:
            table(f"AUC, {what} (logistic fits)", methods, head, "auc", cls, figures, file)
            table(f"log loss, {what} (probabilities clipped to [1e-15, 1 - 1e-15])", methods,
                  head, "logloss", cls, figures, file)
        spl = [m for m in methods if m not in ("gb", "rf")]
        table(f"terms of the linear form, {what}, mean over the 5 fits", spl,
              head[:len(spl)], "terms", sets, figures, file)
        table(f"CPU ms per fit, {what} (one thread; the host's start, CSV reading and its own"
              " checks after the fit included; a simulated rule: its inner fits and the final"
              " fit)",
              methods, head, "cpu_ms", sets, figures, file)

    print("\nnk chosen in the 5 outer folds", file=file)
    rules, _ = present(sets, figures, ["s5-step-ll", "g5-step-ll-n50", "hg5-step", "auto"])
    for ds in sets:
        fig = figures[ds.name]
        print(f"{ds.name:15} " + "  ".join(
            f"{m} {'/'.join(str(k) for k in fig[m]['chosen'])}" for m in rules), file=file)
    print_summary(sets, figures, file)


def print_summary(sets, figures, file):
    reg = [ds for ds in sets if not ds.logistic]
    cls = [ds for ds in sets if ds.logistic]
    print("\nAgainst the plain GCV fit at nk 21: geometric mean of the RMSE ratio (all sets,"
          "\nleast-squares sets, logistic sets), of the log-loss ratio (logistic sets), the worst"
          "\nRMSE ratio and its set, the sets more than 5% worse / better, the geometric mean of"
          "\nthe CPU time ratio", file=file)
    print(f"{'method':12} {'all':>6} {'ls':>6} {'logit':>6} {'logloss':>7} {'worst':>6} "
          f"{'(set)':15} {'>5%w':>4} {'>5%b':>4} {'cpu x':>6}", file=file)
    methods = ([f"{s}-{k}" for s in ("gcv", "df2", "nxv5", "nxv10") for k in NKS]
               + ["gcv-dnk", "nxv5-dnk", "nxv10-dnk"] + list(RULES)
               + ["auto-21", "auto-61", "auto-201", "auto", "gb", "rf"])
    methods, _ = present(sets, figures, methods)

    def ratio(ds, m, field):
        fig = figures[ds.name]
        return fig[resolve(ds, m)][field] / fig["gcv-21"][field]

    def gm(v):
        return float(np.exp(np.mean(np.log(v)))) if len(v) else float("nan")

    for m in methods:
        r = np.array([ratio(ds, m, "rmse") for ds in sets])
        w = int(np.argmax(r))
        print(f"{m:12} {gm(r):6.3f} {gm([ratio(ds, m, 'rmse') for ds in reg]):6.3f} "
              f"{gm([ratio(ds, m, 'rmse') for ds in cls]):6.3f} "
              f"{gm([ratio(ds, m, 'logloss') for ds in cls]):7.3f} {r[w]:6.3f} "
              f"{sets[w].name:15} {int(np.sum(r > 1.05)):4} {int(np.sum(r < 0.95)):4} "
              f"{gm([ratio(ds, m, 'cpu_ms') for ds in sets]):6.1f}", file=file)

    print("\nA larger nk within one setting: worst RMSE ratio to nk 21 and the sets more than"
          " 5% worse (rules: the candidates capped at 61 against those capped at 21)", file=file)
    pairs = [(f"{s}-{k}", f"{s}-21") for s in ("gcv", "nxv5", "nxv10") for k in NKS[1:]]
    pairs += [(f"nxv5f{d}-{k}", f"nxv5f{d}-21") for d in (2, 3) for k in NKS[1:]]
    pairs += [("s5-min-61", "nxv5-21"), ("s5-min", "nxv5-21"), ("s5-step-61", "nxv5-21"),
              ("s5-step", "nxv5-21"), ("g5-step-61", "nxv5-21"), ("g5-step", "nxv5-21"),
              ("g5-step-ll-61", "nxv5-21"), ("g5-step-ll", "nxv5-21"),
              ("g5-step-ll-n50-61", "nxv5-21-n50"), ("g5-step-ll-n50", "nxv5-21-n50"),
              ("auto-61", "auto-21"), ("auto-201", "auto-21"), ("auto", "auto-21")]
    print("  each set more than 5% worse follows with its ratio and z, the paired"
          " difference of the squared errors over its standard error", file=file)
    for big, small in pairs:
        if not present(sets, figures, [big, small])[0] == [big, small]:
            continue
        r = [(figures[ds.name][big]["rmse"] / figures[ds.name][small]["rmse"], ds)
             for ds in sets]
        worse = []
        for v, ds in sorted(r, key=lambda t: -t[0]):
            if v <= 1.05:
                break
            y = ds.frame[ds.response].to_numpy(float)
            d = ((y - np.asarray(figures[ds.name][big]["pred"])) ** 2
                 - (y - np.asarray(figures[ds.name][small]["pred"])) ** 2)
            z = d.mean() / (d.std(ddof=1) / math.sqrt(len(d)))
            worse.append(f"{ds.name} {v:.2f} z {z:.1f}")
        print(f"  {big:11} / {small:8}: {len(worse)} sets > 1.05" +
              (": " + ", ".join(worse) if worse else ""), file=file)


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--spline", default=os.path.join(ROOT, "build", "linux", "bin", "spline"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--sets", help="comma-separated data set names (default: all)")
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "bench-defaults"))
    ap.add_argument("--step-gain", type=float, default=0.02,
                    help="relative fall of the inner error that a step rule needs (0.02)")
    ap.add_argument("--from-json", metavar="FILE",
                    help="recompute the tables from the fits stored in an earlier results.json")
    args = ap.parse_args()

    sets = datasets.all_sets()
    if args.sets:
        want = args.sets.split(",")
        unknown = set(want) - {ds.name for ds in sets}
        if unknown:
            sys.exit(f"unknown data sets: {', '.join(sorted(unknown))}")
        sets = [ds for ds in sets if ds.name in want]

    if args.from_json:
        with open(args.from_json) as f:
            stored = json.load(f)
        sets = [ds for ds in sets if ds.name in stored["layouts"]]
        figures = {ds.name: evaluate(ds, stored["layouts"][ds.name], stored["fits"],
                                     args.step_gain) for ds in sets}
        info = stored["info"]
        print(f"{len(sets)} data sets from {args.from_json}: {info['fits']} fits, "
              f"{info['elapsed_s']:.0f} s on {info['jobs']} processes; load average "
              f"{info['load_before'][0]:.1f} before, {info['load_after'][0]:.1f} after")
        print_tables(sets, figures, args.step_gain)
        return

    if not os.access(args.spline, os.X_OK):
        sys.exit(f"{args.spline} not found: build it first (cmake --build build/linux "
                 "--target spline_exe)")
    os.makedirs(args.out, exist_ok=True)
    load0 = os.getloadavg()
    t0 = time.time()
    with tempfile.TemporaryDirectory(dir=args.out) as work:
        jobs, layouts = [], {}
        for ds in sets:
            j, layouts[ds.name] = make_jobs(ds, os.path.join(work, ds.name), args.spline)
            jobs += j
        print(f"{len(sets)} data sets, {len(jobs)} fits on {args.jobs} processes ...",
              file=sys.stderr)
        # Longest first, so that the pool ends together.
        jobs.sort(key=lambda j: -(j.get("nk") or 201) * (6 if j.get("nxv") == "auto"
                                                           else 1 + j.get("nxv", 0)))
        fits = {}
        with ProcessPoolExecutor(args.jobs) as pool:
            for r in pool.map(run_task, jobs, chunksize=4):
                fits[rkey(*r.pop("key"))] = r
    elapsed = time.time() - t0
    info = {"fits": len(jobs), "elapsed_s": elapsed, "jobs": args.jobs, "load_before": load0,
            "load_after": os.getloadavg(), "step_gain": args.step_gain}
    figures = {ds.name: evaluate(ds, layouts[ds.name], fits, args.step_gain) for ds in sets}
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"info": info, "layouts": layouts, "fits": fits, "figures": figures}, f)
    print(f"{len(sets)} data sets, {len(jobs)} fits, {elapsed:.0f} s on {args.jobs} processes; "
          f"load average {load0[0]:.1f} before, {info['load_after'][0]:.1f} after")
    print_tables(sets, figures, args.step_gain)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Cross-validated error of the spline host's model selection settings beside scikit-learn's
gradient boosting and random forest.

Every data set of datasets.py is split into the same 5 folds for every method. The spline
model is fitted and predicted through the command-line host (`spline fit TRAIN.csv ... -o
m.json --no-data`, `spline predict m.json TEST.csv`), with one thread, so the figures are
what a user gets. Settings measured, each at nk 21, 61, 201 and the host's default nk
max(21, 2p + 1):

  gcv      the plain GCV fit: nxv 0, df 3
  nxv5     sample reuse, 5-fold: the library's cross-validation chooses df
  nxv10    the same with 10 folds

and two rules that refit at several nk and keep the one with the smallest out-of-sample
error of an inner 5-fold cross-validation on the training part of each outer fold (squared
error; of the probability for a logistic fit):

  sel-gcv  nk from {21, 61, 201}, each fit as gcv
  sel-nxv5 nk from {21, 61, 201}, each fit as nxv5

each in two forms: `min` keeps the nk of the smallest inner error, `step` goes from 21 to
61 and from 61 to 201 only while the inner error falls by more than --step-gain (and so
needs the fit at 201 only when 61 paid). A rule's fit time is the CPU time of its inner
fits plus the final fit at the chosen nk, which is the fixed-nk fit of that fold.

Prints the tables (RMSE; for logistic fits also AUC and log loss; the terms of the
linear form; CPU seconds per fit) and writes every figure to OUT/results.json.
Run by hand: /usr/bin/python3 bench/defaults/defaults.py [--jobs 6] [--sets a,b]."""

import argparse
import json
import math
import os
import resource
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import datasets  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
NKS = (21, 61, 201)
SETTINGS = {"gcv": 0, "nxv5": 5, "nxv10": 10}
INNER_SETTINGS = ("gcv", "nxv5")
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
    model = job["test"] + f".nk{job['nk']}.nxv{job['nxv']}.json"
    cmd = [job["spline"], "--threads", "1", "fit", job["train"], "--response", job["response"],
           "--nk", str(job["nk"]), "--mi", str(job["mi"]), "--nxv", str(job["nxv"]),
           "--logistic", "1" if job["logistic"] else "0", "-o", model, "--no-data"]
    if job["categorical"]:
        cmd += ["--categorical", ",".join(job["categorical"])]
    c0, w0 = _child_cpu(), time.perf_counter()
    fit = subprocess.run(cmd, capture_output=True, text=True)
    cpu, wall = _child_cpu() - c0, time.perf_counter() - w0
    if fit.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}\n{fit.stderr}")
    terms, in_linear = 0, False
    for line in fit.stdout.splitlines():
        if line.startswith("Piecewise-linear form"):
            in_linear = True
        elif in_linear and not line.strip():
            break
        elif in_linear and " * " in line:
            terms += 1
    pred = subprocess.run([job["spline"], "predict", model, job["test"]], capture_output=True,
                          text=True)
    if pred.returncode != 0:
        raise RuntimeError(f"predict {model}\n{pred.stderr}")
    os.unlink(model)
    from io import StringIO
    table = pd.read_csv(StringIO(pred.stdout), na_values=["nonfinite"], keep_default_na=False)
    col = "probability" if job["logistic"] else "prediction"
    return {"key": job["key"], "pred": table[col].to_numpy(float).tolist(), "cpu": cpu,
            "wall": wall, "terms": terms}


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
        for setting, nxv in SETTINGS.items():
            for nk in nks:
                jobs.append(dict(base, key=(ds.name, "outer", f, setting, nk), train=train,
                                 test=test, nk=nk, nxv=nxv))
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
                    jobs.append(dict(base, key=(ds.name, "inner", (f, g), setting, nk),
                                     train=itrain, test=itest, nk=nk, nxv=SETTINGS[setting]))
    return jobs, layout


# ---------------------------------------------------------------- figures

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
    """Figures of every method on one data set: cross-validated metrics, mean terms and
    mean CPU seconds per outer fold."""
    y = ds.frame[ds.response].to_numpy(float)
    n = len(y)
    p = len(ds.predictors)
    nks = sorted(set(NKS) | {default_nk(p)})
    out = {}

    def collect(method, choose):
        pred, cpu, terms, chosen = np.empty(n), 0.0, [], []
        for f, te in enumerate(layout["outer"]):
            key, extra = choose(f)
            r = results[(ds.name, "outer", f) + key]
            pred[te] = r["pred"]
            cpu += r["cpu"] + extra
            if r["terms"] is not None:
                terms.append(r["terms"])
            chosen.append(key[1])
        m = metrics(y, pred, ds.logistic)
        m["cpu"] = cpu / len(layout["outer"])
        m["cpu_ms"] = 1000 * m["cpu"]
        m["terms"] = float(np.mean(terms)) if terms else None
        m["chosen"] = chosen
        out[method] = m

    for setting in SETTINGS:
        for nk in nks:
            collect(f"{setting}-{nk}", lambda f, s=setting, k=nk: ((s, k), 0.0))
    for model in ("gb", "rf"):
        collect(model, lambda f, m=model: ((m, 0), 0.0))

    for setting in INNER_SETTINGS:
        inner = {}
        for f, parts in enumerate(layout["inner"]):
            for nk in NKS:
                sse, cpu = 0.0, 0.0
                for g, rows in enumerate(parts):
                    r = results[(ds.name, "inner", (f, g), setting, nk)]
                    sse += float(np.sum((y[rows] - np.asarray(r["pred"])) ** 2))
                    cpu += r["cpu"]
                inner[(f, nk)] = (sse, cpu)

        def pick_min(f, s=setting):
            errs = {nk: inner[(f, nk)][0] for nk in NKS}
            best = min(NKS, key=lambda k: (errs[k], k))
            return (s, best), sum(inner[(f, nk)][1] for nk in NKS)

        def pick_step(f, s=setting):
            chosen, cpu = NKS[0], inner[(f, NKS[0])][1]
            for nk in NKS[1:]:
                cpu += inner[(f, nk)][1]
                if inner[(f, nk)][0] < (1 - step_gain) * inner[(f, chosen)][0]:
                    chosen = nk
                else:
                    break
            return (s, chosen), cpu

        collect(f"sel-{setting}-min", pick_min)
        collect(f"sel-{setting}-step", pick_step)
    return out


# ---------------------------------------------------------------- tables

def fmt(v, width=7):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return " " * (width - 1) + "-"
    a = abs(v)
    s = f"{v:.4g}" if a < 1000 else f"{v:.0f}"
    return s.rjust(width)


def print_tables(sets, figures, step_gain, file=sys.stdout):
    def table(title, methods, field, sets_used, head):
        print(f"\n{title}", file=file)
        print(f"{'data set':16} {'n':>5} {'p':>4} {'mi':>2} " + " ".join(h.rjust(7) for h in head),
              file=file)
        for ds in sets_used:
            fig = figures[ds.name]
            cells = []
            for m in methods:
                if m.endswith("-def"):
                    k = m[:-4] + f"-{default_nk(len(ds.predictors))}"
                    cells.append(fmt(fig[k][field]))
                else:
                    cells.append(fmt(fig[m][field]))
            print(f"{ds.name:16} {len(ds.frame):5} {len(ds.predictors):4} {ds.mi:2} "
                  + " ".join(cells), file=file)

    fixed = [f"{s}-{k}" for s in SETTINGS for k in NKS]
    fixed_head = [f"{s[:5]}{k}" for s in ("gcv", "x5-", "x10-") for k in NKS]
    sel = [f"sel-{s}-{r}" for s in INNER_SETTINGS for r in ("min", "step")]
    sel_head = ["sg-min", "sg-step", "s5-min", "s5-step"]
    defs = ["gcv-def", "nxv5-def"]
    methods = fixed + defs + sel + ["gb", "rf"]
    head = fixed_head + ["gcv-dnk", "x5-dnk"] + sel_head + ["gb", "rf"]
    print("Columns: gcvK = plain GCV (nxv 0, df 3) at nk K; x5-K, x10-K = nxv 5, 10 at nk K;"
          "\n  gcv-dnk, x5-dnk = at the host's default nk max(21, 2p + 1); sg-*, s5-* = nk chosen"
          "\n  from {21, 61, 201} by inner 5-fold CV of gcv / nxv5 fits (min: smallest inner"
          f"\n  error; step: up while the inner error falls by more than {step_gain:.0%});"
          "\n  gb, rf = scikit-learn gradient boosting, random forest (defaults).", file=file)
    table("RMSE, 5-fold cross-validated (logistic fits: of the probability)", methods, "rmse",
          sets, head)
    cls = [ds for ds in sets if ds.logistic]
    if cls:
        table("AUC, 5-fold cross-validated (logistic fits)", methods, "auc", cls, head)
        table("log loss, 5-fold cross-validated (probabilities clipped to [1e-15, 1 - 1e-15])",
              methods, "logloss", cls, head)
    spl = fixed + defs + sel
    table("terms of the linear form, mean over the 5 fits", spl, "terms", sets,
          fixed_head + ["gcv-dnk", "x5-dnk"] + sel_head)
    table("CPU milliseconds per fit (one thread, process start and CSV reading included; a"
          " rule: its inner fits and the final fit)", methods, "cpu_ms", sets, head)

    print("\nnk chosen per outer fold by the rules", file=file)
    for ds in sets:
        fig = figures[ds.name]
        print(f"{ds.name:16} " + "  ".join(f"{h} {'/'.join(str(k) for k in fig[m]['chosen'])}"
                                            for m, h in zip(sel, sel_head)), file=file)

    print_summary(sets, figures, file)


def candidate_error(ds, fig, method):
    if method.endswith("-def"):
        method = method[:-4] + f"-{default_nk(len(ds.predictors))}"
    return fig[method]["rmse"], fig[method]["cpu"]


def print_summary(sets, figures, file):
    print("\nRatio of RMSE to the plain GCV fit at nk 21 (the README's usual setting):"
          " geometric mean, worst set, and sets more than 5% worse / better", file=file)
    print(f"{'method':14} {'geomean':>8} {'worst':>7} {'worst set':16} {'>5% worse':>9} "
          f"{'>5% better':>10} {'cpu x':>7}", file=file)
    cands = ([f"{s}-{k}" for s in SETTINGS for k in NKS] + ["gcv-def", "nxv5-def", "nxv10-def"]
             + [f"sel-{s}-{r}" for s in INNER_SETTINGS for r in ("min", "step")] + ["gb", "rf"])
    for m in cands:
        ratios, cpus, names = [], [], []
        for ds in sets:
            fig = figures[ds.name]
            e0, c0 = fig["gcv-21"]["rmse"], fig["gcv-21"]["cpu"]
            e, c = candidate_error(ds, fig, m)
            ratios.append(e / e0)
            cpus.append(c / c0 if c0 > 0 else float("nan"))
            names.append(ds.name)
        r = np.array(ratios)
        w = int(np.argmax(r))
        print(f"{m:14} {np.exp(np.mean(np.log(r))):8.3f} {r[w]:7.3f} {names[w]:16} "
              f"{int(np.sum(r > 1.05)):9} {int(np.sum(r < 0.95)):10} "
              f"{np.exp(np.nanmean(np.log(cpus))):7.1f}", file=file)

    print("\nWorst ratio of RMSE at a larger nk to nk 21 within one setting (criterion: a"
          " larger nk must not make the error materially worse)", file=file)
    for s in SETTINGS:
        for k in NKS[1:]:
            r = [(figures[ds.name][f"{s}-{k}"]["rmse"] / figures[ds.name][f"{s}-21"]["rmse"],
                  ds.name) for ds in sets]
            worst = max(r)
            print(f"  {s:6} nk {k:3}/21: worst {worst[0]:.3f} ({worst[1]}), "
                  f"{sum(1 for v, _ in r if v > 1.05)} sets > 1.05", file=file)


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--spline", default=os.path.join(ROOT, "build", "linux", "bin", "spline"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--sets", help="comma-separated data set names (default: all)")
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "bench-defaults"))
    ap.add_argument("--step-gain", type=float, default=0.02)
    ap.add_argument("--from-json", help="print the tables of an earlier results.json")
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
            figures = json.load(f)["figures"]
        print_tables([ds for ds in sets if ds.name in figures], figures, args.step_gain)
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
        results = {}
        # Longest first, so the pool ends together.
        jobs.sort(key=lambda j: -j.get("nk", 1000) * (1 + j.get("nxv", 0)))
        with ProcessPoolExecutor(args.jobs) as pool:
            for r in pool.map(run_task, jobs, chunksize=4):
                results[tuple(r["key"])] = r
    figures = {ds.name: evaluate(ds, layouts[ds.name], results, args.step_gain) for ds in sets}
    elapsed = time.time() - t0
    load1 = os.getloadavg()
    info = {"elapsed_s": elapsed, "jobs": args.jobs, "load_before": load0, "load_after": load1,
            "sets": {ds.name: {"n": len(ds.frame), "p": len(ds.predictors), "mi": ds.mi,
                               "logistic": ds.logistic, "kind": ds.kind, "note": ds.note}
                     for ds in sets}}
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"info": info, "figures": figures}, f, indent=1)
    print(f"{len(sets)} data sets, {len(jobs)} fits, {elapsed:.0f} s on {args.jobs} processes; "
          f"load average {load0[0]:.1f} before, {load1[0]:.1f} after")
    print_tables(sets, figures, args.step_gain)


if __name__ == "__main__":
    main()

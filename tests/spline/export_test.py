"""The SQL and Python exports evaluated where their users run them, SQLite and Python, on
the training rows: each agrees with `spline predict` to 1e-6 relative, missing rows too.
Models of a response family also on new rows, their mean and their link, and their C
export compiled and run: equal to `spline predict` bit for bit.
Usage: export_test.py SPLINE SAMPLE.csv"""
import csv
import json
import math
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

spline, sample = sys.argv[1], sys.argv[2]
failures = []


def run(*args):
    return subprocess.run([spline, *args], check=True, capture_output=True, text=True).stdout


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def write(path, names, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(names)
        w.writerows(rows)


def cell(v):
    """A CSV cell as SQLite and the Python function take it: a number, a label or None."""
    if v in ("", "NA"):
        return None
    try:
        return float(v)
    except ValueError:
        return v


def check(case, data, fit_args):
    """Fits data; predictors[case] lists the model's predictors in their order."""
    model = os.path.join(tmp, case + ".json")
    run("fit", data, *fit_args, "-o", model)
    names, rows = read(data)
    values = [[cell(v) for v in r] for r in rows]
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE t (%s)" % ", ".join('"%s"' % n for n in names))
    db.executemany("INSERT INTO t VALUES (%s)" % ", ".join("?" * len(names)), values)
    for form in ("linear", "cubic"):
        predicted = run("predict", model, data, "--form", form).splitlines()[1:]
        want = [None if p.split(",")[0] == "" else float(p.split(",")[0]) for p in predicted]
        sql = run("export", model, "--lang", "sql", "--form", form)
        got_sql = [r[0] for r in db.execute("SELECT %s FROM t" % sql)]
        scope = {}
        exec(run("export", model, "--lang", "python", "--form", form, "--name", "f"), scope)
        got_py = []
        for r in values:
            kw = dict(zip(names, r))
            got_py.append(scope["f"](*[kw[n] for n in predictors[case]]))
        for what, got in (("sql", got_sql), ("python", got_py)):
            compare("%s %s %s" % (case, form, what), got, want, lambda k, w: abs(w))


def compare(what, got, want, size):
    """got against predict's values: None for the same rows, else within 1e-6 of size(k, w)."""
    worst = 0.0
    for k, (g, w) in enumerate(zip(got, want)):
        if (g is None) != (w is None):
            failures.append("%s row %d: %r, predict %r" % (what, k, g, w))
            return
        if w is not None:
            worst = max(worst, abs(g - w) / max(size(k, w), 1e-30))
    ok = len(got) == len(want) and worst <= 1e-6
    if not ok:
        failures.append("%s: %d values (predict %d), relative difference %.3g" % (what, len(got), len(want), worst))
    print("%s %-36s worst relative difference %.2g" % ("ok  " if ok else "FAIL", what, worst))


def check_family(case, train, new, fit_args):
    """A family model of train's rows, each export against predict on train's rows and on
    new's: C exactly; SQL and Python, whose basis is in double where the prediction's is in
    single precision, the link to 1e-6 of max(1, |link|) and the mean to that relative."""
    model = os.path.join(tmp, case + ".json")
    run("fit", train, *fit_args, "-o", model)
    saved = json.load(open(model))
    preds = [p["name"] for p in saved["predictors"]]
    labels = {p["name"]: p.get("labels", []) for p in saved["predictors"]}
    for data in (train, new):
        where = "new" if data == new else "train"
        names, rows = read(data)
        values = [[cell(v) for v in r] for r in rows]
        db = sqlite3.connect(":memory:")
        db.execute("CREATE TABLE t (%s)" % ", ".join('"%s"' % n for n in names))
        db.executemany("INSERT INTO t VALUES (%s)" % ", ".join("?" * len(names)), values)
        args = [[dict(zip(names, r))[p] for p in preds] for r in values]
        # The C function takes text categories as their numbers (unseen ones as 0) and no
        # missing values.
        cin = [" ".join(repr(float(labels[p].index(v) + 1 if v in labels[p] else 0) if labels[p] else v)
                        for p, v in zip(preds, a)) for a in args]
        complete = [i for i, a in enumerate(args) if None not in a]
        for form in ("linear", "cubic"):
            eta = None
            for kind in ("link", "response"):
                what = "%s %s %s %s" % (case, where, form, kind)
                out = run("predict", model, data, "--form", form, "--type", kind).splitlines()[1:]
                want = [float(v) if v else None for v in out]
                eta = eta or want
                size = lambda k, w: abs(w) * max(1, abs(eta[k])) if kind == "response" else max(1, abs(w))
                ex = ["export", model, "--form", form, "--type", kind]
                sql = run(*ex, "--lang", "sql")
                compare(what + " sql", [r[0] for r in db.execute("SELECT %s FROM t" % sql)], want, size)
                scope = {}
                exec(run(*ex, "--lang", "python", "--name", "f"), scope)
                compare(what + " python", [scope["f"](*a) for a in args], want, size)
                src = os.path.join(tmp, "f.c")
                with open(src, "w") as f:
                    f.write("#include <stdio.h>\n" + run(*ex, "--lang", "c", "--name", "f") +
                            "int main(void) {\n    double a[%d];\n    for (;;) {\n" % len(preds) +
                            "".join('        if (scanf("%%lf", &a[%d]) != 1) return 0;\n' % j
                                    for j in range(len(preds))) +
                            '        printf("%%a\\n", f(%s));\n    }\n}\n'
                            % ", ".join("a[%d]" % j for j in range(len(preds))))
                exe = os.path.join(tmp, "f")
                subprocess.run([cc, "-std=c99", "-O2", "-ffp-contract=off", "-Wall", "-Werror", "-o", exe,
                                src, "-lm"], check=True)
                got = subprocess.run([exe], input="\n".join(cin[i] for i in complete) + "\n", check=True,
                                     capture_output=True, text=True).stdout.split()
                got = [float.fromhex(v) for v in got]
                same = got == [want[i] for i in complete]
                if not same:
                    failures.append("%s c: not predict's values" % what)
                print("%s %-36s %d rows" % ("ok  " if same else "FAIL", what + " c", len(got)))


tmp = tempfile.mkdtemp()
cc = os.environ.get("CC") or shutil.which("cc") or "cc"
names, rows = read(sample)
predictors = {}

# The sample: numbers, a numeric category and a text category.
predictors["sample"] = ["temp", "humidity", "wind", "month", "site"]
check("sample", sample, ["--response", "load", "--categorical", "month,site", "--mi", "2"])

# A logistic model of a label response; the values are log-odds.
logit = os.path.join(tmp, "logit.csv")
write(logit, names + ["hot"], [r + ["yes" if float(r[0]) > 60 else "no"] for r in rows])
predictors["logit"] = ["humidity", "wind", "month", "site"]
check("logit", logit, ["--response", "hot", "--exclude", "load,temp", "--categorical", "month,site",
                       "--logistic", "1"])

# Units the host shifts and scales, and missing cells that the model fills in.
moved = os.path.join(tmp, "moved.csv")
out = []
for k, r in enumerate(rows):
    r = list(r)
    r[0] = repr(float(r[0]) + 100000)
    r[5] = repr(float(r[5]) * 1e7)
    if k % 17 == 3:
        r[1] = ""
    if k % 23 == 5:
        r[4] = "NA"
    out.append(r)
write(moved, names, out)
predictors["moved"] = ["temp", "humidity", "wind", "month", "site"]
check("moved", moved, ["--response", "load", "--categorical", "month,site", "--mi", "2", "--na", "impute"])
predictors["dropped"] = predictors["moved"]
check("dropped", moved, ["--response", "load", "--categorical", "month,site", "--mi", "2"])

# Response families on synthetic data: a predictor the host shifts (t), one it scales (s), a
# text category (g), interactions; new rows beyond the training range, with an unseen
# category and missing cells.
rng = random.Random(11)


def family_rows(n, draw):
    out = []
    for _ in range(n):
        t, s, g = 100000 + rng.uniform(0, 10), rng.uniform(0, 4e7), rng.choice("abc")
        eta = -0.5 + 0.2 * max(0, t - 100004) + 0.3 * (g == "b") + 0.5 * max(0, s / 1e7 - 1) * (t > 100003)
        out.append(["%.4f" % t, "%.1f" % s, g] + draw(eta))
    return out


def poisson(mu):
    k, p, limit = 0, rng.random(), math.exp(-mu)
    while p >= limit:
        p *= rng.random()
        k += 1
    return k


fresh = [["99990.5", "1000.0", "a"], ["100012.25", "5.5e7", "b"], ["100005.0", "2e7", "d"],
         ["100005.0", "", "c"], ["100002.5", "3e7", "c"], ["", "1e7", "a"]]
trials = lambda: rng.randint(5, 30)
for case, cols, draw, extra in [
        ("poisson", ["count"], lambda eta: [poisson(math.exp(eta + 1))], []),
        ("gamma", ["y"], lambda eta: ["%.6g" % rng.gammavariate(2.0, math.exp(eta) / 2.0)], ["--na", "impute"]),
        ("binomial", ["p", "n"], lambda eta: (lambda n: ["%.6g" % (sum(rng.random() < 1 / (1 + math.exp(-eta))
                                                                          for _ in range(n)) / n), n])(trials()),
         ["--weights", "n"])]:
    # The gamma model's columns bear the names its code uses for itself.
    head = ["eta", "exp", "math"] if case == "gamma" else ["t", "s", "g"]
    train, new = os.path.join(tmp, case + ".csv"), os.path.join(tmp, case + "-new.csv")
    write(train, head + cols, family_rows(150, draw))
    write(new, head, fresh)
    check_family(case, train, new, ["--response", cols[0], "--categorical", head[2], "--family", case,
                                    "--mi", "2"] + extra)

if failures:
    print("\n".join("FAIL " + f for f in failures))
    sys.exit(1)

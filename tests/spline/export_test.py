"""The SQL and Python exports evaluated where their users run them, SQLite and Python, on
the training rows: each agrees with `spline predict` to 1e-6 relative, missing rows too.
Usage: export_test.py SPLINE SAMPLE.csv"""
import csv
import math
import os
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
            worst = 0.0
            for k, (g, w) in enumerate(zip(got, want)):
                if (g is None) != (w is None):
                    failures.append("%s %s %s row %d: %r, predict %r" % (case, form, what, k, g, w))
                    break
                if w is not None:
                    worst = max(worst, abs(g - w) / max(abs(w), 1e-30))
            if worst > 1e-6:
                failures.append("%s %s %s: relative difference %.3g" % (case, form, what, worst))
            print("ok   %-10s %-6s %-6s worst relative difference %.2g" % (case, form, what, worst))


tmp = tempfile.mkdtemp()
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

if failures:
    print("\n".join("FAIL " + f for f in failures))
    sys.exit(1)

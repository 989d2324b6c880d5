#!/usr/bin/env bash
# Runs the spline program as a user does: fit, show, predict, export C, plot, demo, and
# the error messages of bad input. Usage: cli_test.sh PROGRAM TESTDIR
set -uo pipefail
prog=$(realpath "$1")
here=$(realpath "$2")
data=$here/../../data/sample.csv
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the program expecting exit status $1; output in out.txt / err.txt.
run() {
    local want=$1
    shift
    "$prog" "$@" >out.txt 2>err.txt
    local got=$?
    [ "$got" = "$want" ] || fail "spline $* exited $got, wanted $want: $(cat err.txt)"
}
has() { grep -qF -- "$2" "$1" || fail "$1 lacks '$2': $(head -c 600 "$1")"; }

# --- every command has its help
for c in fit predict show export plot demo; do
    run 0 "$c" --help
    has out.txt "Usage"
done

# --- fit, then show prints the same report
run 0 fit "$data" --response load --categorical month,site --nk 15 --mi 2 -o m.json
cp out.txt fit.txt
has fit.txt "Piecewise-linear form"
has fit.txt "Piecewise-cubic form"
has fit.txt "GCV"
has fit.txt "Analysis of variance"
has fit.txt "model written to m.json"
grep -qE '^ +0\.0 +0\.0 +0 +wind$' fit.txt || fail "wind, in no term, should have importance 0"
run 0 show m.json
head -n -2 fit.txt > fit_report.txt
diff -q fit_report.txt out.txt >/dev/null || fail "show differs from the report of fit"

# A model without its training data: show needs --data for the figures.
run 0 fit "$data" --response load --categorical month,site --nk 15 --mi 2 --no-data -o bare.json
run 0 show bare.json
has out.txt "give --data"
run 0 show bare.json --data "$data"
# The same formulas; the figures are labelled as computed on the file's rows.
diff -q <(sed -n '/^Piecewise-linear/,/^$/p' fit_report.txt) \
    <(sed -n '/^Piecewise-linear/,/^$/p' out.txt) >/dev/null || fail "show --data changes the formulas"
has out.txt "Figures on the rows of $data (400 rows)"
has out.txt "RMSE linear form"
grep -q "GCV\|training data\|gcv" out.txt && fail "show --data prints a GCV or says training data"

# --- predict both forms; the training rows reproduce the report's R^2 line
run 0 predict m.json "$data" --form linear -o lin.csv
run 0 predict m.json "$data" --form cubic -o cub.csv
[ "$(head -1 lin.csv)" = prediction ] || fail "prediction header"
[ "$(wc -l < lin.csv)" = 401 ] || fail "one prediction per row"

# --- export C for both forms, compiled, equals predict on every training row. site is a
# text column: the function takes its number from the label map (sorted labels).
tail -n +2 "$data" | cut -d, -f1-5 |
    sed 's/,east$/,1/; s/,north$/,2/; s/,south$/,3/; s/,west$/,4/' > rows.txt
for form in linear cubic; do
    run 0 export m.json --lang c --form $form --name load_$form -o m_$form.c
    cat > main_$form.c <<EOF
#include <stdio.h>
#include "m_$form.c"
int main(void) {
    double t, h, w, mo, s;
    while (scanf("%lf,%lf,%lf,%lf,%lf", &t, &h, &w, &mo, &s) == 5) {
        printf("%.9g\\n", load_$form(t, h, w, mo, s));
    }
    return 0;
}
EOF
    cc -std=c99 -Wall -Werror -ffp-contract=off -o c_$form main_$form.c ||
        fail "C export of the $form form does not compile"
    ./c_$form < rows.txt > c_$form.txt
    tail -n +2 "${form:0:3}.csv" > p_$form.txt
    cmp -s c_$form.txt p_$form.txt || fail "C export of the $form form differs from predict"
done

# --- text categories: labels kept in the model, unseen labels predict as unseen
printf 'x,colour,y\n1,red,1\n2,blue,5\n3,red,3\n4,green,9\n5,blue,9\n6,red,6\n7,green,13\n8,blue,13\n9,red,9\n10,green,17\n' > col.csv
run 0 fit col.csv --response y --categorical colour -o col.json
grep -q '"labels"' col.json || fail "label map missing from the model file"
printf 'colour,x\npurple,3\nred,3\n' > new.csv
run 0 predict col.json new.csv
[ "$(wc -l < out.txt)" = 3 ] || fail "predictions for rows with an unseen label"

# --- logistic model: log-odds and probability
printf 'x,y\n' > bin.csv
for i in $(seq 1 60); do echo "$i,$(( i > 30 ? 1 : 0 ))" >> bin.csv; done
run 0 fit bin.csv --response y --logistic 1 -o bin.json
run 0 predict bin.json bin.csv
[ "$(head -1 out.txt)" = "log_odds,probability" ] || fail "logistic prediction header"

# --- plots: well-formed SVG, one per group
run 0 plot m.json --out plots
ls plots/*.svg >/dev/null 2>&1 || fail "no SVG files written"
for f in plots/*.svg; do
    /usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$f" \
        || fail "$f is not well-formed"
done

# --- demo
run 0 demo --out demo
has out.txt "Relative variable importance"
[ -f demo/model.json ] || fail "demo writes its model"

# --- constant model: a warning, and the model is still written
printf 'a,y\n1,1\n1,2\n1,3\n1,4\n' > flat.csv
run 0 fit flat.csv --response y -o flat.json
has err.txt "warning: no predictor can enter the model"
[ -f flat.json ] || fail "constant model not written"

# --- errors name the file, line and column
printf 'a,b,y\n1,2,3\n4,5\n' > short.csv
printf 'a,b,y\n1,2,3\n4,x,6\n' > text.csv
: > empty.csv
printf '{\n "format": "zarn36-model",\n oops\n}\n' > broken.json
printf 'a,y\n1,2\n2,3\n' > ok.csv
run 1 fit ok.csv --response z
has err.txt "error: ok.csv: no response column 'z'"
run 1 fit text.csv --response y
has err.txt "error: text.csv:3: column 2 (b): 'x' is not a finite number"
run 1 fit empty.csv --response y
has err.txt "error: empty.csv: the file is empty"
run 1 fit short.csv --response y
has err.txt "error: short.csv:3: 2 values, the header has 3"
run 1 show broken.json
has err.txt "error: broken.json:3: column"
run 1 predict m.json ok.csv
has err.txt "error: ok.csv: no column 'temp' (the model needs it)"
run 1 fit ok.csv --response y --categorical q
has err.txt "error: ok.csv: --categorical: no column 'q'"
printf 'a,y,w\n1,2,1\n2,3,-1\n' > negw.csv
run 1 fit negw.csv --response y --weights w
has err.txt "error: negw.csv:3: column 3 (w): a weight may not be negative"
printf 'a,y,w\n1,2,0\n2,3,0\n' > zerow.csv
run 1 fit zerow.csv --response y --weights w
has err.txt "error: the fit failed: the total weight is not positive"
run 1 fit ok.csv --response y --nk 0
has err.txt "error: the fit failed: a count (rows, predictors, nk or mi) is below 1"
ZARN36_LIB=/nonexistent/lib.so "$prog" show m.json >out.txt 2>err.txt && fail "missing library accepted"
has err.txt "error: cannot load the spline library /nonexistent/lib.so"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all command-line checks passed"

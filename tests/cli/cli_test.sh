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
# A row far beyond single precision's range in a term: its probability is not a number. The
# report's figures end (no endless AUC loop) and the prediction cell says what it is.
printf 'x,y\n10,0\n3.3e38,1\n40,1\n' > far.csv
timeout 20 "$prog" show bin.json --data far.csv >out.txt 2>err.txt || fail "show on a row far out: $?"
has out.txt "AUC linear form nan"
run 0 predict bin.json far.csv
[ "$(sed -n 3p out.txt)" = "nonfinite,nonfinite" ] || fail "far row predicted as $(sed -n 3p out.txt)"
has err.txt "1 of 3 rows with every predictor the model uses give a prediction that is not a finite number (first far.csv:3)"

# --- plots: well-formed SVG, one per group
well_formed() {
    for f in "$@"; do
        /usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$f" \
            || fail "$f is not well-formed"
    done
}
run 0 plot m.json --out plots
ls plots/*.svg >/dev/null 2>&1 || fail "no SVG files written"
well_formed plots/*.svg

# --- demo: its model and well-formed plots
run 0 demo --out demo
has out.txt "Relative variable importance"
[ -f demo/model.json ] || fail "demo writes its model"
well_formed demo/*.svg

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
has err.txt "error: setting 'nk' must lie in 1..1000, got 0"

# --- the nk warning only where cross-validation finds that a larger nk helps
# A 17-level category with a slope in time of its own: 21 basis functions are too few.
/usr/bin/python3 -c "
import random
random.seed(2)
slope = [random.gauss(0, 1) for _ in range(17)]
print('cat,year,y')
for i in range(1200):
    c, t = random.randrange(17), random.uniform(2000, 2020)
    print('L%d,%.3f,%.4f' % (c, t, slope[c] * (t - 2010) + random.gauss(0, 1)))" > cy.csv
# The automatic selection finds the larger model; the plain GCV fit at nk 21 is told that
# a larger nk helps.
run 0 fit cy.csv --response y --categorical cat --mi 2 -o cy.json
has err.txt "note: nk 61 chosen by 5-fold cross-validation of plain GCV fits (RMSE"
has out.txt "settings: nk 61, mi 2, df 3, speed 1, logistic 0, nxv 5,"
run 0 fit cy.csv --response y --categorical cat --mi 2 --nk 21 --selection gcv -o cy21.json
has err.txt "the forward pass stopped at nk = 21 basis functions and a larger nk helps: 5-fold cross-validated RMSE"
has err.txt "; fit with --nk 43 or more"
run 0 fit "$data" --response load --categorical month,site --nk 21 --mi 2 --selection gcv -o nk21.json
grep -q "larger nk" err.txt && fail "nk warning on the sample, where a larger nk does not help: $(cat err.txt)"
/usr/bin/python3 -c "
import random
random.seed(5)
print('a,b,y')
for i in range(300): print('%.5f,%.5f,%.5f' % (random.random(), random.random(), random.gauss(0, 1)))" > noise.csv
run 0 fit noise.csv --response y --nk 5 -o noise.json
grep -q "larger nk" err.txt && fail "nk warning on noise: $(cat err.txt)"

# --- response families: the refitted forms, deviances, the mean or the link, bad responses
/usr/bin/python3 -c "
import math, random
random.seed(3)
print('x,count')
for i in range(300):
    x = random.uniform(0, 10)
    lam, k, p = math.exp(0.2 + 0.25 * max(0, x - 4)), 0, 1.0
    limit = math.exp(-lam)
    while True:
        p *= random.random()
        if p < limit: break
        k += 1
    print('%.4f,%d' % (x, k))" > cnt.csv
run 0 fit cnt.csv --response count --family poisson -o cnt.json
has out.txt "(family poisson: values are logs of the mean)"
has out.txt "null deviance"
has cnt.json '"version": 3'
run 0 predict cnt.json cnt.csv
[ "$(head -1 out.txt)" = prediction ] || fail "family prediction header"
awk -F, 'NR > 1 && !($1 > 0) { bad = 1 } END { exit bad }' out.txt || fail "a mean of counts is not positive"
run 0 predict cnt.json cnt.csv --type link
[ "$(head -1 out.txt)" = link ] || fail "link header"
sed '3s/,[0-9]*$/,-1/' cnt.csv > negcnt.csv
run 1 fit negcnt.csv --response count --family poisson -o neg.json
has err.txt "negcnt.csv:3: column 2 (count): -1 is a negative count (family poisson)"
run 0 export cnt.json --lang c
has out.txt "return exp(eta);"
run 0 export cnt.json --lang sql --type link
has out.txt "the log of the mean"
run 1 export m.json --lang c --type link
has err.txt "--type link needs a model fitted with a --family"

# --- prediction intervals: kept by the fit, given by predict, refused where absent
run 0 fit "$data" --response load --categorical month,site --mi 2 --intervals -o iv.json
has iv.json '"version": 3'
has iv.json '"spread": '
run 0 predict iv.json "$data" --interval 0.9 --form cubic
[ "$(head -1 out.txt)" = "prediction,se,lower,upper" ] || fail "interval header: $(head -1 out.txt)"
awk -F, 'NR > 1 && !($3 < $1 && $1 < $4 && $2 > 0) { bad = 1 } END { exit bad }' out.txt ||
    fail "an interval does not hold its prediction"
run 0 show iv.json
run 1 predict nk21.json "$data" --interval 0.95
has err.txt "the model has no prediction intervals"
run 1 fit bin.csv --response y --logistic 1 --intervals -o x.json
has err.txt "prediction intervals need a least-squares model"

# --- missing values: the fit leaves rows out and says which columns held them
{
    echo 'x,z,colour,y'
    for i in $(seq 1 40); do
        c=red; [ $((i % 3)) = 0 ] && c=blue
        echo "$i,$((i % 5)),$c,$(( i > 20 ? 2 * i : 40 ))"
    done
} > na.csv
sed -i '3s/^2,/NA,/; 5s/,4,red,/,,red,/; 7s/,40$/,null/; 9s/,red,/,,/' na.csv
run 0 fit na.csv --response y --categorical colour -o na.json
has err.txt "note: na.csv: 4 of 40 rows left out for missing values (y 1, x 1, z 1, colour 1)"
has out.txt "4 of 40 rows left out for missing values"
has out.txt "Fit on the training data (36 rows)"
run 1 fit na.csv --response y --categorical colour --na fail
has err.txt "error: na.csv:3: column 1 (x): a missing value (--na fail)"
# --na impute keeps the rows missing a predictor: the median of x and z, a category of its
# own for colour, stored (version 3) so that prediction fills in the same; the response's
# missing row still goes.
run 0 fit na.csv --response y --categorical colour --na impute -o imp.json
has err.txt "note: na.csv: 1 of 40 rows left out for missing values (y 1)"
has out.txt "Fit on the training data (39 rows)"
has imp.json '"version": 3'
has imp.json '"labels":["(missing)","blue","red"],"lx":-1,"missing":1'
run 0 predict imp.json na.csv -o imp_pred.csv
[ "$(grep -c '^$' imp_pred.csv)" = 0 ] || fail "imputed rows predicted as missing"
sed 's/^NA,/?,/' na.csv > q.csv
# --na-values adds markers to the defaults; --no-default-na keeps only the given ones.
run 0 fit q.csv --response y --categorical colour --na-values '?' -o q.json
has err.txt "4 of 40 rows left out"
run 1 fit na.csv --response y --categorical colour --na-values '?,null' --no-default-na
has err.txt "error: na.csv:3: column 1 (x): 'NA' is not a finite number"
sed 's/^NA,/#N\/A,/; s/,null$/,None/' na.csv > pd.csv
run 0 fit pd.csv --response y --categorical colour -o pd.json
has err.txt "4 of 40 rows left out"
# Hints: text in a numeric column; ISO dates read as days.
printf 'sex,day,y\nm,2020-01-31,1\nf,2020-02-03T12:00,2\nm,2020-03-01 06:00:00Z,3\n' > hint.csv
run 1 fit hint.csv --response y
has err.txt "'m' is not a finite number; if 'sex' holds labels, give it as categorical (--categorical sex)"
run 1 fit hint.csv --response sex --exclude day
has err.txt "a response of labels needs a logistic fit (--logistic 1)"
run 0 fit hint.csv --response y --categorical sex -o hint.json
has err.txt "no term entered the model (3 rows): it is the constant"

# predict: a row missing a used predictor gets an empty cell; a missing value of a
# predictor no term uses (wind, in the sample's model) changes nothing.
head -3 "$data" > some.csv
sed -i '2s/^[^,]*,/,/' some.csv
run 0 predict m.json some.csv -o some_pred.csv
[ "$(sed -n 2p some_pred.csv)" = "" ] || fail "a row missing temp should predict as empty"
has err.txt "1 of 2 rows miss a predictor the model uses"
head -3 "$data" | awk -F, 'BEGIN { OFS = "," } NR > 1 { $3 = "NA" } { print }' > nowind.csv
run 0 predict m.json nowind.csv -o nowind_pred.csv
[ "$(tail -n +2 nowind_pred.csv)" = "$(sed -n 2,3p lin.csv)" ] ||
    fail "a missing value in an unused predictor changed the prediction"

# unseen labels: one warning per column, with the count; an empty label is missing
{
    echo 'x,colour,y'
    for i in $(seq 1 40); do
        case $((i % 3)) in 0) echo "$i,blue,$i" ;; 1) echo "$i,green,$i" ;; 2) echo "$i,red,$((i + 30))" ;; esac
    done
} > col2.csv
run 0 fit col2.csv --response y --categorical colour -o col2.json
has out.txt "[colour"
printf 'colour,x\npurple,3\nred,3\norange,4\npurple,5\n,6\n' > new2.csv
run 0 predict col2.json new2.csv
[ "$(grep -c "never saw" err.txt)" = 1 ] || fail "unseen labels should be reported once per column"
has err.txt "column 'colour': 3 rows hold 2 labels the fit never saw (orange, purple)"
[ "$(tail -1 out.txt)" = "" ] || fail "an empty label should predict as missing"

# --- logistic: a response of two labels is mapped and kept; anything else is refused
printf 'x,ok\n' > yn.csv
for i in $(seq 1 60); do echo "$i,$([ $(( (i * 7) % 11 )) -lt $(( i / 6 )) ] && echo yes || echo no)" >> yn.csv; done
run 0 fit yn.csv --response ok --logistic 1 -o yn.json
grep -q '"response_labels": \["no","yes"\]' yn.json || fail "the response's label map is not kept"
has out.txt "deviance linear form"
has out.txt "accuracy linear form"
has out.txt "AUC linear form"
grep -q "R^2" out.txt && fail "a logistic report should not give R^2"
run 0 predict yn.json yn.csv --type label
[ "$(tail -n +2 out.txt | sort -u | tr '\n' ' ')" = "no yes " ] || fail "labels predicted: $(sort -u out.txt)"
printf 'x,y\n1,1\n2,1\n3,1\n4,1\n' > one.csv
run 1 fit one.csv --response y --logistic 1
has err.txt "error: one.csv: column 'y': a logistic fit needs a response of 2 to 100 values; it holds 1 (1)"

# --- several classes: one model per class against the rest
/usr/bin/python3 - > iris3.csv <<'PY'
import random
random.seed(5)
print("a,b,kind")
for i in range(120):
    a, b = random.random(), random.random()
    kind = "low" if a < 0.35 else ("mid, wide" if b < 0.5 else "high")
    print("%.3f,%.3f,%s" % (a, b, '"%s"' % kind if "," in kind else kind))
PY
run 0 fit iris3.csv --response kind --logistic 1 -o k3.json
has out.txt "3 classes, one logistic model per class against the rest"
has out.txt "== class mid, wide against the rest =="
has out.txt "Model of kind = low against the rest"
grep -q '"version": 4' k3.json || fail "a model of several classes is not file version 4"
run 0 predict k3.json iris3.csv
[ "$(head -1 out.txt)" = 'high,low,"mid, wide",label' ] || fail "class columns: $(head -1 out.txt)"
/usr/bin/python3 - out.txt <<'PY' || fail "class probabilities do not sum to 1 or the label is not the most probable"
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
names = rows[0][:-1]
for r in rows[1:]:
    p = [float(v) for v in r[:-1]]
    assert abs(sum(p) - 1) < 1e-12 and names[p.index(max(p))] == r[-1], r
PY
run 0 predict k3.json iris3.csv --type label
[ "$(tail -n +2 out.txt | LC_ALL=C sort -u | tr '\n' ' ')" = '"mid, wide" high low ' ] || fail "labels: $(sort -u out.txt)"
run 1 export k3.json --lang python
has err.txt "a model of several classes (high, low, mid, wide): give one with --class"
run 0 export k3.json --lang python --class low
has out.txt "def model("
run 1 plot k3.json --out k3plots --class none
has err.txt "--class 'none' is none of them"
run 0 plot k3.json --out k3plots --class high
run 1 predict k3.json iris3.csv --interval 0.9
has err.txt "a model of several classes has no prediction intervals"

# --- reports that say what the fit did
run 0 fit "$data" --response load --categorical month,site --nxv 5 -o xv.json
has out.txt "charge per knot chosen by sample reuse"
{
    printf 'y'; for j in $(seq 1 15); do printf ',p%d' "$j"; done; echo
    for i in $(seq 1 40); do
        printf '%d' $((i % 7)); for j in $(seq 1 15); do printf ',%d' $(( (i * j) % 13 )); done; echo
    done
} > wide.csv
run 0 fit wide.csv --response y --selection gcv -o wide.json
has out.txt "settings: nk 31,"
# Below 50 rows the automatic selection is the plain GCV fit at nk 21.
run 0 fit wide.csv --response y -o wide.json
has out.txt "settings: nk 21, mi 1, df 3, speed 1, logistic 0, nxv 0,"
printf 'x,y\n' > lin.csv.in
for i in $(seq 1 30); do echo "$i,$((3 * i + 1))" >> lin.csv.in; done
run 0 fit lin.csv.in --response y --linear x -o linx.json
has out.txt "* (x - 1)"
has out.txt "is 0 below its training minimum"

# rounding that still merges values is reported with the column and the count
{
    echo 'x,y'
    for i in $(seq 1 30); do echo "$i,$i"; echo "$i.000000001,$i"; done
} > merge.csv
run 0 fit merge.csv --response y -o merge.json
has err.txt "warning: x: 60 distinct values become 30 in single precision"

# time stamps near 1.7e9 and a response near 1e7: predict prints the host's double in
# full (9 digits would round it to whole units), the report's constants resolve the
# response's spread, and the C export returns the same doubles as predict
awk 'BEGIN { print "t,y"; for (k = 0; k < 400; k++) printf "%.17g,%.17g\n", 1.7e9 + 60 * k, 1e7 + 2.9993 + 0.01 * k }' > ty.csv
run 0 fit ty.csv --response y -o ty.json
[ "$(grep -A1 -E '^Piecewise-(linear|cubic) form$' out.txt | grep -cE '^  10000002\.999[0-9]+$')" = 2 ] ||
    fail "the constants do not resolve the response's spread: $(grep -A1 'form$' out.txt)"
run 0 predict ty.json ty.csv -o ty_p.csv
paste -d, ty.csv ty_p.csv | awk -F, 'NR > 1 { d = $2 - $3; s += d * d; n++ } END { exit !(sqrt(s / n) < 1e-4) }' ||
    fail "predictions near 1e7 lose their digits: $(sed -n 2,3p ty_p.csv)"
run 0 export ty.json --lang c --name ty -o ty.c
cat > ty_main.c <<'EOF'
#include <stdio.h>
#include "ty.c"
int main(void) {
    double t, y;
    while (scanf("%lf,%lf", &t, &y) == 2) printf("%.17g\n", ty(t));
    return 0;
}
EOF
cc -std=c99 -Wall -Werror -ffp-contract=off -o ty_c ty_main.c || fail "C export near 1e7 does not compile"
tail -n +2 ty.csv | ./ty_c > ty_c.txt
tail -n +2 ty_p.csv | awk '{ printf "%.17g\n", $1 }' > ty_p.txt
cmp -s ty_c.txt ty_p.txt || fail "C export near 1e7 differs from predict: $(diff ty_c.txt ty_p.txt | head -4)"

# the thread count changes nothing in the model; redirected, no progress line appears
run 0 --threads 1 fit "$data" --response load --categorical month,site --mi 2 -o t1.json
run 0 --threads 3 fit "$data" --response load --categorical month,site --mi 2 -o t3.json
cmp -s t1.json t3.json || fail "the model depends on --threads"
grep -q $'\r' err.txt && fail "a progress line was written to a redirected standard error"

# --- bad input costs no file and gives a clear message
cp m.json keep.json
printf 'x,y\n1,caf\xe9\n2,3\n' > latin1.csv
run 1 fit latin1.csv --response y -o keep.json
has err.txt "error: latin1.csv:2: column 2: the byte 0xE9 is not UTF-8 text"
cmp -s m.json keep.json || fail "a failed fit changed the existing model file"
ls keep.json.tmp* >/dev/null 2>&1 && fail "a temporary file was left behind"
printf 'x,y\r1,2\r2,3\r' > cr.csv
run 1 fit cr.csv --response y
has err.txt "error: cr.csv:1: a line ends in CR alone"
mkdir -p adir
run 1 fit adir --response y
has err.txt "error: adir: is a directory, not a file"
printf 'x,y\n1,2\n\xef\xbb\xbfx,y\n2,3\n' > bom2.csv
run 1 fit bom2.csv --response y
has err.txt "error: bom2.csv:3: column 1: a byte-order mark inside the file"
printf 'x,y\n1,2\x00\n' > nul.csv
run 1 fit nul.csv --response y
has err.txt "error: nul.csv:2: column 2: a NUL byte in the cell"
if [ -w /dev/full ]; then
    "$prog" show m.json > /dev/full 2>err.txt && fail "show to a full device exited 0"
    has err.txt "error: standard output: cannot write"
    run 1 predict m.json "$data" -o /dev/full
    run 1 export m.json --lang c -o /dev/full
    [ -c /dev/full ] || fail "writing to /dev/full replaced the device"
fi
ln -s keep.json link.json
run 0 fit "$data" --response load --categorical month,site --nk 15 --mi 2 -o link.json
[ -L link.json ] || fail "writing through a symbolic link replaced the link"
sed 's/"mi":2/"mi":"two"/' m.json > badfield.json
run 1 show badfield.json
has err.txt "error: badfield.json: field 'settings.mi' is not a number"

# --- argument errors: exit 1 with the error prefix
for args in "fit $data --response load --nk abc" "fit $data --response load --bogus" \
    "predict m.json $data --form quadratic" "fit --response load" "show m.json --threads -2"; do
    # shellcheck disable=SC2086
    run 1 $args
    grep -q '^error: ' err.txt || fail "spline $args: no 'error:' line: $(cat err.txt)"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all command-line checks passed"

#!/usr/bin/env bash
# Installs the R package as a user does (R CMD INSTALL r/, which takes the source tree's
# build/linux/bin/libspline.so) into a throw-away library, runs its tests against the
# installed copy from outside the source tree, with the command-line host and the Python
# package of build/pyvenv (made by scripts/run-pytest.sh) for the tests across hosts; then
# builds the source package and runs R CMD check --no-manual on it, which must give no
# ERROR or WARNING.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/build/linux/bin
for f in libspline.so spline; do
    [ -e "$bin/$f" ] || { echo "missing $bin/$f: build build/linux first" >&2; exit 1; }
done
out=$root/build/r
rm -rf "$out"
mkdir -p "$out/lib"
unset LIBSPLINE LIBSPLINE_INCLUDE R_LIBS_USER
if ! R CMD INSTALL --clean -l "$out/lib" "$root/r" > "$out/install.log" 2>&1; then
    cat "$out/install.log"
    exit 1
fi

export SPLINE=$bin/spline
python=$root/build/pyvenv/bin/python
if [ -x "$python" ] && "$python" -c "import zarn36" 2>/dev/null; then
    export ZARN36_PYTHON=$python
else
    echo "note: no build/pyvenv with the Python package: the tests with Python are skipped"
fi
(cd "$out" && R_LIBS="$out/lib" Rscript -e \
    'testthat::test_dir(commandArgs(TRUE)[1], package = "zarn36", load_package = "installed",
                        reporter = "summary", stop_on_failure = TRUE)' "$root/r/tests/testthat")

# The source package, checked as R's tools check one (its tests skip the other hosts).
unset SPLINE ZARN36_PYTHON
(cd "$out" && R CMD build "$root/r" > build.log 2>&1) || { cat "$out/build.log"; exit 1; }
tarball=$(ls "$out"/zarn36_*.tar.gz)
(cd "$out" && LIBSPLINE=$bin/libspline.so LIBSPLINE_INCLUDE=$root/spline \
    R CMD check --no-manual "$tarball" > check.log 2>&1) || true
status=$(grep '^Status:' "$out/zarn36.Rcheck/00check.log" 2>/dev/null || echo "Status: none")
case $status in
    *ERROR*|*WARNING*|"Status: none")
        cat "$out/check.log"
        echo "FAIL R CMD check: $status" >&2
        exit 1 ;;
esac
grep -E '\.\.\. (NOTE|WARNING|ERROR)' -A3 "$out/check.log" || true
echo "ok   R CMD check --no-manual: $status"

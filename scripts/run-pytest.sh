#!/usr/bin/env bash
# Installs the Python package into a throw-away venv (Debian's packages seen through
# --system-site-packages, no package index) and runs its tests against the installed
# copy, from outside the source tree. The package carries build/linux/bin/libspline.so;
# the tests also use the command-line host build/linux/bin/spline. Fails when no test is
# collected. With SANITIZED=DIR (a build made with -DNUMLIB_SANITIZE=ON, e.g. build/asan)
# the tests run a second time against DIR/bin/libspline.so, with the AddressSanitizer and
# UndefinedBehaviorSanitizer runtimes preloaded into Python.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/build/linux/bin
for f in libspline.so spline; do
    [ -e "$bin/$f" ] || { echo "missing $bin/$f: build build/linux first" >&2; exit 1; }
done
venv=$root/build/pyvenv
rm -rf "$venv" "$root/python/build" "$root"/python/*.egg-info
/usr/bin/python3 -m venv --system-site-packages "$venv"
SPLINE_BUILD_LIB=$bin/libspline.so "$venv/bin/pip" install -q --no-build-isolation --no-index \
    "$root/python"
rm -rf "$root/python/build" "$root"/python/*.egg-info
unset SPLINE_LIB PYTHONPATH
export SPLINE=$bin/spline ZARN36_INSTALLED=$venv
status=0
(cd "$venv" && "$venv/bin/python" -m pytest -q -p no:cacheprovider --rootdir "$root/python/tests" \
    "$root/python/tests" "$@") || status=$?
if [ "$status" -eq 5 ]; then
    echo "no Python tests were collected" >&2
    exit 1
fi
if [ "$status" -eq 0 ] && [ -n "${SANITIZED:-}" ]; then
    lib=$(cd "$SANITIZED" && pwd)/bin/libspline.so
    [ -e "$lib" ] || { echo "missing $lib: build $SANITIZED first" >&2; exit 1; }
    echo "the same tests against $lib under AddressSanitizer and UndefinedBehaviorSanitizer"
    preload=$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)
    (cd "$venv" && SPLINE_LIB=$lib LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$venv/bin/python" -m pytest -q \
        -p no:cacheprovider --rootdir "$root/python/tests" "$root/python/tests" "$@") || status=$?
fi
exit "$status"

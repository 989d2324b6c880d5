#!/usr/bin/env bash
# Runs the Python module's tests against the Linux build (build/linux/bin): the spline
# library and the command-line host. Fails when no test is collected.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(pwd)/build/linux/bin
for f in libzarn36.so spline; do
    [ -e "$bin/$f" ] || { echo "missing $bin/$f: build build/linux first" >&2; exit 1; }
done
export ZARN36_LIB=$bin/libzarn36.so SPLINE=$bin/spline
export PYTHONPATH=$(pwd)/python${PYTHONPATH:+:$PYTHONPATH}
status=0
/usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests "$@" || status=$?
if [ "$status" -eq 5 ]; then
    echo "no Python tests were collected" >&2
    exit 1
fi
exit "$status"

#!/usr/bin/env bash
# Builds the spline library and the demo host, then fits and predicts the sample data
# set (tools/demo/sample.csv, or the CSV file given as argument).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DNUMLIB_TESTS=OFF -DNUMLIB_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target demo >/dev/null
build/demo/bin/demo "$@"

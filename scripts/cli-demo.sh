#!/usr/bin/env bash
# Builds the spline library and the command-line host into build/linux, then fits the
# shipped sample (data/sample.csv), prints the report and writes the model and the plots
# to build/demo-out/ (or the directory given as argument).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux -j "$(nproc)" --target zarn36 spline spline_exe >/dev/null
build/linux/bin/spline demo --out "${1:-build/demo-out}"

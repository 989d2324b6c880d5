#!/usr/bin/env bash
# All tests: Linux unit tests, the same tests under ASan/UBSan, and the 32-bit Windows
# build under Wine compared bit for bit with the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
step() { printf '\n== %s\n' "$*"; }

step "Linux build and unit tests"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs"

if [ -f scripts/run-pytest.sh ]; then
    step "Python module"
    bash scripts/run-pytest.sh
fi

step "AddressSanitizer + UndefinedBehaviorSanitizer build and unit tests"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMLIB_SANITIZE=ON -DNUMLIB_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j "$jobs"

step "Windows build (mingw-w64 i686) and Wine"
bash scripts/test-windows.sh

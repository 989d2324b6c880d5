#!/usr/bin/env bash
# All tests: Linux unit tests, the Python module, the R package, the unit tests under
# ASan/UBSan, the concurrency tests under ThreadSanitizer, the 32-bit and 64-bit Windows
# builds under Wine compared bit for bit with the Linux build, and the release's packages
# taken by hosts from outside the source tree. JOBS sets the build and test parallelism
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
started=$SECONDS
step_name=""
step_start=$SECONDS
step() {  # prints the time of the step before, then the heading of the next
    [ -z "$step_name" ] || printf -- '-- %s: %d s\n' "$step_name" $((SECONDS - step_start))
    step_name=$1
    step_start=$SECONDS
    printf '\n== %s\n' "$1"
}

step "Linux build and unit tests"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs"

if [ -f scripts/run-pytest.sh ]; then
    step "Python module"
    bash scripts/run-pytest.sh
fi

step "R package: installed into a throw-away library, its tests, R CMD check"
bash scripts/run-rtests.sh

step "AddressSanitizer + UndefinedBehaviorSanitizer build and unit tests"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMLIB_SANITIZE=ON -DNUMLIB_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j "$jobs"
# The Python package's tests once more, against the sanitized host core.
SANITIZED=build/asan bash scripts/run-pytest.sh

step "ThreadSanitizer build: concurrency tests (names matching Concurrent|Threads), host comparison"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNUMLIB_TSAN=ON -DNUMLIB_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
tsan_filter='Concurrent|Threads'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -R "$tsan_filter" --no-tests=error
# The host comparison's calls through the exports on 8 threads: no report, and the
# output of the Linux build without threads.
mkdir -p build/cmp
build/linux/bin/hostcmp build/linux/bin > build/cmp/tsan-want.txt
if ! ZARN36_THREADS=8 DLLQUANTILE_THREADS=8 TSAN_OPTIONS="halt_on_error=1" timeout -k 10 600 \
        build/tsan/bin/hostcmp build/tsan/bin > build/cmp/tsan-8.txt 2> build/cmp/tsan-8.err; then
    echo "FAIL host comparison under ThreadSanitizer, threads=8"
    grep -v '^hostcmp: [A-Z0-9_]*_THREADS=' build/cmp/tsan-8.err | head -80
    exit 1
fi
cmp build/cmp/tsan-want.txt build/cmp/tsan-8.txt
echo "ok   host comparison under ThreadSanitizer, threads=8: $(wc -l < build/cmp/tsan-8.txt) values agree"

step "Windows builds (mingw-w64 i686 and x86_64) under Wine"
bash scripts/test-windows.sh

step "Release: install, CMake package, pkg-config, Debian package, Windows archives, consumer hosts"
bash tests/consumer/run.sh

step "All passed in $((SECONDS - started)) s"

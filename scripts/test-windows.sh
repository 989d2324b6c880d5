#!/usr/bin/env bash
# Builds the 32-bit (build/win) and 64-bit (build/win64) Windows DLLs, checks their export
# and import tables, runs the host comparison under 32-bit and 64-bit Wine and on Linux at
# several thread settings against the Linux build with none, pel3's arithmetic check and
# the window tests of pel1 on both Windows builds.
#
# Wine prefixes: WINEPREFIX (default build/wineprefix) for the 32-bit programs,
# WINEPREFIX64 (default build/wineprefix64, created as win64) for the 64-bit ones.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

# Per flavour (its build directory): toolchain file, binutils prefix, PE format, Wine
# loader, Wine prefix and the architecture a new prefix is created with.
flavours=(win win64)
declare -A toolchain=([win]=cmake/mingw-i686.cmake [win64]=cmake/mingw-x86_64.cmake)
declare -A binutils=([win]=i686-w64-mingw32 [win64]=x86_64-w64-mingw32)
declare -A format=([win]=pei-i386 [win64]=pei-x86-64)
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
declare -A loader=([win]=wine [win64]=$wine64)
declare -A prefix=([win]=${WINEPREFIX:-$PWD/build/wineprefix} [win64]=${WINEPREFIX64:-$PWD/build/wineprefix64})
declare -A arch=([win]="" [win64]=win64)

for f in "${flavours[@]}"; do
    cmake -S . -B "build/$f" -DCMAKE_TOOLCHAIN_FILE="${toolchain[$f]}" >/dev/null
    cmake --build "build/$f" -j "$jobs"
done
[ -x build/linux/bin/hostcmp ] || { cmake -S . -B build/linux >/dev/null; cmake --build build/linux -j "$jobs"; }

fail=0
seconds() { echo "$(( $(date +%s%N) / 1000000 ))"; }
since() { local ms=$(( $(seconds) - $1 )); printf '%d.%01d s' $((ms / 1000)) $((ms % 1000 / 100)); }

exports() { "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR>1 {print $3}' | sort | tr '\n' ' '; }
imports() { "$objdump" -p "$1" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' '; }
check_dll() {  # flavour, name, expected exports
    local dll=build/$1/bin/$2.dll got want fmt
    fmt=$("$objdump" -f "$dll" | awk '/file format/ {print $NF}')
    if [ "$fmt" != "${format[$1]}" ]; then echo "FAIL $dll is $fmt, want ${format[$1]}"; fail=1; fi
    got=$(exports "$dll"); want=$(printf '%s\n' $3 | sort | tr '\n' ' ')
    if [ "$got" != "$want" ]; then echo "FAIL $dll exports: [$got], want [$want]"; fail=1; fi
    for imp in $(imports "$dll"); do
        case "${imp^^}" in
            KERNEL32.DLL|MSVCRT.DLL) ;;
            USER32.DLL) [ "$2" = pel1 ] || { echo "FAIL $dll imports $imp"; fail=1; } ;;
            *) echo "FAIL $dll imports $imp"; fail=1 ;;
        esac
    done
    echo "ok   $dll ($fmt) exports: $got imports: $(imports "$dll")"
}
for f in "${flavours[@]}"; do
    objdump=${binutils[$f]}-objdump
    check_dll "$f" zarn36 "_dll_zarn36 _dll_zarn36_predict"
    check_dll "$f" dllquantile "dllquantile dllsubmat"
    check_dll "$f" dllindex "dll_IndxBetween dll_recserrowprodindx"
    check_dll "$f" pel3 "_dllrnd1 _dllrndu1 _dllrnd2 _dllrndu2 _dllsobol"
    check_dll "$f" pel1 "_dllMessageBox _dllMoveWindow _dllShowWindow"
    check_dll "$f" spline "$(grep -o 'SPLINE_API [^(]*(' spline/spline.h | grep -o 'spline_[a-z_]*' | tr '\n' ' ')"
done

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Sets `wine` to the command that runs a program under the Wine of a flavour, in its
# prefix, and `dir` to the flavour's bin directory as Windows sees it.
use_wine() {
    wine=(env WINEPREFIX="${prefix[$1]}")
    [ -z "${arch[$1]}" ] || wine+=(WINEARCH="${arch[$1]}")
    dir=$("${wine[@]}" timeout -k 10 300 winepath -w "build/$1/bin" 2>/dev/null)
    wine+=("${loader[$1]}")
}

# Host comparison. Every run must print exactly what Linux prints with no thread setting.
# `threads` is the value of ZARN36_THREADS and DLLQUANTILE_THREADS, or "unset".
mkdir -p build/cmp
lines=0
thread_env() {
    if [ "$1" = unset ]; then echo "-u ZARN36_THREADS -u DLLQUANTILE_THREADS"
    else echo "ZARN36_THREADS=$1 DLLQUANTILE_THREADS=$1"; fi
}
compare() {  # platform, threads, command...
    local platform=$1 threads=$2 out=build/cmp/$1-$2.txt err=build/cmp/$1-$2.err start rc=0
    shift 2
    start=$(seconds)
    # shellcheck disable=SC2046
    env $(thread_env "$threads") timeout -k 10 600 "$@" > "$out.raw" 2> "$err" || rc=$?
    tr -d '\r' < "$out.raw" > "$out"; rm -f "$out.raw"
    sed -i 's/\r$//' "$err"
    local took; took=$(since "$start")
    if [ "$rc" -ne 0 ]; then
        echo "FAIL host comparison $platform threads=$threads: exit status $rc ($took)"
        grep -v '^hostcmp: [A-Z0-9_]*_THREADS=' "$err" | tail -5 || true
        fail=1; return
    fi
    if [ "$threads" != unset ] && ! { grep -qx "hostcmp: ZARN36_THREADS=$threads" "$err" &&
                                    grep -qx "hostcmp: DLLQUANTILE_THREADS=$threads" "$err"; }; then
        echo "FAIL host comparison $platform threads=$threads: the setting did not reach the host"
        fail=1; return
    fi
    if [ "$platform-$threads" = linux-unset ]; then
        lines=$(wc -l < "$out")
        if [ "$lines" -eq 0 ]; then echo "FAIL host comparison: Linux printed nothing"; fail=1; fi
        echo "ok   host comparison linux threads=unset: $lines values ($took)"
    elif ! cmp -s build/cmp/linux-unset.txt "$out"; then
        echo "FAIL host comparison $platform threads=$threads differs from linux threads=unset ($took)"
        diff build/cmp/linux-unset.txt "$out" | head -40 || true
        fail=1
    else
        echo "ok   host comparison $platform threads=$threads: $lines values agree bit for bit ($took)"
    fi
}
for threads in unset 2 3 8; do
    compare linux "$threads" build/linux/bin/hostcmp build/linux/bin
done
for f in "${flavours[@]}"; do
    use_wine "$f"
    for threads in unset 8; do
        compare "$f" "$threads" "${wine[@]}" "build/$f/bin/hostcmp.exe" "$dir"
    done
done

# pel3's integer generator steps against the double-precision ones, on each Windows build.
for f in "${flavours[@]}"; do
    [ -x "build/$f/bin/pel3_check.exe" ] || continue
    start=$(seconds)
    use_wine "$f"
    if timeout -k 10 600 "${wine[@]}" "build/$f/bin/pel3_check.exe" > "build/cmp/pel3-$f.txt" 2>/dev/null; then
        echo "ok   pel3 arithmetic check under Wine, $f: $(tr -d '\r' < "build/cmp/pel3-$f.txt" | tail -1) ($(since "$start"))"
    else
        echo "FAIL pel3 arithmetic check under Wine, $f"; tr -d '\r' < "build/cmp/pel3-$f.txt" | tail -20; fail=1
    fi
done

for f in "${flavours[@]}"; do
    [ -x "build/$f/bin/winpel1.exe" ] || continue
    start=$(seconds)
    use_wine "$f"
    if timeout -k 10 300 xvfb-run -a "${wine[@]}" "build/$f/bin/winpel1.exe" "$dir" \
           2>/dev/null | tr -d '\r'; then
        echo "ok   pel1 window tests under Wine, $f ($(since "$start"))"
    else
        echo "FAIL pel1 window tests under Wine, $f"; fail=1
    fi
done
# The host core's DLL: the C host fits the sample under Wine and prints the report and
# writes the model file of the Linux build.
settings='{"response": "load", "categorical": ["month", "site"], "nk": 21, "mi": 2}'
build/linux/bin/capi_demo data/sample.csv "$settings" build/cmp/capi-linux.json > build/cmp/capi-linux.txt
for f in "${flavours[@]}"; do
    start=$(seconds)
    use_wine "$f"
    if timeout -k 10 300 "${wine[@]}" "build/$f/bin/capi_demo.exe" data/sample.csv "$settings" \
           "$dir\\capi-model.json" 2>/dev/null | tr -d '\r' > "build/cmp/capi-$f.txt" &&
       cmp -s build/cmp/capi-linux.txt "build/cmp/capi-$f.txt" &&
       cmp -s build/cmp/capi-linux.json "build/$f/bin/capi-model.json"; then
        echo "ok   spline.dll under Wine, $f: the C host's report and model file equal Linux's ($(since "$start"))"
    else
        echo "FAIL spline.dll under Wine, $f: the C host's report or model file differs from Linux's"
        diff build/cmp/capi-linux.txt "build/cmp/capi-$f.txt" | head -20 || true
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "Windows: all passed"
exit "$fail"

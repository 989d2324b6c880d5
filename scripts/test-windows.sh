#!/usr/bin/env bash
# Builds the 32-bit Windows DLLs, checks their export and import tables, runs the host
# comparison under Wine against the Linux build, and the window tests of pel1.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
cmake --build build/win -j "$jobs"
[ -x build/linux/bin/hostcmp ] || { cmake -S . -B build/linux >/dev/null; cmake --build build/linux -j "$jobs"; }

fail=0
exports() { i686-w64-mingw32-objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/\[/ && NR>1 {print $3}' | sort | tr '\n' ' '; }
imports() { i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' '; }
check_dll() {  # name, expected exports
    local dll=build/win/bin/$1.dll got want
    got=$(exports "$dll"); want=$(printf '%s\n' $2 | sort | tr '\n' ' ')
    if [ "$got" != "$want" ]; then echo "FAIL $1.dll exports: [$got], want [$want]"; fail=1; fi
    for imp in $(imports "$dll"); do
        case "${imp^^}" in KERNEL32.DLL|MSVCRT.DLL|USER32.DLL) ;; *) echo "FAIL $1.dll imports $imp"; fail=1 ;; esac
    done
    echo "ok   $1.dll exports: $got imports: $(imports "$dll")"
}
check_dll zarn36 "_dll_zarn36 _dll_zarn36_predict"
check_dll dllquantile "dllquantile dllsubmat"
check_dll dllindex "dll_IndxBetween dll_recserrowprodindx"
check_dll pel3 "_dllrnd1 _dllrndu1 _dllrnd2 _dllrndu2 _dllsobol"
check_dll pel1 "_dllMessageBox _dllMoveWindow _dllShowWindow"

export WINEPREFIX=${WINEPREFIX:-$PWD/build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p build/cmp
build/linux/bin/hostcmp build/linux/bin > build/cmp/linux.txt
timeout 600 wine build/win/bin/hostcmp.exe "$(winepath -w build/win/bin)" 2>/dev/null | tr -d '\r' > build/cmp/windows.txt
lines=$(wc -l < build/cmp/linux.txt)
if [ "$lines" -eq 0 ] || ! cmp -s build/cmp/linux.txt build/cmp/windows.txt; then
    echo "FAIL host comparison: Linux and Windows builds differ ($lines lines)"
    diff build/cmp/linux.txt build/cmp/windows.txt | head -40 || true
    fail=1
else
    echo "ok   host comparison: $lines values agree bit for bit"
fi

if [ -x build/win/bin/winpel1.exe ]; then
    if timeout 300 xvfb-run -a wine build/win/bin/winpel1.exe "$(winepath -w build/win/bin)" 2>/dev/null | tr -d '\r'; then
        echo "ok   pel1 window tests under Wine"
    else
        echo "FAIL pel1 window tests under Wine"; fail=1
    fi
fi
[ "$fail" -eq 0 ] && echo "Windows: all passed"
exit "$fail"

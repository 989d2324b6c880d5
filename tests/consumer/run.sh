#!/usr/bin/env bash
# The release as its users take it, each from outside the source tree:
# - `cmake --install` of build/linux into a fresh prefix: libraries with their SONAME and
#   links, one header per library (declaring what the library exports, as its page
#   documents it), pkg-config files, the CMake package, `spline --version`, the docs;
# - an out-of-tree CMake project (tests/consumer) that finds the package and runs the
#   consumer host, as C and as C++, against every library; the same host through pkg-config;
# - the Debian package (cpack -G DEB): its control fields, its files (exactly those of the
#   install), unpacked with dpkg -x and used as above, then installed into a throw-away
#   root with dpkg and removed again, leaving nothing;
# - the Windows archives (cpack -G ZIP in build/win and build/win64): their files, each
#   DLL's exports against its .def file and header, and the consumer host built with the
#   mingw-w64 compilers against the unpacked archive and run under 32-bit and 64-bit Wine
#   (also reading every DLL's version resource).
# Needs build/linux, build/win and build/win64 built (scripts/test-all.sh builds them).
# Wine prefixes as scripts/test-windows.sh: WINEPREFIX, WINEPREFIX64.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${JOBS:-$(nproc)}
work=$root/build/consumer
rm -rf "$work"
mkdir -p "$work"
headers="/usr/bin/python3 $root/tests/consumer/check_headers.py"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' build/linux/CMakeCache.txt)
major=${version%%.*}
[ -n "$version" ] && [ -n "$libdir" ] || { echo "FAIL build/linux is not configured"; exit 1; }
libs=(zarn36 dllquantile dllindex pel3 pel1)
[ -e build/linux/bin/libspline.so ] && libs+=(spline)
spline_flag=""
[[ " ${libs[*]} " == *" spline "* ]] && spline_flag=-DHAVE_SPLINE

fail=0
bad() { echo "FAIL $*"; fail=1; }
seconds() { echo "$(( $(date +%s%N) / 1000000 ))"; }
since() { local ms=$(( $(seconds) - $1 )); printf '%d.%01d s' $((ms / 1000)) $((ms % 1000 / 100)); }
sorted() { LC_ALL=C sort | tr '\n' ' '; }
# The functions a header declares, and its check against the library's page.
declared() { $headers names "$1" | sorted; }
check_doc() {  # header, page
    if [ -f "$2" ]; then $headers docs "$1" "$2" || fail=1; else bad "no page $2 for $1"; fi
}

# An installed tree (a prefix): files, links, SONAMEs, exports, headers, pkg-config.
check_tree() {  # prefix, label
    local p=$1 what=$2 l so soname h
    for l in "${libs[@]}"; do
        so=$p/$libdir/lib$l.so
        if [ ! -f "$so.$version" ] || [ -L "$so.$version" ]; then bad "$what: no $so.$version"; continue; fi
        [ "$(readlink "$so.$major")" = "lib$l.so.$version" ] || bad "$what: lib$l.so.$major is not a link to lib$l.so.$version"
        [ "$(readlink "$so")" = "lib$l.so.$major" ] || bad "$what: lib$l.so is not a link to lib$l.so.$major"
        soname=$(readelf -d "$so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ "$soname" = "lib$l.so.$major" ] || bad "$what: lib$l.so.$version has SONAME [$soname]"
        h=$p/include/numlibs/$l.h
        if [ ! -f "$h" ]; then bad "$what: no $h"; continue; fi
        local exports names
        exports=$(nm -D --defined-only "$so.$version" | awk '{print $3}' | sorted)
        names=$(declared "$h")
        [ "$exports" = "$names" ] || bad "$what: lib$l.so exports [$exports], $l.h declares [$names]"
        [ ! -f "docs/$l.md" ] || check_doc "$h" "$p/share/doc/numlibs/$l.md"
        [ "$(PKG_CONFIG_LIBDIR=$p/$libdir/pkgconfig pkg-config --modversion "$l")" = "$version" ] ||
            bad "$what: pkg-config $l is not version $version"
    done
    for f in "$libdir/cmake/numlibs/numlibsConfig.cmake" "$libdir/cmake/numlibs/numlibsConfigVersion.cmake" \
             share/doc/numlibs/install.md bin/spline; do
        [ -f "$p/$f" ] || bad "$what: no $f"
    done
    [ "$("$p/bin/spline" --version)" = "spline $version" ] || bad "$what: spline --version is not 'spline $version'"
    # The demo fits the sample installed beside the program, not the source tree's.
    "$p/bin/spline" demo --out "$work/demo-${what// /_}" > "$work/demo.txt" 2>&1 &&
        grep -qF "spline fit $p/share/numlibs/sample.csv " "$work/demo.txt" ||
        bad "$what: spline demo does not fit the installed sample: $(head -3 "$work/demo.txt")"
}

# The consumer host through find_package and through pkg-config, against a prefix.
consume() {  # prefix, label, work folder
    local p=$1 what=$2 b=$work/$3 l h failed=$fail
    fail=0
    if ! cmake -S tests/consumer -B "$b/cmake" -DCMAKE_PREFIX_PATH="$p" -DWANT_VERSION="$version" \
            -DCMAKE_BUILD_TYPE=Release > "$b.cmake.log" 2>&1 ||
       ! cmake --build "$b/cmake" -j "$jobs" >> "$b.cmake.log" 2>&1; then
        bad "$what: the CMake host project does not build"; tail -20 "$b.cmake.log"; return
    fi
    grep -q "^numlibs_DIR:PATH=$p/" "$b/cmake/CMakeCache.txt" || bad "$what: find_package found another numlibs"
    for h in host_c host_cxx; do
        "$b/cmake/$h" "$p/$libdir" > "$b.$h.txt" || { bad "$what: $h"; cat "$b.$h.txt"; }
    done
    for l in "${libs[@]}"; do
        readelf -d "$b/cmake/host_c" | grep -q "NEEDED.*\[lib$l.so.$major\]" ||
            bad "$what: host_c does not need lib$l.so.$major"
    done
    local flags
    if ! flags=$(PKG_CONFIG_LIBDIR=$p/$libdir/pkgconfig pkg-config --cflags --libs "${libs[@]}") ||
       ! cc -std=c99 -Wall -Wextra -Werror -pedantic -DNUMLIBS_WANT_VERSION="\"$version\"" $spline_flag \
            tests/consumer/host.c -o "$b.host_pc" $flags -ldl -Wl,-rpath,"$p/$libdir" 2> "$b.pc.log"; then
        bad "$what: the host does not build through pkg-config"; cat "$b.pc.log"; return
    fi
    "$b.host_pc" "$p/$libdir" > "$b.host_pc.txt" || { bad "$what: host through pkg-config"; cat "$b.host_pc.txt"; }
    [ "$fail" -ne 0 ] || echo "ok   $what: CMake host (C, C++) and pkg-config host: $(tail -1 "$b.host_pc.txt")"
    fail=$((fail | failed))
}

# ---- cmake --install ----
start=$(seconds)
prefix=$work/prefix
cmake --install build/linux --prefix "$prefix" > /dev/null
check_tree "$prefix" "install"
consume "$prefix" "install" install
if cmake -S tests/consumer -B "$work/next-major" -DCMAKE_PREFIX_PATH="$prefix" \
        -DWANT_VERSION=$((major + 1)).0.0 > "$work/next-major.log" 2>&1; then
    bad "find_package(numlibs $((major + 1)).0.0) accepts version $version"
fi
echo "ok   install: ${libs[*]} with headers, SONAME lib<name>.so.$major, pkg-config, CMake package ($(since "$start"))"

# ---- Debian package ----
start=$(seconds)
arch=$(dpkg --print-architecture)
(cd build/linux && cpack -G DEB > "$work/cpack-deb.log" 2>&1) || { bad "cpack -G DEB"; tail -20 "$work/cpack-deb.log"; }
deb=build/linux/packages/numlibs_${version}_$arch.deb
for kv in "Package=numlibs" "Version=$version" "Architecture=$arch"; do
    [ "$(dpkg-deb -f "$deb" "${kv%%=*}")" = "${kv#*=}" ] || bad "$deb: ${kv%%=*} is not ${kv#*=}"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || bad "$deb: Depends names no libc6"
DESTDIR=$work/stage cmake --install build/linux --prefix /usr > /dev/null
want=$(cd "$work/stage" && find . -mindepth 1 | sorted)
got=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|/$||' | grep -vx '\.' | sorted)
[ "$want" = "$got" ] || { bad "$deb: its files differ from the install's"; diff <(tr ' ' '\n' <<< "$want") <(tr ' ' '\n' <<< "$got") || true; }
dpkg -x "$deb" "$work/debx"
check_tree "$work/debx/usr" "deb (dpkg -x)"
consume "$work/debx/usr" "deb (dpkg -x)" deb
# Installed into a throw-away root with dpkg, then purged: nothing of it may stay.
droot=$work/root
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates" "$droot/var/lib/dpkg/triggers"
: > "$droot/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$droot" --force-not-root --force-script-chrootless --force-depends --log=/dev/null)
if "${dpkg_root[@]}" -i "$deb" > "$work/dpkg-i.log" 2>&1 &&
   dpkg --root="$droot" -s numlibs 2>/dev/null | grep -qx 'Status: install ok installed'; then
    check_tree "$droot/usr" "deb (dpkg -i)"
    "${dpkg_root[@]}" --purge numlibs > "$work/dpkg-r.log" 2>&1 || { bad "dpkg --purge numlibs"; cat "$work/dpkg-r.log"; }
    left=$(cd "$droot" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
                                      ! -path './var/lib/dpkg/*')
    [ -z "$left" ] || bad "deb: left after dpkg --purge: $left"
else
    bad "dpkg -i $deb into a throw-away root"; cat "$work/dpkg-i.log"
fi
echo "ok   deb: $(basename "$deb"), $(dpkg-deb -c "$deb" | wc -l) entries, Depends: $(dpkg-deb -f "$deb" Depends) ($(since "$start"))"

# ---- Windows archives ----
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
declare -A width=([win]=32 [win64]=64)
declare -A binutils=([win]=i686-w64-mingw32 [win64]=x86_64-w64-mingw32)
declare -A format=([win]=pei-i386 [win64]=pei-x86-64)
declare -A loader=([win]=wine [win64]=$wine64)
declare -A prefixes=([win]=${WINEPREFIX:-$root/build/wineprefix} [win64]=${WINEPREFIX64:-$root/build/wineprefix64})
declare -A arch=([win]="" [win64]=win64)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for f in win win64; do
    start=$(seconds)
    t=${binutils[$f]}
    wlibs=()
    for l in "${libs[@]}"; do [ -f "build/$f/bin/$l.dll" ] && wlibs+=("$l"); done
    [ "${#wlibs[@]}" -eq "${#libs[@]}" ] || bad "$f: built DLLs [${wlibs[*]}], Linux libraries [${libs[*]}]"
    (cd "build/$f" && cpack -G ZIP > "$work/cpack-$f.log" 2>&1) || { bad "cpack -G ZIP in build/$f"; tail -20 "$work/cpack-$f.log"; continue; }
    name=numlibs-$version-win${width[$f]}
    mkdir -p "$work/$f"
    (cd "$work/$f" && cmake -E tar xf "$root/build/$f/packages/$name.zip")
    z=$work/$f/$name
    want="README.txt doc/install.md"
    for l in "${wlibs[@]}"; do
        want+=" bin/$l.dll include/numlibs/$l.h lib/$l.def"
        [ -f "docs/$l.md" ] && want+=" doc/$l.md"
    done
    want=$(tr ' ' '\n' <<< "$want" | sorted)
    got=$(cd "$z" && find . -type f | sed 's|^\./||' | sorted)
    [ "$want" = "$got" ] || bad "$name.zip holds [$got], want [$want]"
    imp=$work/$f/imp
    mkdir -p "$imp"
    link=() dlls=()
    for l in "${wlibs[@]}"; do
        dll=$z/bin/$l.dll
        fmt=$("$t-objdump" -f "$dll" | awk '/file format/ {print $NF}')
        [ "$fmt" = "${format[$f]}" ] || bad "$name: $l.dll is $fmt, want ${format[$f]}"
        exports=$("$t-objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                  awk '/\[/ && NR>1 {print $3}' | sorted)
        [ -f "$z/lib/$l.def" ] || { bad "$name: no lib/$l.def"; continue; }
        def=$(sed '1,/^EXPORTS/d' "$z/lib/$l.def" | awk 'NF {print $1}' | sorted)
        names=$(declared "$z/include/numlibs/$l.h")
        [ "$exports" = "$def" ] && [ "$def" = "$names" ] ||
            bad "$name: $l.dll exports [$exports], $l.def [$def], $l.h declares [$names]"
        for dep in $("$t-objdump" -p "$dll" | awk '/DLL Name:/ {print $3}'); do
            case "${dep^^}" in
                KERNEL32.DLL|MSVCRT.DLL) ;;
                USER32.DLL) [ "$l" = pel1 ] || bad "$name: $l.dll imports $dep" ;;
                *) bad "$name: $l.dll imports $dep" ;;
            esac
        done
        [ ! -f "docs/$l.md" ] || check_doc "$z/include/numlibs/$l.h" "$z/doc/$l.md"
        "$t-dlltool" -d "$z/lib/$l.def" -D "$l.dll" -l "$imp/lib$l.a"
        link+=("-l$l") dlls+=("$z/bin/$l.dll")
    done
    cflags=(-Wall -Wextra -Werror -I"$z/include" -DNUMLIBS_WANT_VERSION="\"$version\"" $spline_flag)
    if ! "$t-gcc" -std=c99 "${cflags[@]}" tests/consumer/host.c -o "$work/$f/host.exe" \
            -L"$imp" "${link[@]}" -lversion -static-libgcc 2> "$work/$f/build.log" ||
       ! "$t-gcc" -std=c99 "${cflags[@]}" tests/consumer/host.c -o "$work/$f/host-direct.exe" \
            "${dlls[@]}" -lversion -static-libgcc 2>> "$work/$f/build.log" ||
       ! "$t-g++" -std=c++11 -fsyntax-only "${cflags[@]}" tests/consumer/host.cpp 2>> "$work/$f/build.log"; then
        bad "$name: the host does not build with $t-gcc"; cat "$work/$f/build.log"; continue
    fi
    wine=(env WINEPREFIX="${prefixes[$f]}")
    [ -z "${arch[$f]}" ] || wine+=(WINEARCH="${arch[$f]}")
    bin=$("${wine[@]}" timeout -k 10 300 winepath -w "$z/bin" 2>/dev/null)
    if timeout -k 10 300 "${wine[@]}" WINEPATH="$bin" "${loader[$f]}" "$work/$f/host.exe" "$bin" \
            > "$work/$f/host.txt" 2>/dev/null; then
        echo "ok   $name.zip: ${#wlibs[@]} DLLs, headers, .def files, docs; host under Wine: $(tr -d '\r' < "$work/$f/host.txt" | tail -1) ($(since "$start"))"
    else
        bad "$name: the host under Wine"; tr -d '\r' < "$work/$f/host.txt"
    fi
done

[ "$fail" -eq 0 ] && echo "Release: all passed"
exit "$fail"

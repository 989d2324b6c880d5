#!/usr/bin/env bash
# Installs what the build, the tests and the hosts need from Debian's packages (as root);
# does nothing when everything is there already.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
pkgs="cmake g++ googletest libgtest-dev libbenchmark-dev g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64 xvfb xauth
      python3-mpmath python3-numpy python3-pytest libboost-math-dev clang libclang-rt-14-dev
      libcli11-dev nlohmann-json3-dev libeigen3-dev librsvg2-bin
      python3-venv python3-pip python3-setuptools python3-sklearn python3-pandas python3-joblib
      python3-dask python3-distributed python3-matplotlib python3-statsmodels
      pkg-config dpkg-dev file
      r-base-core r-cran-testthat r-cran-jsonlite"
missing=()
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

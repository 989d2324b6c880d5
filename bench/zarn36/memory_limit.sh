#!/usr/bin/env bash
# Fits under address-space limits (ulimit -v), one process per fit, at one worker and at
# WORKERS (default 8): the status and record hash of each, which must agree between the
# two at every limit. Usage: memory_limit.sh N NXV MB... (build/linux first).
set -uo pipefail
cd "$(dirname "$0")/../.."
bin=build/linux/bin/zarn36_memory_limit
n=$1 nxv=$2
shift 2
printf '%8s  %-24s  %-24s\n' "limit MB" "1 worker" "${WORKERS:-8} workers"
for mb in "$@"; do
    one=$( (ulimit -v $((mb * 1024)); "$bin" "$n" 1 "$nxv") 2>&1 | tail -1 )
    many=$( (ulimit -v $((mb * 1024)); "$bin" "$n" "${WORKERS:-8}" "$nxv") 2>&1 | tail -1 )
    printf '%8s  %-24s  %-24s%s\n' "$mb" "${one:-(ended)}" "${many:-(ended)}" \
        "$([ "$one" = "$many" ] || echo '  differs')"
done

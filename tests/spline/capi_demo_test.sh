#!/usr/bin/env bash
# The C99 host and the command-line host on the same data and settings: the same report
# and the same model file.
set -euo pipefail
demo=$1 prog=$2 data=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$demo" "$data" '{"response": "load", "categorical": ["month", "site"], "nk": 21, "mi": 2}' \
    "$dir/c.json" > "$dir/c.txt"
"$prog" fit "$data" --response load --categorical month,site --nk 21 --mi 2 -o "$dir/cli.json" \
    > "$dir/cli.txt" 2>/dev/null
sed -i '/^first prediction/d' "$dir/c.txt"
sed -i '/^model written to/d' "$dir/cli.txt"
diff "$dir/cli.txt" "$dir/c.txt"
cmp "$dir/cli.json" "$dir/c.json"
echo "ok   the C host's report and model file equal the command-line host's"

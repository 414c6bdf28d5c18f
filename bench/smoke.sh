#!/usr/bin/env bash
# Keeps the comparison honest between runs of make bench: the floor must print byte for
# byte what velkat prints, for both forms, and the module walker must walk.
#
#   bench/smoke.sh VELKAT BENCHFLOOR YATBUILD [BENCHWALK YAT_FMT]
set -euo pipefail
velkat=$1 floor=$2 yatbuild=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$yatbuild" synthetic 300 3 "$dir/s.yat"
"$yatbuild" demo "$dir/demo.yat"
for package in "$dir/s.yat" "$dir/demo.yat"; do
  for form in l ls; do
    "$velkat" "$form" "$package" >"$dir/velkat.out"
    "$floor" "$form" "$package" >"$dir/floor.out"
    cmp "$dir/velkat.out" "$dir/floor.out"
  done
done
if [ $# -ge 5 ]; then
  "$4" "$5" "$dir/s.yat" | grep -q '^60 items, '
fi

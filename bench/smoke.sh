#!/usr/bin/env bash
# Keeps the comparison honest between runs of make bench: the floor must write byte for
# byte what each command it stands for writes (velkat l and ls, yat list, list -l and
# info --json), and the module walker must walk.
#
#   bench/smoke.sh VELKAT YAT BENCHFLOOR BENCHFIXTURES YATBUILD [BENCHWALK YAT_FMT]
set -euo pipefail
velkat=$1 yat=$2 floor=$3 fixtures=$4 yatbuild=$5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$yatbuild" synthetic 300 3 "$dir/s.yat"
"$yatbuild" demo "$dir/demo.yat"
"$fixtures" --odd "$dir/odd.yat"
for package in "$dir/s.yat" "$dir/demo.yat" "$dir/odd.yat"; do
  for form in l ls list list-l info-json; do
    case $form in
    l | ls) "$velkat" "$form" "$package" >"$dir/command.out" ;;
    list) LC_ALL=C "$yat" list "$package" >"$dir/command.out" ;;
    list-l) LC_ALL=C "$yat" list -l "$package" >"$dir/command.out" ;;
    info-json) "$yat" info --json "$package" >"$dir/command.out" ;;
    esac
    "$floor" "$form" "$package" >"$dir/floor.out"
    cmp "$dir/command.out" "$dir/floor.out" || { echo "smoke.sh: floor $form differs on $package" >&2; exit 1; }
  done
done
if [ $# -ge 7 ]; then
  "$6" "$7" "$dir/s.yat" | grep -q '^60 items, '
fi

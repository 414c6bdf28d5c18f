#!/usr/bin/env bash
# libyat and yatfile beside what they stand for, in rounds of their own: Python's reading
# of every entry of the 65,535-entry package against zipfile's of the stored zip of the
# same names and data, extractall against yat extract (each run in a fresh directory),
# and the C lister of docs/library.md against yat list. compare.sh runs it after its own
# table, into the same results file.
#
#   bench/library.sh BUILD_DIR RUNS CPU
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
runs=$2 cpu=$3
fx=$build/fixtures
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
if [ ! -e "$build/library/libyat.so" ] || [ ! -d "$build/python/yatfile" ]; then
  printf '\nlibyat and yatfile: not built (the Python module needs pybind11-dev)\n'
  exit 0
fi
# The documented lister, built against the library of this build.
cc -std=c99 -O2 -I"$root/library" "$root/examples/yatlist.c" -L"$build/library" -lyat \
  -Wl,-rpath,"$build/library" -o "$build/bench/yatlist"
cmp -s <("$build/bench/yatlist" "$fx/s65535.yat") <("$build/yat" list "$fx/s65535.yat") ||
  { echo "library.sh: yatlist does not print what yat list prints" >&2; exit 1; }

export PYTHONPATH=$build/python
read_yat='import sys, yatfile
with yatfile.YatFile(sys.argv[1]) as y:
    for i in y.infolist(): y.read(i)'
read_zip='import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist(): z.read(i)'
extract_yat='import sys, yatfile
with yatfile.YatFile(sys.argv[1]) as y: y.extractall(".")'

declare -A ms
while read -r label median _ _; do ms[$label]=$median; done < <(
  "$build/bench/benchrun" -r "$runs" -w 2 -c "$cpu" \
    py_read "$python" -c "$read_yat" "$fx/s65535.yat" \
    --- zip_read "$python" -c "$read_zip" "$fx/s65535.zip" \
    --- c_list "$build/bench/yatlist" "$fx/s65535.yat" \
    --- yat_list "$build/yat" list "$fx/s65535.yat")
while read -r label median _ _; do ms[$label]=$median; done < <(
  "$build/bench/benchrun" -r "$runs" -w 1 -c "$cpu" -f "$fx/library-all" \
    py_extractall "$python" -c "$extract_yat" "$fx/x65535.yat" \
    --- yat_extract "$build/yat" extract "$fx/x65535.yat")

awk -v pr="${ms[py_read]}" -v zr="${ms[zip_read]}" -v cl="${ms[c_list]}" -v yl="${ms[yat_list]}" \
  -v pe="${ms[py_extractall]}" -v ye="${ms[yat_extract]}" '
  function verdict(ok) { return ok ? "met" : "MISSED" }
  BEGIN {
    printf "\nlibyat and yatfile, 65,535 entries (medians, ms)\n"
    printf "  %-34s %9.1f\n", "yatfile: read every entry", pr
    printf "  %-34s %9.1f\n", "zipfile: read every entry (stored)", zr
    printf "  %-34s %9.1f\n", "yatfile: extractall", pe
    printf "  %-34s %9.1f\n", "yat extract", ye
    printf "  %-34s %9.1f\n", "C lister (docs/library.md)", cl
    printf "  %-34s %9.1f\n", "yat list", yl
    printf "%-46s %8.2f %8s  %s\n", "yatfile read all / zipfile read all", pr / zr, "1.50", verdict(pr / zr <= 1.5)
    printf "%-46s %8.2f %8s  %s\n", "yatfile extractall / yat extract", pe / ye, "1.10", verdict(pe / ye <= 1.1)
    printf "%-46s %8.2f %8s  %s\n", "C lister / yat list", cl / yl, "1.10", verdict(cl / yl <= 1.1)
  }'

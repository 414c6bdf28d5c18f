#!/usr/bin/env bash
# Times velkat and Yat.fmt against the floor and the archive listers people use, on the
# same amount of work, and prints one table of medians and ratios from this one run.
#
#   bench/compare.sh BUILD_DIR
#
# BUILD_DIR holds velkat, Yat.fmt and bench/ (benchfixtures, benchfloor, benchrun,
# benchwalk). Fixtures go to BUILD_DIR/fixtures and are made once. BENCH_RUNS (default
# 11) sets the timed rounds after 2 warm-up rounds; BENCH_CPU the processor to pin to
# (default: the last one). The table is also written to BUILD_DIR/bench-results.txt.
# Each command against its floor is timed in rounds of its own, BENCH_FLOOR_RUNS of them
# (default 9 times BENCH_RUNS: they take milliseconds), and its ratio is the median of
# the ratios of the rounds, each of a command and its floor run side by side; so is the
# ratio of yat extract -o to the durable floor.
# BENCH_HYPERFINE=1 also times the listing commands with hyperfine, as a cross-check of
# benchrun, into BUILD_DIR/bench-hyperfine.md. BENCH_BASELINE=VELKAT times the extract-all
# recipe of another velkat in the same rounds as this one's (a before-and-after).
set -euo pipefail
# yat decodes names for a UTF-8 locale even in a pipe; the floor writes them as stored.
export LC_ALL=C

build=$(cd "$1" && pwd)
tools=$build/bench
fx=$build/fixtures
runs=${BENCH_RUNS:-11}
floor_runs=${BENCH_FLOOR_RUNS:-$((runs * 9))}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
velkat=$build/velkat
module=$build/Yat.fmt
results=$build/bench-results.txt
yat=$build/yat
baseline=${BENCH_BASELINE:-}
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "compare.sh: $baseline is not a program" >&2; exit 1; }

for program in "$velkat" "$tools"/benchfixtures "$tools"/benchfloor "$tools"/benchrun \
  "$tools"/benchwalk "$tools"/benchextract; do
  [ -e "$program" ] || { echo "compare.sh: $program is missing; build first" >&2; exit 1; }
done
for peer in bsdtar tar unzip zip cp grep xargs strace /usr/bin/time; do
  command -v "$peer" >/dev/null || { echo "compare.sh: $peer is missing" >&2; exit 1; }
done

# Fixtures: packages from the package builder, the same names as a stored zip.
if [ ! -f "$fx/complete" ] || [ "$tools/benchfixtures" -nt "$fx/complete" ]; then
  echo "Making fixtures in $fx ..."
  rm -rf "$fx"
  "$tools"/benchfixtures "$fx"
  (cd "$fx/tree" && zip -0 -q -D ../s65535.zip -@ <../tree.list)
  (cd "$fx" && zip -0 -q big.zip big.dat)
  rm -rf "$fx/tree"
  for n in 16384 65535; do
    tar -cf "$fx/x$n.tar" -C "$fx/xtree$n" -T "$fx/xtree$n.list"
    (cd "$fx/xtree$n" && zip -0 -q -D "../x$n.zip" -@ <"../xtree$n.list")
    rm -rf "$fx/xtree$n" "$fx/xtree$n.list"
  done
  touch "$fx/complete"
fi
mkdir -p "$fx/out"

# The floor stands for each command only while it writes the same bytes.
p=$fx/s65535.yat
same=yes
for form in l ls list list-l info-json; do
  case $form in
  l | ls) "$velkat" "$form" "$p" >"$fx/out/command.out" ;;
  list) "$yat" list "$p" >"$fx/out/command.out" ;;
  list-l) "$yat" list -l "$p" >"$fx/out/command.out" ;;
  info-json) "$yat" info --json "$p" >"$fx/out/command.out" ;;
  esac
  "$tools"/benchfloor "$form" "$p" >"$fx/out/floor.out"
  cmp -s "$fx/out/command.out" "$fx/out/floor.out" || { same=no; echo "compare.sh: floor $form differs" >&2; }
done
rm -f "$fx/out/command.out" "$fx/out/floor.out"

run() { "$tools"/benchrun -r "$runs" -w 2 -c "$cpu" "$@"; }
declare -A ms rss pair
collect() { # collect LABEL MEDIAN MIN RSS lines into ms[] and rss[]
  while read -r label median _ peak; do
    ms[$label]=$median
    rss[$label]=$peak
  done
}
# pairs TIMES A/B...: pair[A/B] is the median over the rounds in TIMES (benchrun -t) of
# A's time over B's in the same round.
pairs() {
  local times=$1 ratio
  shift
  for ratio in "$@"; do
    pair[$ratio]=$(awk -v a="${ratio%/*}" -v b="${ratio#*/}" '
      { for (i = 2; i <= NF; ++i) t[$1, i - 1] = $i; n = NF - 1 }
      END {
        for (i = 1; i <= n; ++i) { # in order, by insertion (mawk has no sort)
          v = t[a, i] / t[b, i]
          for (j = i - 1; j >= 1 && r[j] > v; --j) r[j + 1] = r[j]
          r[j + 1] = v
        }
        print n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
      }' "$times")
  done
}

echo "Timing on processor $cpu, $runs rounds each (medians) ..."
collect < <(run \
  velkat_l "$velkat" l "$p" --- velkat_ls "$velkat" ls "$p" \
  --- floor_l "$tools"/benchfloor l "$p" --- floor_ls "$tools"/benchfloor ls "$p" \
  --- bsdtar bsdtar -tvf "$fx/s65535.zip" --- unzip_l unzip -l "$fx/s65535.zip" \
  $([ -e "$module" ] && echo "--- module_walk $tools/benchwalk $module $p"))
[ -n "${ms[module_walk]:-}" ] || ms[module_walk]=-1
collect < <(run \
  scale_1 "$velkat" l "$fx/s1.yat" --- scale_4096 "$velkat" l "$fx/s4096.yat" \
  --- scale_16384 "$velkat" l "$fx/s16384.yat" --- scale_65535 "$velkat" l "$p")
collect < <(run -d "$fx/out" -x big.dat \
  velkat_ey "$velkat" ey "$fx/big.yat" big.dat --- cp cp "$fx/big.dat" big.dat \
  --- unzip_o unzip -o -q "$fx/big.zip")

# Extracting every file: the README's recipe against tar and unzip of the same files,
# each run in a fresh directory. One warm-up round: every run here takes seconds.
recipe='"$0" lsq "$1" | grep -av "^$" | xargs -d "\n" "$0" ey "$1"'
group=()
for n in 16384 65535; do
  group+=(--- all_velkat_$n sh -c "$recipe" "$velkat" "$fx/x$n.yat"
    --- all_tar_$n tar -xf "$fx/x$n.tar" --- all_unzip_$n unzip -qo "$fx/x$n.zip")
  [ -z "$baseline" ] || group+=(--- all_base_$n sh -c "$recipe" "$baseline" "$fx/x$n.yat")
  [ ! -x "$yat" ] || group+=(--- yat_all_$n "$yat" extract "$fx/x$n.yat")
  group+=(--- floor_all_$n "$tools"/benchextract new . "$fx/x$n.yat")
done
collect < <("$tools"/benchrun -r "$runs" -w 1 -c "$cpu" -f "$fx/all" "${group[@]:1}")
for label in all_base_16384 all_base_65535; do [ -n "${ms[$label]:-}" ] || ms[$label]=-1; done

# yat extract over a tree that exists, against tar -xf over the same existing files and
# the durable floor over its own: each replaces every file (-o: through the replace unit,
# batches made durable together). As root, on an ext4 file system of their own in a file
# (BENCH_OVER_LOOP=0 keeps them beside the fixtures): a syncfs there writes back the
# run's own files, not what every other program on the machine left unwritten, which
# made the pair's rounds anything from 2.5 to 9.8 s. tar's tree stays beside the
# fixtures: tar flushes nothing, and the next syncfs there would write back its files.
over=$fx
over_fs="the fixtures' file system"
rm -rf "$fx/over-yat" "$fx/over-tar" "$fx/over-floor"
if [ -x "$yat" ] && [ "$(id -u)" = 0 ] && [ "${BENCH_OVER_LOOP:-1}" = 1 ] &&
  command -v mkfs.ext4 >/dev/null; then
  mkdir -p "$build/over-mount"
  mountpoint -q "$build/over-mount" && umount "$build/over-mount"
  rm -f "$build/over.img"
  if truncate -s 1G "$build/over.img" && mkfs.ext4 -q -F -N 131072 "$build/over.img" &&
    mount -o loop "$build/over.img" "$build/over-mount"; then
    over=$build/over-mount
    over_fs="an ext4 of its own (loop, 1 GiB)"
    trap 'umount "$build/over-mount"; rm -f "$build/over.img"' EXIT
  else
    rm -f "$build/over.img"
  fi
fi
if [ -x "$yat" ]; then
  rm -rf "$over/over-yat" "$over/over-floor"
  mkdir -p "$fx/over-tar"
  "$yat" extract -C "$over/over-yat" "$fx/x16384.yat"
  tar -xf "$fx/x16384.tar" -C "$fx/over-tar"
  "$tools"/benchextract new "$over/over-floor" "$fx/x16384.yat"
  collect < <(run -t "$build/bench-over-times.txt" \
    yat_over_16384 "$yat" extract -o -C "$over/over-yat" "$fx/x16384.yat" \
    --- tar_over_16384 tar -xf "$fx/x16384.tar" -C "$fx/over-tar" \
    --- floor_over_16384 "$tools"/benchextract over "$over/over-floor" "$fx/x16384.yat")
  pairs "$build/bench-over-times.txt" yat_over_16384/floor_over_16384
  rm -rf "$over/over-yat" "$over/over-floor" "$fx/over-tar"
fi
[ -n "${pair[yat_over_16384/floor_over_16384]:-}" ] || pair[yat_over_16384/floor_over_16384]=-1
for label in yat_all_16384 yat_all_65535 yat_over_16384 tar_over_16384 floor_over_16384; do
  [ -n "${ms[$label]:-}" ] || ms[$label]=-1
done

for label in velkat_l scale_65535 velkat_ey all_velkat_65535 all_tar_65535; do
  [ -n "${ms[$label]:-}" ] || { echo "compare.sh: the timing runs failed" >&2; exit 1; }
done

# Each listing beside its floor, in many rounds of their own: the ratios are medians of
# the rounds' ratios.
[ -x "$yat" ] || { echo "compare.sh: $yat is missing; build first" >&2; exit 1; }
echo "Timing each listing beside its floor, $floor_runs rounds ..."
collect < <("$tools"/benchrun -r "$floor_runs" -w 3 -c "$cpu" -t "$build/bench-floor-times.txt" \
  pv_l "$velkat" l "$p" --- pf_l "$tools"/benchfloor l "$p" \
  --- pv_list "$yat" list "$p" --- pf_list "$tools"/benchfloor list "$p" \
  --- pv_list_l "$yat" list -l "$p" --- pf_list_l "$tools"/benchfloor list-l "$p" \
  --- pv_json "$yat" info --json "$p" --- pf_json "$tools"/benchfloor info-json "$p")
pairs "$build/bench-floor-times.txt" pv_l/pf_l pv_list/pf_list pv_list_l/pf_list_l pv_json/pf_json

# yat's info beside velkat l in rounds of their own (peak memory too, as benchrun reports
# it) of the 65,535 entries, and one yat info --json over 1,000 small packages against
# 1,000 runs of velkat l.
collect < <(run \
  yat_velkat_l "$velkat" l "$p" --- yat_info "$yat" info "$p" \
  --- yat_json_1000 sh -c '"$0" info --json "$1"/*.yat' "$yat" "$fx/small" \
  --- velkat_l_1000 sh -c 'for f in "$1"/*.yat; do "$0" l "$f"; done' "$velkat" "$fx/small")

# Peak memory as /usr/bin/time -v reports it, in KiB: peak OUTPUT-FILE COMMAND...
peak() {
  local out=$1
  shift
  (cd "$fx/out" && rm -f "$out" && /usr/bin/time -v "$@" 2>&1 >/dev/null) |
    awk '/Maximum resident set size/ {print $NF}'
}
peak_ey=$(peak big.dat "$velkat" ey "$fx/big.yat" big.dat)
peak_cp=$(peak big.dat cp "$fx/big.dat" big.dat)
peak_unzip=$(peak big.dat unzip -o -q "$fx/big.zip")
# The same run on a package without files, and on an entry of 1 GiB (a hole in the
# package, 1 GiB written): what extraction adds must not grow with the entry.
peak_empty=$(peak big.dat "$velkat" ey "$fx/empty.yat" big.dat)
peak_huge=$(peak huge.dat "$velkat" ey "$fx/huge.yat" huge.dat)
rm -f "$fx/out/big.dat" "$fx/out/huge.dat"

# System calls of one listing, against the package's size in stream blocks of 64 KiB.
strace -c -f -o "$build/bench-strace.txt" "$velkat" l "$p" >/dev/null
calls=$(awk '$NF == "total" {print $4}' "$build/bench-strace.txt")
reads=$(awk '$NF == "read" {print $4}' "$build/bench-strace.txt")
size=$(stat -c %s "$p")

{
  awk -v l="${ms[velkat_l]}" -v ls="${ms[velkat_ls]}" -v fl="${ms[floor_l]}" \
    -v fls="${ms[floor_ls]}" -v bsd="${ms[bsdtar]}" -v uz="${ms[unzip_l]}" \
    -v walk="${ms[module_walk]}" -v s1="${ms[scale_1]}" -v s4="${ms[scale_4096]}" \
    -v s16="${ms[scale_16384]}" -v s64="${ms[scale_65535]}" -v ey="${ms[velkat_ey]}" \
    -v cp="${ms[cp]}" -v uo="${ms[unzip_o]}" -v pey="$peak_ey" -v pcp="$peak_cp" \
    -v puz="$peak_unzip" -v pempty="$peak_empty" -v phuge="$peak_huge" -v calls="$calls" -v reads="$reads" -v size="$size" -v runs="$runs" \
    -v a16="${ms[all_velkat_16384]}" -v a64="${ms[all_velkat_65535]}" \
    -v t16="${ms[all_tar_16384]}" -v t64="${ms[all_tar_65535]}" \
    -v u16="${ms[all_unzip_16384]}" -v u64="${ms[all_unzip_65535]}" \
    -v b16="${ms[all_base_16384]}" -v b64="${ms[all_base_65535]}" -v rl="${pair[pv_l/pf_l]}" '
    function verdict(ok) { return ok ? "met" : "MISSED" }
    function each(label, ms16, ms64) {
      printf "  %-34s %9.1f %9.1f %9.1f %9.1f\n", label, ms16, ms64, ms16 * 1000 / 16384, ms64 * 1000 / 65535
    }
    function growth(ms16, ms64) { return (ms64 / 65535) / (ms16 / 16384) }
    BEGIN {
      peer = bsd < uz ? bsd : uz
      peer_name = bsd < uz ? "bsdtar -tvf" : "unzip -l"
      printf "Listing 65,535 entries (median of %d runs, ms; ratios from this run)\n", runs
      printf "  %-34s %9.1f\n", "velkat l", l
      printf "  %-34s %9.1f\n", "velkat ls", ls
      printf "  %-34s %9.1f\n", "floor l (mapped, by hand)", fl
      printf "  %-34s %9.1f\n", "floor ls", fls
      printf "  %-34s %9.1f\n", "bsdtar -tvf (stored zip)", bsd
      printf "  %-34s %9.1f\n", "unzip -l (stored zip)", uz
      if (walk >= 0) printf "  %-34s %9.1f\n", "Yat.fmt walk (benchwalk)", walk
      else printf "  %-34s %9s\n", "Yat.fmt walk (benchwalk)", "not built"
      printf "Scale: velkat l, per entry after the fixed cost of a 1-entry run (%.1f ms)\n", s1
      printf "  %-34s %9.3f us\n", "4,096 entries", (s4 - s1) * 1000 / 4095
      printf "  %-34s %9.3f us\n", "16,384 entries", (s16 - s1) * 1000 / 16383
      printf "  %-34s %9.3f us\n", "65,535 entries", (s64 - s1) * 1000 / 65534
      printf "Extraction of one 256 MiB entry (ms; peak memory from /usr/bin/time -v)\n"
      printf "  %-34s %9.1f %9.1f MiB\n", "velkat ey", ey, pey / 1024
      printf "  %-34s %9.1f %9.1f MiB\n", "cp", cp, pcp / 1024
      printf "  %-34s %9.1f %9.1f MiB\n", "unzip -o (stored member)", uo, puz / 1024
      printf "  %-34s %9s %9.1f MiB\n", "velkat ey, 1 GiB entry", "-", phuge / 1024
      printf "  %-34s %9s %9.1f MiB\n", "velkat ey, package without files", "-", pempty / 1024
      printf "Extracting every file of 100 bytes, each run in a fresh directory (ms; us per file)\n"
      printf "  %-34s %9s %9s %9s %9s\n", "", "16,384", "65,535", "16,384", "65,535"
      each("recipe: lsq | xargs ey", a16, a64)
      if (b64 >= 0) each("recipe, baseline velkat", b16, b64)
      each("tar -xf", t16, t64)
      each("unzip -qo (stored)", u16, u64)
      printf "System calls of velkat l on 65,535 entries (strace -c -f)\n"
      printf "  %-34s %9d (%d reads)\n", "all calls", calls, reads
      printf "  %-34s %9.1f\n", "package size / 64 KiB", size / 65536
      printf "\n%-46s %8s %8s  %s\n", "Target", "ratio", "limit", ""
      printf "%-46s %8.2f %8s  %s\n", "velkat l / floor l (median of rounds)", rl, "1.50", verdict(rl <= 1.5)
      printf "%-46s %8.2f %8s  %s\n", "velkat l / " peer_name, l / peer, "0.25", verdict(l / peer <= 0.25)
      printf "%-46s %8.2f %8s  %s\n", "velkat ls / floor ls", ls / fls, "-", "(shown)"
      if (walk >= 0) printf "%-46s %8.2f %8s  %s\n", "Yat.fmt walk / velkat l", walk / l, "2.00", verdict(walk / l <= 2)
      r = ((s64 - s1) / 65534) / ((s4 - s1) / 4095)
      printf "%-46s %8.2f %8s  %s\n", "per entry at 65,535 / per entry at 4,096", r, "1.30", verdict(r <= 1.3)
      printf "%-46s %8.2f %8s  %s\n", "velkat ey / cp", ey / cp, "1.10", verdict(ey / cp <= 1.1)
      printf "%-46s %8.2f %8s  %s\n", "velkat ey / unzip -o", ey / uo, "-", "(shown)"
      over = (pey - pempty) / 1024
      printf "%-46s %8.1f %8s  %s\n", "ey peak - empty package, 256 MiB (MiB)", over, "16.0", verdict(over <= 16)
      over = (phuge - pempty) / 1024
      printf "%-46s %8.1f %8s  %s\n", "ey peak - empty package, 1 GiB (MiB)", over, "16.0", verdict(over <= 16)
      printf "%-46s %8.2f %8s  %s\n", "recipe / tar -xf, 65,535 files", a64 / t64, "1.50", verdict(a64 / t64 <= 1.5)
      r = growth(a16, a64)
      printf "%-46s %8.2f %8s  %s\n", "recipe per file at 65,535 / at 16,384", r, "1.30", verdict(r <= 1.3)
      printf "%-46s %8.2f %8s  %s\n", "recipe / unzip -qo, 65,535 files", a64 / u64, "-", "(shown)"
      printf "%-46s %8.2f %8s  %s\n", "tar -xf per file at 65,535 / at 16,384", growth(t16, t64), "-", "(shown)"
      if (b64 >= 0) {
        printf "%-46s %8.2f %8s  %s\n", "baseline recipe / tar -xf, 65,535 files", b64 / t64, "-", "(shown)"
        printf "%-46s %8.2f %8s  %s\n", "baseline per file at 65,535 / at 16,384", growth(b16, b64), "-", "(shown)"
      }
      c = calls / (size / 65536)
      printf "%-46s %8.2f %8s  %s\n", "system calls / (package size / 64 KiB)", c, "4.00", verdict(c <= 4)
    }'
  awk -v vl="${ms[pv_l]}" -v yl="${ms[pv_list]}" -v yll="${ms[pv_list_l]}" \
    -v yi="${ms[yat_info]}" -v yj="${ms[yat_json_1000]}" -v v1000="${ms[velkat_l_1000]}" \
    -v rvl="${rss[pv_l]}" -v ryi="${rss[yat_info]}" -v ryl="${rss[pv_list]}" \
    -v fli="${ms[pf_list]}" -v flil="${ms[pf_list_l]}" -v yjs="${ms[pv_json]}" \
    -v fj="${ms[pf_json]}" -v ryll="${rss[pv_list_l]}" -v ryj="${rss[pv_json]}" \
    -v rli="${pair[pv_list/pf_list]}" \
    -v rlil="${pair[pv_list_l/pf_list_l]}" -v rj="${pair[pv_json/pf_json]}" -v fruns="$floor_runs" \
    -v same="$same" '
    function verdict(ok) { return ok ? "met" : "MISSED" }
    BEGIN {
      printf "\nyat beside velkat and the floor (medians of %d rounds, ms; peak memory as benchrun reports it)\n", fruns
      printf "  %-34s %9.1f %9.1f MiB\n", "velkat l, 65,535 entries", vl, rvl / 1024
      printf "  %-34s %9.1f %9.1f MiB\n", "yat list", yl, ryl / 1024
      printf "  %-34s %9.1f\n", "floor list", fli
      printf "  %-34s %9.1f %9.1f MiB\n", "yat list -l", yll, ryll / 1024
      printf "  %-34s %9.1f\n", "floor list -l", flil
      printf "  %-34s %9.1f %9.1f MiB\n", "yat info", yi, ryi / 1024
      printf "  %-34s %9.1f %9.1f MiB\n", "yat info --json", yjs, ryj / 1024
      printf "  %-34s %9.1f\n", "floor info --json", fj
      printf "  %-34s %9.1f\n", "yat info --json, 1,000 packages", yj
      printf "  %-34s %9.1f\n", "velkat l, 1,000 runs", v1000
      printf "\n%-46s %8s %8s  %s\n", "Target", "ratio", "limit", ""
      printf "%-46s %8s %8s  %s\n", "each floor writes the bytes of its command", same, "yes", verdict(same == "yes")
      printf "%-46s %8.2f %8s  %s\n", "yat list / floor list (median of rounds)", rli, "1.30", verdict(rli <= 1.3)
      printf "%-46s %8.2f %8s  %s\n", "yat list -l / floor list -l (median of rounds)", rlil, "1.30", verdict(rlil <= 1.3)
      printf "%-46s %8.2f %8s  %s\n", "yat info --json / floor (median of rounds)", rj, "2.00", verdict(rj <= 2)
      printf "%-46s %8.2f %8s  %s\n", "yat list / velkat l, 65,535 entries", yl / vl, "1.30", verdict(yl / vl <= 1.3)
      printf "%-46s %8.2f %8s  %s\n", "yat info --json 1,000 / 1,000 velkat l", yj / v1000, "1.00", verdict(yj < v1000)
      printf "%-46s %8.2f %8s  %s\n", "yat info --json peak / yat info peak", ryj / ryi, "2.00", verdict(ryj / ryi <= 2)
    }'
  awk -v y16="${ms[yat_all_16384]}" -v y64="${ms[yat_all_65535]}" \
    -v t16="${ms[all_tar_16384]}" -v t64="${ms[all_tar_65535]}" \
    -v yo="${ms[yat_over_16384]}" -v to="${ms[tar_over_16384]}" \
    -v f16="${ms[floor_all_16384]}" -v f64="${ms[floor_all_65535]}" -v fo="${ms[floor_over_16384]}" \
    -v ro="${pair[yat_over_16384/floor_over_16384]}" -v overfs="$over_fs" '
    function verdict(ok) { return ok ? "met" : "MISSED" }
    BEGIN {
      if (y64 < 0) { printf "\nyat extract: not built\n"; exit }
      printf "\nyat extract, every file of 100 bytes (ms; us per file)\n"
      printf "  %-34s %9.1f %9.1f %9.1f %9.1f\n", "yat extract, fresh directory", y16, y64, y16 * 1000 / 16384, y64 * 1000 / 65535
      printf "  existing trees of yat and the floor on %s\n", overfs
      printf "  %-34s %9.1f %9s %9.1f\n", "yat extract -o, existing tree", yo, "-", yo * 1000 / 16384
      printf "  %-34s %9.1f %9s %9.1f\n", "tar -xf, existing tree", to, "-", to * 1000 / 16384
      printf "  %-34s %9.1f %9.1f %9.1f %9.1f\n", "floor, fresh directory", f16, f64, f16 * 1000 / 16384, f64 * 1000 / 65535
      printf "  %-34s %9.1f %9s %9.1f\n", "durable floor, existing tree", fo, "-", fo * 1000 / 16384
      printf "%-46s %8.2f %8s  %s\n", "yat extract / floor, 65,535 files", y64 / f64, "1.05", verdict(y64 / f64 <= 1.05)
      printf "%-46s %8.2f %8s  %s\n", "yat extract / tar -xf, 65,535 files", y64 / t64, "1.00", verdict(y64 / t64 <= 1)
      r = (y64 / 65535) / (y16 / 16384)
      printf "%-46s %8.2f %8s  %s\n", "yat per file at 65,535 / at 16,384", r, "1.10", verdict(r <= 1.1)
      printf "%-46s %8.2f %8s  %s\n", "yat -o / durable floor, 16,384 files (rounds)", ro, "1.05", verdict(ro <= 1.05)
      printf "%-46s %8.2f %8s  %s\n", "yat -o / tar -xf over 16,384 existing files", yo / to, "-", "(shown)"
    }'
} | tee "$results"
# libyat and yatfile beside velkat's tools: their own rounds and table.
"$(dirname "$0")/library.sh" "$build" "$runs" "$cpu" | tee -a "$results"

if [ "${BENCH_HYPERFINE:-0}" = 1 ] && command -v hyperfine >/dev/null; then
  taskset -c "$cpu" hyperfine -N -w 3 -r "$runs" --export-markdown "$build/bench-hyperfine.md" \
    --output=null "$velkat l $p" "$tools/benchfloor l $p" "bsdtar -tvf $fx/s65535.zip" \
    "unzip -l $fx/s65535.zip"
fi

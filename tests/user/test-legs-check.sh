#!/usr/bin/env bash
# scripts/test-legs, as make test runs it, over legs that a stand-in make plays: every
# leg runs even after one failed, each runner's counts are read (ctest, the fuzz smoke,
# the Wine leg), a leg that fails without a failed case counts as one failure, the last
# line is the sum, and the status says whether anything failed.
#
#   tests/user/test-legs-check.sh SOURCE-DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/make" <<'PLAY'
#!/bin/sh
case $1 in
native) echo "97% tests passed, 3 tests failed out of 100"; exit 2 ;;
broken) echo "make: *** [Makefile:1: broken] Error 1"; exit 2 ;;
fuzz) echo "fuzz fuzz_a: 20 s, 100 runs"; echo "fuzz fuzz_b: FAILED, see x" >&2; exit 1 ;;
win32) echo "win32: 31 passed, 0 failed" ;;
clean) echo "100% tests passed, 0 tests failed out of 7" ;;
esac
PLAY
chmod +x "$work/make"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

status=0
out=$(MAKE=$work/make "$source/scripts/test-legs" "$work/logs" native broken fuzz win32) || status=$?
[ $status -ne 0 ] || fail "a failing run ended 0"
[ "$(tail -1 <<<"$out")" = "total: 129 passed, 5 failed" ] || fail "the sum: $out"
grep -qx 'native:      97 passed, 3 failed' <<<"$out" || fail "ctest's counts: $out"
grep -qx 'broken:      0 passed, 1 failed' <<<"$out" || fail "a broken leg: $out"
grep -qx 'win32:       31 passed, 0 failed' <<<"$out" || fail "the Wine leg: $out"
grep -q 'fuzz_b: FAILED' "$work/logs/fuzz.log" || fail "no log of the fuzz leg"

out=$(MAKE=$work/make "$source/scripts/test-legs" "$work/logs" clean win32) || fail "a clean run failed"
[ "$(tail -1 <<<"$out")" = "total: 38 passed, 0 failed" ] || fail "the clean sum: $out"
# JOBS caps every leg: the sanitized build and its ctest, the fuzzing build and the
# fuzz runs, the Wine leg's shards, whatever HARDENING_JOBS says.
commands=$(cd "$source" && unset MAKEFLAGS MFLAGS MAKELEVEL &&
  make -n -s test-asan fuzz-smoke test-win32 JOBS=2 HARDENING_JOBS=6 2>/dev/null)
parallel=$(grep -o -e '-j *[0-9]*' -e 'JOBS=[0-9]*' <<<"$commands" | sed 's/^-j *//; s/^.*JOBS=//' | sort -u)
[ "$parallel" = 2 ] || fail "JOBS=2 does not cap every leg: $(grep -e '-j' -e 'JOBS=' <<<"$commands")"
grep -q 'FUZZ_JOBS=2 scripts/fuzz-run' <<<"$commands" || fail "the fuzz runs are not capped"
grep -q 'JOBS=2 tests/win32/run-tests' <<<"$commands" || fail "the Wine leg is not capped"
echo "test-legs: every leg run, counted and summed; JOBS caps every leg"

#!/usr/bin/env bash
# A user's road through the build, in a copy of the tracked files (a clean clone): make
# build configures with tests, benchmarks and fuzzing off and never looks for
# GoogleTest; it builds velkat, yat and Yat.fmt and no test program; make demo lists the
# example; make uninstall, after make install and make clean, builds nothing and removes
# every file and directory that the install made, with DESTDIR and without.
#
#   tests/user/product-build.sh SOURCE-DIR
set -euo pipefail
source=$1
. "$(dirname "$0")/clean-copy.sh" "$source"
cd "$tree"
run() { # run LOG COMMAND...: quiet unless it fails
  "${@:2}" >"$work/$1" 2>&1 || { cat "$work/$1"; fail "$*"; }
}

run build.log make build JOBS=2 \
  CMAKE_FLAGS="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --trace-expand --trace-redirect=$work/trace"
if grep -E 'find_package\(GTest|include\(GoogleTest|FindGTest' "$work/trace" | head -3 | grep .; then
  fail "the product build looked for GoogleTest"
fi
grep -i -E '^GTEST_|^GTest_DIR' build/native/CMakeCache.txt && fail "GoogleTest in the cache"
programs=$(find build -type f -perm -u+x ! -path '*/CMakeFiles/*' | sort | tr '\n' ' ')
[ "$programs" = "build/native/Yat.fmt build/native/velkat build/native/yat " ] ||
  fail "built programs are: $programs"

run demo.log make demo JOBS=2
grep -q '^destination file name  ' "$work/demo.log" || fail "make demo: $(cat "$work/demo.log")"

dest=$work/dest
run install.log make install JOBS=2 DESTDIR="$dest" PREFIX=/usr
installed=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
expected="./usr/bin/velkat ./usr/bin/yat ./usr/lib/velkat/Yat.fmt ./usr/share/man/man1/velkat.1"
[ "$installed" = "$expected ./usr/share/man/man1/yat.1 " ] ||
  fail "make install put: $installed"
grep -q '^\.SH DIAGNOSTICS' "$dest/usr/share/man/man1/velkat.1" || fail "manual page"
grep -q '^\.SH DIAGNOSTICS' "$dest/usr/share/man/man1/yat.1" || fail "yat's manual page"
"$dest/usr/bin/yat" info examples/demo.yat | grep -q '^  English (1)  Velkat Demo$' || fail "yat"

# A prefix that has a bin directory already, as /usr/local has: the install makes the
# rest, and uninstall takes away what the install made.
prefix=$work/prefix
mkdir -p "$prefix/bin"
touch "$prefix/bin/other-program"
run install-prefix.log make install JOBS=2 PREFIX="$prefix"

# Uninstall needs no build tree and makes none.
run clean.log make clean
run uninstall.log make uninstall JOBS=2 DESTDIR="$dest" PREFIX=/usr
[ ! -e "$dest" ] || fail "make uninstall left: $(cd "$dest" && find .)"
run uninstall-prefix.log make uninstall JOBS=2 PREFIX="$prefix"
left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./bin ./bin/other-program " ] || fail "make uninstall left: $left"
[ ! -e build ] || fail "make uninstall built: $(ls build)"
[ ! -e .install-record ] || fail "make uninstall kept its notes: $(cat .install-record)"
echo "product build: no GoogleTest, no test program; install and uninstall leave nothing"

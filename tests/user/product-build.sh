#!/usr/bin/env bash
# A user's road through the build, in a copy of the tracked files (a clean clone): make
# build with CMake missing stops with one line that names it and installs nothing;
# make build configures with tests, benchmarks and fuzzing off and never looks for
# GoogleTest; it builds the programs and no test program; make demo lists the example;
# make install puts the programs, the manual pages, the completions and the library; make uninstall,
# after make install and make clean, builds nothing and removes every file and
# directory that the install made, with DESTDIR and without.
#
#   tests/user/product-build.sh SOURCE-DIR
set -euo pipefail
source=$1
. "$(dirname "$0")/clean-copy.sh" "$source"
cd "$tree"
run() { # run LOG COMMAND...: quiet unless it fails
  "${@:2}" >"$work/$1" 2>&1 || { cat "$work/$1"; fail "$*"; }
}

# Every program of the PATH but cmake and the package tools, and an apt-get that only
# notes that it was called.
bin=$work/bin
mkdir "$bin"
IFS=: read -r -a dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  for program in "$dir"/*; do
    name=${program##*/}
    case $name in cmake | apt-get | apt | dpkg) continue ;; esac
    [ -e "$bin/$name" ] || ln -s "$program" "$bin/$name"
  done
done
printf '#!/bin/sh\necho "$0 $*" >>%s/apt-calls\nexit 1\n' "$work" >"$bin/apt-get"
chmod +x "$bin/apt-get"
if PATH=$bin make build JOBS=2 >"$work/no-cmake.log" 2>&1; then
  fail "make build without cmake: $(cat "$work/no-cmake.log")"
fi
[ ! -e "$work/apt-calls" ] || fail "make build without cmake installed: $(cat "$work/apt-calls")"
said=$(grep -c 'cmake' "$work/no-cmake.log" || true)
grep -qx 'Missing for the build: cmake (make setup installs it, as root)' "$work/no-cmake.log" &&
  [ "$said" -eq 1 ] || fail "make build without cmake said: $(cat "$work/no-cmake.log")"
[ ! -e build ] || fail "make build without cmake built: $(ls build)"

run build.log make build JOBS=2 \
  CMAKE_FLAGS="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --trace-expand --trace-redirect=$work/trace"
if grep -E 'find_package\(GTest|include\(GoogleTest|FindGTest' "$work/trace" | head -3 | grep .; then
  fail "the product build looked for GoogleTest"
fi
grep -i -E '^GTEST_|^GTest_DIR' build/native/CMakeCache.txt && fail "GoogleTest in the cache"
# yat where the tree has it.
yat_bin= yat_man= yat_built=
if [ -d yat ]; then
  yat_bin=./usr/bin/yat
  yat_man=./usr/share/man/man1/yat.1
  yat_built="build/native/yat "
fi
# libyat, the library, where the tree has it.
library_built= library_files=
if [ -d library ]; then
  version=$(sed -n 's/^project(velkat VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  library_built="build/native/library/libyat.so.$version.0 "
  library_files="./usr/include/libyat.h ./usr/lib/libyat.so.$version.0 ./usr/lib/pkgconfig/libyat.pc"
fi
# yatfile, the Python module, where the tree has it and the machine has pybind11.
python_built= python_files=
if [ -d python ] && [ -f /usr/include/pybind11/pybind11.h ] && [ -x /usr/bin/python3-config ]; then
  suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
  python_built="build/native/python/yatfile/_yatfile$suffix "
  site=./usr/lib/python$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')/dist-packages/yatfile
  python_files="$site/_yatfile$suffix $site/__init__.py $site/__main__.py $site/__init__.pyi $site/py.typed"
fi
programs=$(find build -type f -perm -u+x ! -path '*/CMakeFiles/*' | sort | tr '\n' ' ')
[ "$programs" = "build/native/Yat.fmt $library_built$python_built""build/native/velkat $yat_built" ] ||
  fail "built programs are: $programs"

run demo.log make demo JOBS=2
grep -q '^destination file name  ' "$work/demo.log" || fail "make demo: $(cat "$work/demo.log")"

dest=$work/dest
run install.log make install JOBS=2 DESTDIR="$dest" PREFIX=/usr
installed=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
expected=$(printf '%s\n' ./usr/bin/velkat $yat_bin ./usr/lib/velkat/Yat.fmt \
  ./usr/share/bash-completion/completions/velkat ./usr/share/bash-completion/completions/yat \
  ./usr/share/man/man1/velkat.1 $yat_man $library_files $python_files ./usr/lib/mc/extfs.d/uyat \
  ./usr/share/velkat/yat.magic ./usr/share/mime/packages/velkat.xml | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || fail "make install put: $installed"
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

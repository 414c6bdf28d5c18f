#!/usr/bin/env bash
# A machine with clang and no GNU compiler: in a copy of the tracked files, make build
# with CXX and CC naming clang, on a PATH that holds no g++, gcc, c++ or cc, builds
# velkat and installs nothing (apt-get on that PATH only notes that it was called).
#
#   tests/user/clang-build.sh SOURCE-DIR
set -euo pipefail
source=$1
. "$source/scripts/llvm-version"
clangxx=$(command -v "clang++-$LLVM_VERSION" || true)
clang=$(command -v "clang-$LLVM_VERSION" || true)
if [ -z "$clangxx" ] || [ -z "$clang" ]; then
  echo "No clang $LLVM_VERSION: nothing to try"
  exit 77
fi
. "$(dirname "$0")/clean-copy.sh" "$source"

# Every program of the system's PATH but the GNU compilers and the package tools.
bin=$work/bin
mkdir "$bin"
IFS=: read -r -a dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  [ -d "$dir" ] || continue
  for program in "$dir"/*; do
    name=${program##*/}
    case $name in
    g++* | gcc* | c++* | cc | *-g++* | *-gcc* | *-c++* | apt-get | apt | dpkg) continue ;;
    esac
    [ -e "$bin/$name" ] || ln -s "$program" "$bin/$name"
  done
done
printf '#!/bin/sh\necho "$0 $*" >>%s/apt-calls\nexit 1\n' "$work" >"$bin/apt-get"
chmod +x "$bin/apt-get"
for compiler in g++ gcc c++ cc; do
  if PATH=$bin command -v "$compiler" >/dev/null; then
    echo "FAILED: $compiler is still on the PATH" >&2
    exit 1
  fi
done

cd "$tree"
if ! PATH=$bin CXX=clang++-$LLVM_VERSION CC=clang-$LLVM_VERSION make build JOBS=2 \
  >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "FAILED: make build with clang" >&2
  exit 1
fi
if [ -e "$work/apt-calls" ]; then
  cat "$work/apt-calls"
  echo "FAILED: the build tried to install" >&2
  exit 1
fi
grep -q "CMAKE_CXX_COMPILER:.*clang++-$LLVM_VERSION" build/native/CMakeCache.txt ||
  { echo "FAILED: not built with clang" >&2; exit 1; }
build/native/velkat l examples/demo.yat | grep -q '^destination file name  ' ||
  { echo "FAILED: the clang-built velkat does not list the demo" >&2; exit 1; }
echo "clang build: velkat built with clang++-$LLVM_VERSION, no GNU compiler, nothing installed"

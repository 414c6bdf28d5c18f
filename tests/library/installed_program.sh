#!/usr/bin/env bash
# The library as a program's author meets it: installed to a stage, found by pkg-config,
# the C program of docs/library.md (examples/yatlist.c, the same text) compiled against
# it and run on examples/demo.yat, which it lists as yat list does.
set -euo pipefail
build=$1 source=$2 yat=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v cc >/dev/null && command -v pkg-config >/dev/null || exit 77

# The document shows the example as it is in the tree.
sed -n '/^```c$/,/^```$/p' "$source/docs/library.md" | sed '1d;$d' >"$work/shown.c"
diff "$source/examples/yatlist.c" "$work/shown.c"

cmake --install "$build" --prefix "$work/stage" >/dev/null
libdir=$(dirname "$(find "$work/stage" -name libyat.pc)")
export PKG_CONFIG_PATH="$libdir" PKG_CONFIG_SYSROOT_DIR=
flags=$(pkg-config --cflags --libs libyat)
# A sanitized build's library needs its runtime in the program too.
if readelf -d "$libdir/../libyat.so" | grep -q 'NEEDED.*libasan'; then
  flags="$flags -fsanitize=address,undefined"
fi
cc -std=c99 -Wall -Wextra -Werror "$source/examples/yatlist.c" $flags -o "$work/yatlist"
LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/yatlist" "$source/examples/demo.yat" >"$work/listed"
"$yat" list "$source/examples/demo.yat" >"$work/expected"
cmp "$work/expected" "$work/listed"
test -s "$work/listed"

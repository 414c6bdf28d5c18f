#!/bin/bash -eu
# Builds every fuzz target into $OUT the way continuous-fuzzing services call a C/C++
# project's build: compilers and flags from $CC, $CXX, $CFLAGS and $CXXFLAGS, the engine
# from $LIB_FUZZING_ENGINE. Beside each target go <target>_seed_corpus.zip (from
# fuzz/corpus/<name>/), <target>.dict and <target>.options, where the tree has them.
#
# The targets are those that fuzz/CMakeLists.txt lists, which the configured build
# names in fuzz/targets. The build tree goes to $WORK/velkat-fuzz ($WORK as the service
# sets it, else build/ossfuzz in the tree).
src=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$src/build/ossfuzz}/velkat-fuzz

cxxflags=$CXXFLAGS
# The products are built without RTTI, which the vptr check needs; the undefined-behaviour
# build asks for it by name.
if [[ $cxxflags == *vptr* ]]; then
  cxxflags="$cxxflags -fno-sanitize=vptr"
fi

# The preset ossfuzz of CMakePresets.json, which takes the compilers, the flags and the
# engine from the environment: build type None, the service's flags alone, assertions
# on; the products' warnings are not errors here, since the service's compiler may be
# newer than ours.
(cd "$src" && CXXFLAGS=$cxxflags cmake --preset ossfuzz -B "$work" >/dev/null)
cmake --build "$work" -j "${JOBS:-$(nproc)}" --target fuzz_targets
mapfile -t targets <"$work/fuzz/targets"

mkdir -p "$OUT"
for target in "${targets[@]}"; do
  cp "$work/fuzz/$target" "$OUT/"
  corpus=$src/fuzz/corpus/${target#fuzz_}
  rm -f "$OUT/${target}_seed_corpus.zip"
  if [ -d "$corpus" ] && [ -n "$(ls -A "$corpus")" ]; then
    (cd "$corpus" && zip -q -r "$OUT/${target}_seed_corpus.zip" .)
  fi
  for extra in dict options; do
    rm -f "$OUT/$target.$extra"
    if [ -f "$src/fuzz/$target.$extra" ]; then
      cp "$src/fuzz/$target.$extra" "$OUT/"
    fi
  done
done

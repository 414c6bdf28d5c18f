# Sourced by the fuzzing scripts: what they share.
#
#   fuzzer_runtime            succeeds when clang's libFuzzer runtime is installed (for
#                             the set-up scripts' need); LLVM_VERSION from llvm-version
#   options_of FILE [SECTION] a target's .options file: the [libfuzzer] section as flags,
#                             one a line (-key=value), or another section's key=value
#                             pairs joined by colons, as ASAN_OPTIONS wants them

fuzzer_runtime() {
  compgen -G "/usr/lib/llvm-$LLVM_VERSION/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
}

options_of() {
  local file=$1 section=${2:-libfuzzer}
  [ -f "$file" ] || return 0
  awk -v want="$section" '
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*\[/ { gsub(/[][[:space:]]/, ""); in_section = ($0 == want); next }
    in_section && /=/ {
      key = $0; sub(/[[:space:]]*=.*/, "", key); gsub(/^[[:space:]]+/, "", key)
      value = $0; sub(/^[^=]*=[[:space:]]*/, "", value); sub(/[[:space:]]+$/, "", value)
      if (want == "libfuzzer") printf "-%s=%s\n", key, value
      else { printf "%s%s=%s", sep, key, value; sep = ":" }
    }' "$file"
}

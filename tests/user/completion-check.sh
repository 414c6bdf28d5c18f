#!/usr/bin/env bash
# The bash completions, sourced into this bash and asked as bash asks them, with
# COMP_WORDS and COMP_CWORD set: velkat's command letters, packages, and the base names
# inside the package after e and x; yat's commands, options, languages and paths, from a
# stand-in yat that answers as the real one does, and nothing but the fixed words when
# yat cannot answer.
#
#   tests/user/completion-check.sh SOURCE-DIR VELKAT
set -uo pipefail
source=$1
velkat=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# complete_at N FUNCTION WORD...: the offers for word N, sorted, one a line;
# complete_words FUNCTION WORD...: the same for the last word.
complete_at() {
  local function=$2
  COMP_CWORD=$1
  shift 2
  COMP_WORDS=("$@")
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
complete_words() {
  complete_at $(($# - 2)) "$@"
}
expect() { # expect WHAT WANTED GOT
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s\n  wanted: %s\n  got:    %s\n' "$1" "$(echo $2)" "$(echo $3)" >&2
    failed=1
  fi
}

. "$source/completion/velkat"
. "$source/completion/yat"
cd "$work"
cp "$source/examples/demo.yat" demo.yat
mkdir sub
: >other.YAT
: >notes.txt

expect "velkat's command letters" "$(printf '%s\n' e eq ey)" "$(complete_words _velkat velkat e)"
expect "every command letter" 10 "$(complete_words _velkat velkat '' | wc -l)"
expect "packages and folders" "$(printf '%s\n' demo.yat other.YAT sub)" \
  "$(complete_words _velkat velkat l '')"
expect "the base names after e" "$(printf '%s\n' demo.app demo.ini demo.mbm demo.rsc readme.txt setup.exe)" \
  "$(complete_words _velkat "$velkat" e demo.yat '')"
expect "the base names after X, in any case" "$(printf '%s\n' demo.app)" \
  "$(complete_words _velkat "$velkat" X demo.yat DEMO.A)"
expect "the base names after a name" "$(printf '%s\n' readme.txt)" \
  "$(complete_words _velkat "$velkat" ey demo.yat demo.app r)"
expect "nothing after l" "" "$(complete_words _velkat "$velkat" l demo.yat '')"
expect "nothing from a package that is not there" "" \
  "$(complete_words _velkat "$velkat" e missing.yat '')"
expect "nothing from a file that is no package" "" \
  "$(complete_words _velkat "$velkat" e notes.txt '')"

# yat without a yat to ask: its fixed words.
expect "yat's commands" "$(printf '%s\n' --help --version extract info list test)" \
  "$(complete_words _yat yat '')"
expect "extract's options" "$(printf '%s\n' --dry-run)" "$(complete_words _yat yat extract -v --d)"
expect "extract's options, before the package" "$(printf '%s\n' --exclude)" \
  "$(complete_at 2 _yat yat extract --ex demo.yat)"
expect "list's options" "$(printf '%s\n' --language --language-index)" \
  "$(complete_words _yat yat list --lang)"
expect "every language when yat cannot tell" 34 \
  "$(complete_words _yat "$work/no-yat" extract demo.yat --language '' | wc -l)"
expect "languages by prefix" "$(printf '%s\n' swedish swiss-french swiss-german)" \
  "$(complete_words _yat "$work/no-yat" list --language sw)"
expect "folders after -C" "sub" "$(complete_words _yat yat extract -C '')"
expect "the package of extract" "$(printf '%s\n' demo.yat other.YAT sub)" \
  "$(complete_words _yat yat extract -o '')"
expect "no paths when yat cannot tell" "" \
  "$(complete_words _yat "$work/no-yat" extract demo.yat '')"

# A stand-in yat: info names two languages, list -0 ends each path with a NUL.
cat >fake-yat <<'EOF'
#!/bin/sh
case "$1 $2" in
"info demo.yat") printf 'languages: 1 English, 2 French\n' ;;
"list -0") printf 'system/apps/demo/demo.app\0system/apps/demo/demo.rsc\0readme.txt\0' ;;
*) exit 1 ;;
esac
EOF
chmod +x fake-yat
expect "the package's languages" "$(printf '%s\n' english french)" \
  "$(complete_words _yat "$work/fake-yat" list demo.yat --language '')"
expect "the languages of a package named after them" "$(printf '%s\n' french)" \
  "$(complete_at 3 _yat "$work/fake-yat" extract --language f demo.yat)"
expect "the package's paths" "$(printf '%s\n' system/apps/demo/demo.app system/apps/demo/demo.rsc)" \
  "$(complete_words _yat "$work/fake-yat" extract -v demo.yat sys)"

[ $failed -eq 0 ] || exit 1
echo "completion: velkat's and yat's words as bash asks for them"

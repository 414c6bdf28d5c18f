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
  COMP_LINE="${COMP_WORDS[*]:0:COMP_CWORD+1}"
  COMP_POINT=${#COMP_LINE}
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

# A stand-in yat: info names two languages, list gives three paths.
cat >fake-yat <<'EOF'
#!/bin/sh
case "$1 $2" in
"info demo.yat") printf 'languages: 1 English, 2 French\n' ;;
"list demo.yat") printf 'system/apps/demo/demo.app\nsystem/apps/demo/demo.rsc\nreadme.txt\n' ;;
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

# A line typed as it stands, and what it becomes with each offer: readline replaces the
# word after its last colon or = outside quotes (or after an open quote), and the shell
# then passes the last word as it evaluates it. COMP_WORDS is split as bash splits it,
# at such a colon too.
typed() { # typed YAT LINE: each argument the line passes with each offer, sorted
  local yat=$1 line=$2 i c quote='' start=0
  for ((i = 0; i < ${#line}; ++i)); do
    c=${line:i:1}
    if [ -n "$quote" ]; then
      [ "$c" = "$quote" ] && quote=''
      continue
    fi
    case $c in
    \\) ((++i)) ;;
    \' | \") quote=$c start=$((i + 1)) ;;
    ' ' | : | =) start=$((i + 1)) ;;
    esac
  done
  local words
  read -ra words <<<"$(printf '%s' "$line" | sed 's/\([^\\]\):/\1 : /g')"
  COMP_WORDS=("${words[@]}")
  COMP_WORDS[0]=$yat
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _yat
  local offer argument
  for offer in "${COMPREPLY[@]}"; do
    # Of several offers readline inserts what they share; each is taken whole here.
    [ -n "$quote" ] && [[ $offer != *"$quote " ]] && offer+=$quote
    eval "argument=(${line:0:start}$offer)"
    printf '%s\n' "${argument[-1]}"
  done | LC_ALL=C sort
}

: >Chess.yat
cat >chess-yat <<'END'
#!/bin/sh
case "$1 $2" in
"list Chess.yat") printf 'c:\\Documents\\Chess\\chess.app\n!:\\system\\apps\\Chess\\Chess.rsc\nc:\\Documents\\Caf\303\251.txt\n' ;;
*) exit 1 ;;
esac
END
chmod +x chess-yat
cafe=$(printf 'c:\\Documents\\Caf\303\251.txt')
documents=$(printf '%s\n' "$cafe" 'c:\Documents\Chess\chess.app' | LC_ALL=C sort)
expect "a drive colon escaped" "$documents" "$(typed "$work/chess-yat" 'yat extract Chess.yat c\:\\Docu')"
expect "a drive colon as typed" "$documents" "$(typed "$work/chess-yat" 'yat extract Chess.yat c:\\Docu')"
expect "in an open quote" "$documents" "$(typed "$work/chess-yat" "yat extract Chess.yat 'c:\\Docu")"
expect "in an open double quote" "$documents" \
  "$(typed "$work/chess-yat" 'yat extract Chess.yat "c:\\Docu')"
expect "the install drive" '!:\system\apps\Chess\Chess.rsc' \
  "$(typed "$work/chess-yat" 'yat extract Chess.yat \!:\\sys')"
expect "by base name" "$(printf '%s\n' Chess.rsc chess.app)" \
  "$(typed "$work/chess-yat" 'yat extract Chess.yat Ch')"
expect "a decoded name" "$cafe" "$(typed "$work/chess-yat" 'yat extract Chess.yat c:\\Documents\\Caf')"
expect "by drive and by base name" \
  "$(printf '%s\n' "${cafe##*\\}" Chess.rsc "$cafe" 'c:\Documents\Chess\chess.app' chess.app |
    LC_ALL=C sort)" \
  "$(typed "$work/chess-yat" 'yat extract Chess.yat c')"
expect "no paths with --each" "" "$(typed "$work/chess-yat" 'yat extract --each Chess.yat c')"
expect "the code pages" "$(printf '%s\n' windows-1250 windows-1251 windows-1252 windows-1253 \
  windows-1254 windows-1255 windows-1256 windows-1257 windows-1258 windows-874)" \
  "$(complete_words _yat yat list --charset w)"

[ $failed -eq 0 ] || exit 1
echo "completion: velkat's and yat's words as bash asks for them"

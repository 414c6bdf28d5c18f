# Sourced by the scripts of tests/user that work in what a clean clone holds:
#
#   . "$(dirname "$0")/clean-copy.sh" SOURCE-DIR
#
# copies the tracked files of SOURCE-DIR into $tree, under a temporary directory $work
# that is removed on exit, and defines fail. Exits 77 (skipped) when SOURCE-DIR is not a
# git checkout.
if ! git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
  echo "Not a git checkout: no clean copy to work in"
  exit 77
fi
# The make that runs the tests must not hand its options to the one in the copy.
unset MAKEFLAGS MFLAGS MAKELEVEL OPTIONS CMAKE_FLAGS DESTDIR PREFIX

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
git -C "$1" ls-files -z | tar -C "$1" --null -T - -cf - | tar -xf - -C "$tree"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

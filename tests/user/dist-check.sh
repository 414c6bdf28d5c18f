#!/usr/bin/env bash
# make dist in a copy of the tracked files (a clean clone), twice from nothing: the two
# zips are the same bytes, and every entry carries the time of the commit. Skipped
# where the cross compiler is missing.
#
#   tests/user/dist-check.sh SOURCE-DIR VERSION
set -euo pipefail
source=$1
version=$2
if ! "$source/scripts/setup-win32" --check >/dev/null 2>&1; then
  echo "No mingw-w64 cross compiler or zip: nothing to try"
  exit 77
fi
. "$(dirname "$0")/clean-copy.sh" "$source"
cd "$tree"
# The time of a commit, as make dist takes it: the copy is no git checkout.
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
zip=build/dist/velkat-$version-win32.zip

make dist JOBS=2 >"$work/dist.log" 2>&1 || { cat "$work/dist.log"; fail "make dist"; }
[ -f "$zip" ] || fail "no $zip: $(ls build/dist)"
cp "$zip" "$work/first.zip"
rm -rf build
make dist JOBS=2 >"$work/dist2.log" 2>&1 || { cat "$work/dist2.log"; fail "the second make dist"; }
cmp "$zip" "$work/first.zip" || fail "two builds of one commit differ"

# A DOS time has two seconds' steps: an odd second goes to one of its neighbours.
down=$(date -u -d "@$((SOURCE_DATE_EPOCH / 2 * 2))" '+%Y%m%d.%H%M%S')
up=$(date -u -d "@$(((SOURCE_DATE_EPOCH + 1) / 2 * 2))" '+%Y%m%d.%H%M%S')
times=$(TZ=UTC zipinfo -T "$zip" | awk 'NF >= 8 && $1 ~ /^[-d]/ { print $7 }' | sort -u)
[ "$times" = "$down" ] || [ "$times" = "$up" ] ||
  fail "entry times are not the commit's ($down or $up): $times"
echo "dist: two builds give the same $zip, every entry at the commit's time"

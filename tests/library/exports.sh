#!/usr/bin/env bash
# The shared library exports the functions that its header declares, each under the
# interface's version, and no other symbol.
set -euo pipefail
library=$1 header=$2
declared=$(sed -n 's/^YAT_API .*[ *]\(yat_[a-z_]*\)(.*/\1/p' "$header" | sort)
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' | grep -v '^LIBYAT_0$' | sort)
unversioned=$(printf '%s\n' "$exported" | grep -v '@@LIBYAT_0$' || true)
if [ -n "$unversioned" ]; then
  echo "exported outside the interface's version:" $unversioned >&2
  exit 1
fi
diff <(printf '%s\n' "$declared") <(printf '%s\n' "$exported" | sed 's/@@LIBYAT_0$//') && exit 0
echo "the exports differ from the header (< declared only, > exported only)" >&2
exit 1

#!/usr/bin/env bash
# What a Python user does with the tree: a virtual environment from Debian's python3 with
# its site packages, pip install --no-build-isolation . (nothing from a package index),
# then the module imported from there lists examples/demo.yat, also as python -m yatfile.
# pip wheel makes a wheel of it as well.
set -euo pipefail
source=$1 python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the tree without its builds, so that pip's build leaves nothing there.
tree=$work/tree
mkdir "$tree"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=__pycache__ -cf - . | tar -C "$tree" -xf -
"$python" -m venv --system-site-packages "$work/env"
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 JOBS=${JOBS:-3}
(cd "$tree" && "$work/env/bin/pip" install -q --no-build-isolation . >"$work/pip.log" 2>&1) ||
  { cat "$work/pip.log"; exit 1; }
cd "$work"
names=$("$work/env/bin/python" -c "import yatfile; print(yatfile.YatFile('$source/examples/demo.yat').namelist())")
[ "$names" = "['!:\\\\system\\\\apps\\\\demo\\\\demo.app', '!:\\\\system\\\\apps\\\\demo\\\\demo.rsc', 'readme.txt', '!:\\\\system\\\\apps\\\\demo\\\\demo.mbm', '', 'c:\\\\system\\\\temp\\\\setup.exe', '!:\\\\system\\\\apps\\\\demo\\\\demo.ini']" ] ||
  { echo "namelist: $names"; exit 1; }
# Read whole first: grep -q leaves at the first match, and the lister's later writes
# would then meet a closed pipe.
listing=$("$work/env/bin/python" -m yatfile -l "$source/examples/demo.yat")
grep -q '^readme.txt  ' <<<"$listing"
where=$("$work/env/bin/python" -c "import yatfile; print(yatfile.__file__)")
case $where in "$work/env/"*) ;; *) echo "imported from $where"; exit 1 ;; esac
(cd "$tree" && "$work/env/bin/pip" wheel -q --no-build-isolation --no-deps -w "$work/wheels" . \
  >"$work/wheel.log" 2>&1) || { cat "$work/wheel.log"; exit 1; }
ls "$work/wheels"/yatfile-0.8-*.whl >/dev/null

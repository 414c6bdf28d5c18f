#!/usr/bin/env bash
# make deb in a copy of the tracked files (a clean clone), then what the package holds:
# its files (the mc helper, the magic entry and the MIME type among them), their owners
# and modes (dpkg-deb -c), its control fields (dpkg-deb -I),
# the hardening of its program, and that the gzipped manual page, the copyright file and
# the changelog say what they should; then a second make deb, and dpkg-buildpackage in
# a clone of the commit, which must both give the same bytes. make deb itself fails
# when lintian shows any tag but the one it keeps.
#
#   tests/user/deb-check.sh SOURCE-DIR VERSION
set -euo pipefail
source=$1
version=$2
. "$(dirname "$0")/clean-copy.sh" "$source"
cd "$tree"
# The times of a commit, as make deb takes them: the copy is no git checkout.
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

make deb JOBS=2 >"$work/deb.log" 2>&1 || { cat "$work/deb.log"; fail "make deb"; }
arch=$(dpkg --print-architecture)
debversion=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "${debversion%-*}" = "$version" ] ||
  fail "debian/changelog is at $debversion, CMakeLists.txt at $version"
[ "$debversion" = "$version-1" ] || fail "Debian revision: $debversion"
deb=build/deb/package/velkat_${debversion}_$arch.deb
[ -f "$deb" ] || fail "no $deb: $(ls build/deb/package)"
grep -q 'initial-upload-closes-no-bugs' build/deb/lintian.log || fail "lintian: $(cat build/deb/lintian.log)"
if grep -i 'hardening' build/deb/lintian.log; then fail "lintian finds hardening missing"; fi

# Owner, mode and path of every member; sizes vary, times are the commit's.
contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
expected="drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/velkat
-rwxr-xr-x root/root ./usr/bin/yat
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/mc/
drwxr-xr-x root/root ./usr/lib/mc/extfs.d/
-rwxr-xr-x root/root ./usr/lib/mc/extfs.d/uyat
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/velkat
-rw-r--r-- root/root ./usr/share/bash-completion/completions/yat
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/velkat/
-rw-r--r-- root/root ./usr/share/doc/velkat/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/velkat/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/velkat/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/velkat.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/yat.1.gz
drwxr-xr-x root/root ./usr/share/mime/
drwxr-xr-x root/root ./usr/share/mime/packages/
-rw-r--r-- root/root ./usr/share/mime/packages/velkat.xml
drwxr-xr-x root/root ./usr/share/velkat/
-rw-r--r-- root/root ./usr/share/velkat/yat.magic"
[ "$contents" = "$expected" ] || fail "the package holds:
$contents"
stamp=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M')
times=$(dpkg-deb -c "$deb" | awk '{ print $4, $5 }' | sort -u)
[ "$times" = "$stamp" ] || fail "file times are not the commit's ($stamp): $times"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velkat ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$debversion" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
field Depends | grep -q '^libc6 (>= ' || fail "Depends: $(field Depends)"
field Maintainer | grep -q '^[^<]* <[^@>]*@[^>]*>$' || fail "Maintainer: $(field Maintainer)"
info=$(dpkg-deb -I "$deb")
grep -q '^ Description: readers for EPOC install packages' <<<"$info" || fail "no description: $info"
# No maintainer script: dpkg forgets the package as soon as it is removed.
members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sort | tr '\n' ' ')
[ "$members" = "./ ./control ./md5sums " ] || fail "control archive: $members"

files=$work/files
dpkg-deb -x "$deb" "$files"
# dpkg-buildflags' hardening: relro and bindnow, the stack protector, fortified calls.
dynamic=$(readelf -d "$files/usr/bin/velkat")
grep -q 'BIND_NOW\|Flags:.*NOW' <<<"$dynamic" || fail "no bindnow: $dynamic"
readelf -l "$files/usr/bin/velkat" | grep -q GNU_RELRO || fail "no relro"
symbols=$(readelf --dyn-syms -W "$files/usr/bin/velkat")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -q '__[a-z]*_chk@' <<<"$symbols" || fail "no fortified calls"
gzip -dc "$files/usr/share/man/man1/velkat.1.gz" | grep -q '^\.SH LIMITATIONS' || fail "manual page"
cmp -s <(gzip -dc "$files/usr/share/doc/velkat/README.md.gz") README.md || fail "README"
grep -q '^License: Expat$' "$files/usr/share/doc/velkat/copyright" || fail "copyright"
grep -q 'the velkat authors' "$files/usr/share/doc/velkat/copyright" || fail "copyright holder"
# The licence text of debian/copyright is LICENSE's, below its title.
licence=$(awk 'seen == 2 { print } /^License: Expat$/ { ++seen }' debian/copyright |
  sed 's/^ //; s/^\.$//')
[ "$licence" = "$(tail -n +5 LICENSE)" ] || fail "debian/copyright's licence is not LICENSE's"
gzip -dc "$files/usr/share/doc/velkat/changelog.Debian.gz" | head -1 | grep -q "^velkat ($debversion) " ||
  fail "changelog: $(gzip -dc "$files/usr/share/doc/velkat/changelog.Debian.gz" | head -1)"
"$files/usr/bin/velkat" l examples/demo.yat | grep -q '^destination file name  ' || fail "velkat"
"$files/usr/bin/yat" info examples/demo.yat | grep -q '^  English (1)  Velkat Demo$' || fail "yat"

# libyat's packages and the Python module's, where the tree has them: the library under
# its soname, the header, the pkg-config file and the link beside it, and the module.
if [ -d library ]; then
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  holds() { # holds PACKAGE PATH...: each PATH is in the package
    local deb=build/deb/package/${1}_${debversion}_$arch.deb listed
    shift
    [ -f "$deb" ] || fail "no $deb"
    listed=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
    for path in "$@"; do grep -qx "$path" <<<"$listed" || fail "$deb lacks $path"; done
  }
  holds libyat0 ./usr/lib/$multiarch/libyat.so.0 ./usr/lib/$multiarch/libyat.so.$version.0
  holds libyat-dev ./usr/include/libyat.h ./usr/lib/$multiarch/libyat.so \
    ./usr/lib/$multiarch/pkgconfig/libyat.pc
  holds python3-yatfile ./usr/lib/python3/dist-packages/yatfile/__init__.py
  [ "$(dpkg-deb -f build/deb/package/libyat-dev_${debversion}_$arch.deb Depends)" = \
    "libyat0 (= $debversion)" ] || fail "libyat-dev does not depend on its library"
fi

# Built again from nothing, the same bytes.
cp "$deb" "$work/first.deb"
make deb JOBS=2 >"$work/deb2.log" 2>&1 || { cat "$work/deb2.log"; fail "the second make deb"; }
cmp "$deb" "$work/first.deb" || fail "two builds of one commit differ"

# dpkg-buildpackage in a clone of the commit, as a Debian packager builds it: the same
# bytes again. Only when the tree is the commit, with nothing changed or added.
said="a second build is the same"
if [ -z "$(git -C "$source" status --porcelain --untracked-files=normal)" ]; then
  git clone -q --no-checkout "$source" "$work/clone/velkat"
  git -C "$work/clone/velkat" checkout -q "$(git -C "$source" rev-parse HEAD)"
  (cd "$work/clone/velkat" && unset SOURCE_DATE_EPOCH &&
    dpkg-buildpackage -us -uc -b -j2 >"$work/clone.log" 2>&1) ||
    { tail -30 "$work/clone.log"; fail "dpkg-buildpackage in a clone"; }
  cmp "$work/clone/velkat_${debversion}_$arch.deb" "$deb" ||
    fail "dpkg-buildpackage in a clone makes another package than make deb"
  said="$said, and so is dpkg-buildpackage's in a clone"
  # The source package from the clone: the upstream tarball the same bytes twice, and the
  # .dsc unpacked the commit's tree.
  clone=$work/clone/velkat
  (cd "$clone" && make deb-source JOBS=2 >"$work/source.log" 2>&1) ||
    { tail -30 "$work/source.log"; fail "make deb-source"; }
  orig=$clone/build/deb-source/velkat_$version.orig.tar.gz
  cp "$orig" "$work/first.orig.tar.gz"
  (cd "$clone" && make deb-source JOBS=2 >"$work/source2.log" 2>&1) || fail "a second make deb-source"
  cmp "$orig" "$work/first.orig.tar.gz" || fail "two upstream tarballs of one commit differ"
  dpkg-source -x "$clone/build/deb-source/velkat_$debversion.dsc" "$work/unpacked" \
    >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log"; fail "dpkg-source -x"; }
  git -C "$clone" archive --format=tar --prefix=commit/ HEAD | tar -xf - -C "$work"
  # dpkg-source keeps its notes of the patches (none) in .pc.
  diff -r -x .pc "$work/commit" "$work/unpacked" >"$work/source.diff" ||
    fail "the source package is not the commit: $(head -20 "$work/source.diff")"
  said="$said; make deb-source's tarball is the same twice and its .dsc the commit"
fi
echo "deb: $deb holds what it should, lintian keeps one tag, $said"

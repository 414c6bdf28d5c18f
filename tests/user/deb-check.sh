#!/usr/bin/env bash
# make deb in a copy of the tracked files (a clean clone), then what the package holds:
# its files, their owners and modes (dpkg-deb -c), its control fields (dpkg-deb -I),
# and that the gzipped manual page, the copyright file and the changelog say what they
# should. make deb itself fails when lintian finds an error.
#
#   tests/user/deb-check.sh SOURCE-DIR VERSION
set -euo pipefail
source=$1
version=$2
. "$(dirname "$0")/clean-copy.sh" "$source"
cd "$tree"

make deb JOBS=2 >"$work/deb.log" 2>&1 || { cat "$work/deb.log"; fail "make deb"; }
arch=$(dpkg --print-architecture)
deb=build/deb/package/velkat_${version}_$arch.deb
[ -f "$deb" ] || fail "no $deb: $(ls build/deb/package)"

# Owner, mode and path of every member; sizes and times vary.
contents=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
expected="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/velkat
-rwxr-xr-x root/root ./usr/bin/yat
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/velkat/
-rw-r--r-- root/root ./usr/lib/velkat/Yat.fmt
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/velkat/
-rw-r--r-- root/root ./usr/share/doc/velkat/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/velkat/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/velkat.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/yat.1.gz"
[ "$contents" = "$expected" ] || fail "the package holds:
$contents"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velkat ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
field Depends | grep -q '^libc6 (>= ' || fail "Depends: $(field Depends)"
field Maintainer | grep -q '^[^<]* <[^@>]*@[^>]*>$' || fail "Maintainer: $(field Maintainer)"
info=$(dpkg-deb -I "$deb")
grep -q '^ Description: readers for EPOC install packages' <<<"$info" || fail "no description: $info"
# No maintainer script: dpkg forgets the package as soon as it is removed.
members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sort | tr '\n' ' ')
[ "$members" = "./control ./md5sums " ] || fail "control archive: $members"

files=$work/files
dpkg-deb -x "$deb" "$files"
gzip -dc "$files/usr/share/man/man1/velkat.1.gz" | grep -q '^\.SH DIAGNOSTICS' || fail "manual page"
cmp -s <(gzip -dc "$files/usr/share/man/man1/velkat.1.gz") build/deb/velkat.1 || fail "manual page differs"
cmp -s <(gzip -dc "$files/usr/share/man/man1/yat.1.gz") build/deb/yat.1 || fail "yat's manual page differs"
grep -q '^License: Expat$' "$files/usr/share/doc/velkat/copyright" || fail "copyright"
grep -q 'the velkat authors' "$files/usr/share/doc/velkat/copyright" || fail "copyright holder"
gzip -dc "$files/usr/share/doc/velkat/changelog.gz" | head -1 | grep -q "^velkat ($version) " ||
  fail "changelog: $(gzip -dc "$files/usr/share/doc/velkat/changelog.gz" | head -1)"
"$files/usr/bin/velkat" l examples/demo.yat | grep -q '^destination file name  ' || fail "velkat"
"$files/usr/bin/yat" info examples/demo.yat | grep -q '^  English (1)  Velkat Demo$' || fail "yat"
echo "deb: $deb holds what it should, lintian finds no error"

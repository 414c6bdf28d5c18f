# make deb: the Debian package, built the Debian way (debian/, debhelper with the cmake
# build system) by dpkg-buildpackage in a copy of the tracked files under build/deb,
# so that the tree stays as it was; the package is copied to build/deb/package and
# checked by lintian. dpkg-buildpackage -us -uc -b in a clone builds the same bytes.
# Not part of make test; its test, tests/user/deb-check.sh, runs where the package has
# been made.
DEB_DIR := build/deb
# The source package: 3.0 (quilt) over an upstream tarball made from the commit.
DEB_SOURCE_DIR := build/deb-source
# Every tag lintian knows is shown, and any but these stops make deb. Kept: the first
# entry of debian/changelog closes no bug, as Debian's first upload of a package closes
# the bug that announced it; this package is not uploaded to Debian, so there is none.
# More than one: TAG|TAG.
LINTIAN_KEPT := initial-upload-closes-no-bugs

SETUP_STEPS += setup-deb

.PHONY: deb deb-source setup-deb

setup-deb:
	@scripts/setup-deb $(SETUP_MODE)

deb: setup-native setup-deb ## the Debian package build/deb/package/velkat_VERSION-1_ARCH.deb (velkat, yat, manual pages, completions), checked by lintian
	JOBS=$(JOBS) $(SOURCE_TIME) scripts/deb $(DEB_DIR) '$(LINTIAN_KEPT)'

deb-source: setup-native setup-deb ## the Debian source package in build/deb-source: velkat_VERSION.orig.tar.gz from the commit, the .dsc and .debian.tar.xz
	$(SOURCE_TIME) scripts/deb-source $(DEB_SOURCE_DIR)

# make deb: the Debian package, built the Debian way (debian/, debhelper with the cmake
# build system) by dpkg-buildpackage in a copy of the tracked files under build/deb,
# so that the tree stays as it was; the package is copied to build/deb/package and
# checked by lintian. dpkg-buildpackage -us -uc -b in a clone builds the same bytes.
# Not part of make test; its test, tests/user/deb-check.sh, runs where the package has
# been made.
DEB_DIR := build/deb
DEB_VERSION = $(shell dpkg-parsechangelog -l debian/changelog -S Version)
# Every tag lintian knows is shown, and any but these stops make deb. Kept: the first
# entry of debian/changelog closes no bug, as Debian's first upload of a package closes
# the bug that announced it; this package is not uploaded to Debian, so there is none.
# More than one: TAG|TAG.
LINTIAN_KEPT := initial-upload-closes-no-bugs

SETUP_STEPS += setup-deb

.PHONY: deb setup-deb

setup-deb:
	@scripts/setup-deb $(SETUP_MODE)

deb: setup-native setup-deb ## the Debian package build/deb/package/velkat_VERSION-1_ARCH.deb (velkat, yat, manual pages, completions), checked by lintian
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/source/velkat $(DEB_DIR)/package
	if git rev-parse --git-dir >/dev/null 2>&1; then \
	  git ls-files -z | tar --null -T - -cf - | tar -xf - -C $(DEB_DIR)/source/velkat; \
	else \
	  tar --exclude=./build -cf - . | tar -xf - -C $(DEB_DIR)/source/velkat; \
	fi
	cd $(DEB_DIR)/source/velkat && $(SOURCE_TIME) dpkg-buildpackage -us -uc -b -j$(JOBS) \
	  >../build.log 2>&1 || { tail -40 ../build.log; exit 1; }
	cp $(DEB_DIR)/source/velkat_$(DEB_VERSION)_*.deb $(DEB_DIR)/package/
	lintian --pedantic --display-info --fail-on none $(DEB_DIR)/package/*.deb \
	  >$(DEB_DIR)/lintian.log 2>&1
	@grep -v '^running with root privileges' $(DEB_DIR)/lintian.log || true
	@if grep -v -E -e '^running with root privileges' -e ': ($(LINTIAN_KEPT))( |$$)' \
	  $(DEB_DIR)/lintian.log | grep -q .; then echo "lintian: tags besides $(LINTIAN_KEPT)"; exit 1; fi

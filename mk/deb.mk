# make deb: the Debian package, velkat_VERSION_ARCH.deb in build/deb/package, from a
# Release tree of its own (CPack, dist/deb.cmake). Not part of make test; its test,
# tests/user/deb-check.sh, runs where the package has been made.
DEB_DIR := build/deb

.PHONY: deb setup-deb

setup-deb:
	@scripts/setup
	@scripts/setup-deb

deb: setup-deb ## the Debian package build/deb/package/velkat_VERSION_ARCH.deb, checked by lintian
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEB_DIR) -j $(JOBS)
	rm -f $(DEB_DIR)/package/*.deb
	cd $(DEB_DIR) && cpack -G DEB
	lintian --fail-on error $(DEB_DIR)/package/*.deb

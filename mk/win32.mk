# The win32 leg: velkat.exe, yat.exe and Yat.fmt cross-built with mingw-w64 (i686) into
# build/win32, packed by `make dist`, tested under Wine by make test.
WIN32_DIR := build/win32
WIN32_TOOLCHAIN := $(CURDIR)/cmake/i686-w64-mingw32.cmake
DIST_DIR := build/dist

SETUP_STEPS += setup-win32 setup-wine
TEST_BUILDS += win32 win32-host
TEST_STEPS += test-win32

.PHONY: setup-win32 setup-wine win32 win32-host test-win32 dist

setup-win32:
	@scripts/setup-win32 $(SETUP_MODE)

setup-wine:
	@scripts/setup-wine $(SETUP_MODE)

win32: setup-native setup-win32 ## velkat.exe, yat.exe and Yat.fmt for 32-bit Windows, in build/win32
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=$(WIN32_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release -DYAT_DIST_DIR=$(CURDIR)/$(DIST_DIR) $(OPTIONS) >/dev/null
	$(SOURCE_TIME) cmake --build $(WIN32_DIR) -j $(JOBS)

# The test host that loads Yat.fmt under Wine: a test program, so not part of win32.
win32-host: win32
	cmake -S tests/win32/host -B $(WIN32_DIR)/host -DCMAKE_TOOLCHAIN_FILE=$(WIN32_TOOLCHAIN) \
	  -DYATHOST_OUTPUT_DIR=$(CURDIR)/$(WIN32_DIR) $(OPTIONS) >/dev/null
	cmake --build $(WIN32_DIR)/host -j $(JOBS)

# Needs the native build too: its module answers are the reference, and the native
# end-to-end suite is what runs velkat.exe.
test-win32: OPTIONS = $(TEST_OPTIONS)
test-win32: setup-wine native win32-host dist ## the Windows programs and the zip under Wine
	JOBS=$(JOBS) tests/win32/run-tests $(NATIVE) $(WIN32_DIR) $(DIST_DIR)/velkat-*-win32.zip

# The file times in the zip, and the link times that the linker writes into the Windows
# images, are the last commit's, so that two builds of one commit give the same zip.
dist: win32 ## the Windows zip, build/dist/velkat-VERSION-win32.zip, as it is published
	rm -rf $(DIST_DIR)
	$(SOURCE_TIME) cmake --build $(WIN32_DIR) --target dist

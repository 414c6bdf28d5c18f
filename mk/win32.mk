# The win32 leg: velkat.exe and Yat.fmt cross-built with mingw-w64 (i686) into
# build/win32, tested under Wine, and packed by `make dist`.
WIN32_DIR := build/win32
WIN32_TOOLCHAIN := $(CURDIR)/cmake/i686-w64-mingw32.cmake
DIST_DIR := build/dist

SETUP_STEPS += setup-win32
BUILD_STEPS += win32
TEST_STEPS += test-win32

.PHONY: setup-win32 win32 test-win32 dist

setup-win32:
	scripts/setup-win32

win32:
	@command -v cmake >/dev/null 2>&1 || scripts/setup
	@scripts/setup-win32 --check >/dev/null 2>&1 || scripts/setup-win32
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=$(WIN32_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WIN32_DIR) -j $(JOBS)
	cmake -S tests/win32/host -B $(WIN32_DIR)/host -DCMAKE_TOOLCHAIN_FILE=$(WIN32_TOOLCHAIN) \
	  -DYATHOST_OUTPUT_DIR=$(CURDIR)/$(WIN32_DIR) >/dev/null
	cmake --build $(WIN32_DIR)/host -j $(JOBS)

# Needs the native build too: its module answers are the reference, and the native
# end-to-end suite is what runs velkat.exe.
test-win32: native win32 dist
	tests/win32/run-tests $(NATIVE) $(WIN32_DIR) $(DIST_DIR)/velkat-win32.zip

# The zip holds the two deliverables, stripped, and the install text with CR LF line
# ends for Notepad. cmake writes the zip, so no zip program is needed.
dist: win32
	rm -rf $(DIST_DIR)/velkat-win32 $(DIST_DIR)/velkat-win32.zip
	mkdir -p $(DIST_DIR)/velkat-win32
	i686-w64-mingw32-strip -o $(DIST_DIR)/velkat-win32/velkat.exe $(WIN32_DIR)/velkat.exe
	i686-w64-mingw32-strip -o $(DIST_DIR)/velkat-win32/Yat.fmt $(WIN32_DIR)/Yat.fmt
	sed 's/$$/\r/' scripts/dist/README-win32.txt >$(DIST_DIR)/velkat-win32/README.txt
	cd $(DIST_DIR)/velkat-win32 && \
	  cmake -E tar cf ../velkat-win32.zip --format=zip velkat.exe Yat.fmt README.txt
	@echo "Made $(DIST_DIR)/velkat-win32.zip"

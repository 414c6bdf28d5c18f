# Small front door to the CMake build. `make demo` and `make test` are all a fresh
# machine needs.
NATIVE := build/native
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

# Each leg of the build adds its own steps in mk/*.mk.
SETUP_STEPS := setup-native
BUILD_STEPS := native
TEST_STEPS := test-native
-include $(sort $(wildcard mk/*.mk))

.PHONY: all build native demo test setup setup-native test-native clean install

all: build

build: $(BUILD_STEPS)

native: setup-native
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

demo: native
	$(NATIVE)/velkat l examples/demo.yat

setup: $(SETUP_STEPS)

setup-native:
	@scripts/setup

test: setup
	$(MAKE) build
	$(MAKE) $(TEST_STEPS)

test-native: native
	ctest --test-dir $(NATIVE) -j $(JOBS) --output-on-failure

install: native
	cmake --install $(NATIVE) --prefix $(PREFIX)

clean:
	rm -rf build

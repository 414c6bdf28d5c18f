# Small front door to the CMake build. `make demo` and `make test` are all a fresh
# machine needs; `make help` lists every target.
NATIVE := build/native
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory

# A build for users has no tests, no benchmarks and no -Werror. The test targets set
# OPTIONS to what they need; a tree configured once keeps its options.
OPTIONS ?=
TEST_OPTIONS := -DYAT_TESTS=ON -DYAT_BENCH=ON -DYAT_WERROR=ON

# Each leg of make test adds its own steps in mk/*.mk.
SETUP_STEPS := setup-native setup-tests
TEST_BUILDS := native
TEST_STEPS := test-native
-include $(sort $(wildcard mk/*.mk))

.PHONY: all help build native demo install uninstall test setup setup-native setup-tests \
	test-native clean

all: build

help: ## this list
	@sed -n 's/^\([a-z0-9-]*\):.*## \(.*\)/\1	\2/p' $(MAKEFILE_LIST) | \
	  awk -F'\t' '{ printf "  make %-12s %s\n", $$1, $$2 }'

build: native ## velkat and Yat.fmt for this machine, in build/native

native: setup-native
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release $(OPTIONS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

demo: native ## build velkat and list examples/demo.yat
	$(NATIVE)/velkat l examples/demo.yat

install: native ## copy velkat, its manual page and Yat.fmt under DESTDIR + PREFIX
	DESTDIR="$(DESTDIR)" cmake --install $(NATIVE) --prefix $(PREFIX)

uninstall: native ## remove what make install put, for the same DESTDIR and PREFIX
	cmake -DBUILD_DIR=$(NATIVE) -DPREFIX=$(PREFIX) -DDESTDIR="$(DESTDIR)" -P cmake/uninstall.cmake

setup: $(SETUP_STEPS) ## install what make test needs (as root), or say what is missing

setup-native:
	@scripts/setup

setup-tests:
	@scripts/setup-tests

# Everything is built before the first suite runs.
test: setup ## install what is missing, build everything, run every test
	$(MAKE) $(TEST_BUILDS) OPTIONS="$(TEST_OPTIONS)"
	$(MAKE) $(TEST_STEPS) OPTIONS="$(TEST_OPTIONS)"

test-native: OPTIONS = $(TEST_OPTIONS)
test-native: setup-tests native ## the native suites
	ctest --test-dir $(NATIVE) -j $(JOBS) --output-on-failure

clean: ## remove build/
	rm -rf build

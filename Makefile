# Small front door to the CMake build. `make demo` and `make test` are all a fresh
# machine needs; `make help` lists every target. docs/development.md tells the rest.
NATIVE := build/native
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
MAKEFLAGS += --no-print-directory
# What the packages (make deb, make dist) take as the time of every file: the last
# commit's, when this is a git checkout and no SOURCE_DATE_EPOCH is set.
COMMIT_TIME := $(shell git log -1 --format=%ct 2>/dev/null)
SOURCE_TIME := $(if $(SOURCE_DATE_EPOCH),SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH),$(if \
  $(COMMIT_TIME),SOURCE_DATE_EPOCH=$(COMMIT_TIME)))
include scripts/llvm-version

# A build for users has no tests, no benchmarks and no -Werror. The test targets set
# OPTIONS to what they need; a tree configured once keeps its options.
OPTIONS ?=
TEST_OPTIONS := -DYAT_TESTS=ON -DYAT_BENCH=ON -DYAT_WERROR=ON

# Set-up, one convention: each step is a script of scripts/ (setup-native runs
# scripts/setup) and a target of the same name, and a target that needs a step names it
# as a prerequisite. A step installs what is missing from Debian's packages (as root)
# under the targets that run things (demo, test and its legs, bench, coverage, the fuzz
# targets, ossfuzz) and under setup itself; under any other target (build, install,
# win32, dist, deb, asan, yatbuild, mypackage) it only checks, and stops with one line
# saying what is missing and that make setup installs it. A target's SETUP_MODE reaches
# the prerequisites it builds.
SETUP_MODE = --check
demo test test-% bench coverage fuzz% ossfuzz setup: SETUP_MODE =

# Each leg of make test adds its own steps in mk/*.mk.
SETUP_STEPS := setup-native setup-tests
TEST_BUILDS := native
TEST_STEPS := test-native
-include $(sort $(wildcard mk/*.mk))

.PHONY: all help build native demo yatbuild mypackage install uninstall test setup \
	setup-native setup-tests test-native clean

all: build

# `target: ... ## text` lines are the targets, `##= NAME text` lines the variables.
help: ## this list
	@echo "Targets:"
	@sed -n 's/^\([a-z0-9-]*\):.*## \(.*\)/\1	\2/p' $(MAKEFILE_LIST) | \
	  awk -F'\t' '{ printf "  make %-14s %s\n", $$1, $$2 }'
	@echo "Variables (make TARGET NAME=VALUE):"
	@sed -n 's/^##= \([A-Z_]*\) \(.*\)/\1	\2/p' $(MAKEFILE_LIST) | \
	  awk -F'\t' '{ printf "  %-20s %s\n", $$1, $$2 }'

##= JOBS parallel jobs of the builds and ctest (default: the processors)
##= PREFIX where install puts the files and uninstall looks (default /usr/local)
##= DESTDIR a staging root before PREFIX, for install and uninstall (packaging)
##= CMAKE_FLAGS further cmake options for build, bench-build and the like

build: native ## velkat, yat, Yat.fmt and the manual pages for this machine, in build/native; installs nothing

native: setup-native
	cmake --preset native $(OPTIONS) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

demo: native ## install what the build lacks (as root), build velkat and yat, list examples/demo.yat
	$(NATIVE)/velkat l examples/demo.yat

yatbuild: native ## the test package builder alone, build/native/tests/builder/yatbuild
	cmake --build $(NATIVE) -j $(JOBS) --target yatbuild

mypackage: native ## the example of a package builder of one's own, build/native/examples/mypackage
	cmake --build $(NATIVE) -j $(JOBS) --target mypackage

# The files that the install puts and the directories that it makes are noted first, so
# that uninstall can remove them again without a build tree.
install: native ## copy velkat, yat, their manual pages and completions, and Yat.fmt under DESTDIR + PREFIX
	scripts/installed install $(NATIVE) "$(DESTDIR)" "$(PREFIX)"

uninstall: ## remove what make install put, for the same DESTDIR and PREFIX; builds nothing
	scripts/installed remove "$(DESTDIR)" "$(PREFIX)"

setup: $(SETUP_STEPS) ## install what every target of make test needs (as root), or say what is missing

setup-native:
	@scripts/setup $(SETUP_MODE)

setup-tests:
	@scripts/setup-tests $(SETUP_MODE)

# Everything is built before the first suite runs; then every leg runs, even after one
# failed, and the last line sums them all.
test: setup ## install what is missing, build everything, run every leg (about 3 min with JOBS=4 once the tools are there)
	$(MAKE) $(TEST_BUILDS) OPTIONS="$(TEST_OPTIONS)"
	+MAKE="$(MAKE)" OPTIONS="$(TEST_OPTIONS)" scripts/test-legs build/test-logs $(TEST_STEPS)

test-native: OPTIONS = $(TEST_OPTIONS)
test-native: setup-tests native ## the native suites
	ctest --test-dir $(NATIVE) -j $(JOBS) --output-on-failure

clean: ## remove build/
	rm -rf build

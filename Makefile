# Small front door to the CMake build. `make demo` and `make test` are all a fresh
# machine needs.
NATIVE := build/native
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: all build native demo test setup clean install

all: build

build: native

native:
	@command -v cmake >/dev/null 2>&1 || scripts/setup
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

demo: native
	$(NATIVE)/velkat l examples/demo.yat

setup:
	scripts/setup

test: setup
	$(MAKE) build
	ctest --test-dir $(NATIVE) -j $(JOBS) --output-on-failure

install: native
	cmake --install $(NATIVE) --prefix $(PREFIX)

clean:
	rm -rf build

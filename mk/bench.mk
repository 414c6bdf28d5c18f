# make bench: the performance comparison. Installs the peers when they are missing (as
# root), builds a Release tree of its own with the benchmarks, makes the fixtures, runs
# the comparison and prints one table. Not part of make test.
BENCH_BUILD := build/bench
BENCH_PEERS := hyperfine:hyperfine bsdtar:libarchive-tools unzip:unzip zip:zip strace:strace \
	/usr/bin/time:time
BENCH_PACKAGES := libbenchmark-dev:/usr/include/benchmark/benchmark.h

.PHONY: bench bench-setup bench-build bench-micro

bench: bench-build
	bench/compare.sh $(BENCH_BUILD)

# The micro-benchmarks alone, pinned to one processor.
bench-micro: bench-build
	taskset -c $$(($$(nproc) - 1)) $(BENCH_BUILD)/bench/velkat_bench

bench-setup:
	@command -v cmake >/dev/null 2>&1 || scripts/setup
	@missing=""; \
	for pair in $(BENCH_PEERS); do \
	  command -v $${pair%%:*} >/dev/null 2>&1 || missing="$$missing $${pair#*:}"; \
	done; \
	for pair in $(BENCH_PACKAGES); do \
	  test -e $${pair#*:} || missing="$$missing $${pair%%:*}"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then \
	    echo "Missing:$$missing. Run as root: apt-get install -y$$missing" >&2; exit 1; \
	  fi; \
	  echo "Installing:$$missing"; \
	  apt-get update -q && DEBIAN_FRONTEND=noninteractive \
	    apt-get install -y -q --no-install-recommends $$missing; \
	fi

# The products and the benchmarks only: the test suites are make test's business.
bench-build: bench-setup
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DYAT_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)

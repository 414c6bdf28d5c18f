# make bench: the performance comparison. Installs the peers when they are missing (as
# root), builds a Release tree of its own with the benchmarks, makes the fixtures, runs
# the comparison and prints one table. Not part of make test.
BENCH_BUILD := build/bench

.PHONY: bench setup-bench bench-build bench-micro

##= BENCH_RUNS runs of each timed command in make bench (default 11)
##= BENCH_FLOOR_RUNS rounds of each listing beside its floor (default 9 x BENCH_RUNS)
##= BENCH_OVER_LOOP 0 times extract -o beside the fixtures, not on an ext4 of its own (default 1, as root)

bench: bench-build ## time velkat, yat extract and the module against the floor, bsdtar, tar and unzip; installs its peers first (about 8 minutes, twice that with BENCH_BASELINE)
	bench/compare.sh $(BENCH_BUILD)

# The micro-benchmarks alone, pinned to one processor.
bench-micro: bench-build ## the micro-benchmarks alone
	taskset -c $$(($$(nproc) - 1)) $(BENCH_BUILD)/bench/velkat_bench

setup-bench:
	@scripts/setup-bench $(SETUP_MODE)

# The products and the benchmarks only: the test suites are make test's business.
bench-build: setup-native setup-bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DYAT_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)

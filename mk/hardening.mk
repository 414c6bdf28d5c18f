# The hardening leg: the whole test suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan), and the libFuzzer targets (build/fuzz), which
# fuzz/CMakeLists.txt lists; their configure lines are the presets asan and fuzz of
# CMakePresets.json. `make test` runs the sanitized suite and a short fuzzing
# smoke test of every target; `make fuzz` runs every target for FUZZ_SECONDS;
# `make fuzz-campaign` runs FUZZ_CAMPAIGN_RUNS executions of each target.
ASAN_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_CAMPAIGN_RUNS ?= 100000000
# The campaign's targets and workers (target:workers ...); empty: every target, one
# worker each. Keep to about 8 workers at a time on a shared machine.
FUZZ_CAMPAIGN ?=
HARDENING_JOBS ?= 6
# JOBS caps every leg: the sanitized build, its ctest and the fuzzing build take the
# smaller of the two, and the fuzz runs go at most JOBS side by side.
HARDENING_J = $(shell a=$(JOBS); b=$(HARDENING_JOBS); echo $$((a < b ? a : b)))
##= FUZZ_SECONDS how long make fuzz runs each target (default 60)
##= FUZZ_SMOKE_SECONDS how long make test's fuzz smoke runs each target (default 20)
##= FUZZ_CAMPAIGN_RUNS executions of each target in make fuzz-campaign (default 10^8)
##= FUZZ_CAMPAIGN the campaign's targets and workers, target:workers ... (default: all, 1 each)
##= HARDENING_JOBS parallel jobs of the sanitized and fuzzing builds (default 6, at most JOBS)

SETUP_STEPS += setup-hardening
TEST_STEPS += test-asan fuzz-smoke

.PHONY: setup-hardening asan test-asan fuzz-build fuzz-smoke fuzz fuzz-campaign fuzz-seeds

setup-hardening:
	@scripts/setup-hardening $(SETUP_MODE)

asan: setup-native setup-hardening ## the whole suite built with AddressSanitizer and UBSan, in build/asan; runs nothing
	cmake --preset asan >/dev/null
	cmake --build $(ASAN_DIR) -j $(HARDENING_J)

# Every suite, the end-to-end ones running the sanitized velkat; a leak, an error or
# undefined behaviour ends the program with a failure status.
test-asan: asan ## every suite again under AddressSanitizer and UBSan, in build/asan
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_DIR) -j $(HARDENING_J) --output-on-failure

fuzz-build: setup-native setup-hardening ## the libFuzzer targets, in build/fuzz
	LLVM_VERSION=$(LLVM_VERSION) cmake --preset fuzz >/dev/null
	cmake --build $(FUZZ_DIR) -j $(HARDENING_J) --target fuzz_targets fuzz_make_seeds

fuzz-smoke: fuzz-build ## a short run of each fuzz target, FUZZ_SMOKE_SECONDS each (default 20)
	FUZZ_JOBS=$(JOBS) scripts/fuzz-run $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS)

fuzz: fuzz-build ## each fuzz target for FUZZ_SECONDS, side by side (default 60)
	FUZZ_JOBS=$(JOBS) scripts/fuzz-run $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-campaign: fuzz-build ## FUZZ_CAMPAIGN_RUNS runs of each target over FUZZ_CAMPAIGN (one to two hours)
	scripts/fuzz-run --campaign $(FUZZ_CAMPAIGN_RUNS) $(FUZZ_DIR) $(FUZZ_CAMPAIGN)

# Writes the seed corpora afresh; they are checked in under fuzz/corpus.
fuzz-seeds: fuzz-build ## write the seed corpora under fuzz/corpus afresh
	$(FUZZ_DIR)/fuzz/fuzz_make_seeds fuzz/corpus

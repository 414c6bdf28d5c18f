# The continuous-fuzzing build: fuzz/build.sh, the script such a service runs, called
# here the way the service calls it (clang, libFuzzer, one build per sanitizer) into
# build/ossfuzz, then each target run for OSSFUZZ_SECONDS. Not part of make test.
OSSFUZZ_DIR := build/ossfuzz
OSSFUZZ_SECONDS ?= 5

.PHONY: ossfuzz setup-ossfuzz

##= OSSFUZZ_SECONDS how long make ossfuzz runs each target (default 5)

setup-ossfuzz:
	@scripts/setup-ossfuzz $(SETUP_MODE)

ossfuzz: setup-native setup-ossfuzz ## the continuous-fuzzing build of every fuzz target, each run OSSFUZZ_SECONDS
	JOBS=$(JOBS) scripts/ossfuzz $(OSSFUZZ_DIR) $(OSSFUZZ_SECONDS)

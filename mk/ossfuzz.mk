# The continuous-fuzzing build: fuzz/build.sh, the script such a service runs, called
# here the way the service calls it (clang, libFuzzer, one build per sanitizer) into
# build/ossfuzz, then each target run for OSSFUZZ_SECONDS. Not part of make test.
OSSFUZZ_DIR := build/ossfuzz
OSSFUZZ_SECONDS ?= 5
OSSFUZZ_PACKAGES := cmake:cmake make:make zip:zip unzip:unzip clang-14:clang++-14 \
	libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a

.PHONY: ossfuzz

ossfuzz:
	@scripts/install-missing $(OSSFUZZ_PACKAGES)
	JOBS=$(JOBS) scripts/ossfuzz $(OSSFUZZ_DIR) $(OSSFUZZ_SECONDS)

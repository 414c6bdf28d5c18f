# make coverage: line and branch coverage of the product files from the native suites
# and the fuzz corpora, with clang's source-based coverage, in build/coverage, and of
# the files that only Windows compiles under Wine (gcov, in build/coverage/win32). Prints
# a table per file and what the tests leave unreached. Not part of make test.
COVERAGE_DIR := build/coverage
##= CORPORA the fuzz corpora that make coverage replays, a folder per target (default fuzz/corpus)

.PHONY: coverage setup-coverage

setup-coverage:
	@scripts/setup-coverage $(SETUP_MODE)

coverage: setup-native setup-coverage setup-win32 setup-wine ## line and branch coverage of the product files from the tests and corpora (some 3 minutes with JOBS=4)
	JOBS=$(JOBS) scripts/coverage $(COVERAGE_DIR)

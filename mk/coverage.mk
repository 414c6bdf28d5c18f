# make coverage: line and branch coverage of the product files from the native suites
# and the fuzz corpora, with clang's source-based coverage, in build/coverage. Prints
# a table per file and what the tests leave unreached. Not part of make test.
COVERAGE_DIR := build/coverage

.PHONY: coverage setup-coverage

setup-coverage:
	@scripts/setup-coverage $(SETUP_MODE)

coverage: setup-native setup-coverage ## line and branch coverage of the product files from the tests and corpora (under a minute)
	JOBS=$(JOBS) scripts/coverage $(COVERAGE_DIR)

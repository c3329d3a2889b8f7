# The commands a newcomer needs. Each does its own set-up on a fresh Debian
# machine: missing packages are installed with apt-get when it may (root, or
# sudo without a password); otherwise the one apt-get line is printed.
#
#   make demo    run a whole import conversation between two processes
#   make test    configure, build with warnings as errors, run every test
#   make check   the slower gates: format, clang, sanitizers, lint, fuzzing
#   make bench   the benchmark suite, in Release, into build/bench.json
#   make fuzz    fuzz every target for FUZZ_SECONDS seconds each (clang)
#   make windows cross-build the DLL and static library for Windows
#                (MinGW-w64) and run every test under Wine
#   make package the Debian packages, checked with lintian, in build/package

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo check bench fuzz windows package clean

all: build

setup:
	@bash scripts/setup.sh

# A new build folder is configured in full; one configured before, by hand or
# with TERVANE_WERROR off, is switched to warnings as errors and keeps its
# other settings, so that `make test` always builds with -Werror.
configure:
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  $(MAKE) --no-print-directory setup && \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DTERVANE_WERROR=ON $(CMAKE_FLAGS); \
	elif ! grep -qx 'TERVANE_WERROR:BOOL=ON' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -DTERVANE_WERROR=ON $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The demo builds only what it runs, its build's output out of the way (in a
# log shown only when the build fails).
demo: setup
	@JOBS=$(JOBS) bash scripts/demo.sh --build $(BUILD_DIR)

check: setup
	@bash scripts/check.sh

bench: setup
	@bash scripts/bench.sh

fuzz: setup
	@bash scripts/fuzz.sh

windows: setup
	@bash scripts/windows.sh

package: setup
	@bash scripts/package.sh

clean:
	rm -rf $(BUILD_DIR) build-*

#!/usr/bin/env bash
# The Windows build (`make windows`, and the windows step of `make check`):
# cross-compiled here with MinGW-w64 through cmake/mingw-w64-x86_64.cmake,
# every test run by ctest under Wine.
#
#   build/windows          the DLL (libtervane.dll, import library
#                          libtervane.dll.a), the unit suite, the tool, the
#                          consumer tests; the whole ctest suite
#   build/windows-static   the static library (libtervane.a), and the
#                          tests of the programs and projects that link it
#
# Wine's prefix, made on the first run (several seconds), is
# build/windows/wine; a Wine server is kept up for the run, so the programs
# start fast. WINDOWS_BUILD_DIR moves both folders (the static one gets the
# suffix -static).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 \
  googletest

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
shared=${WINDOWS_BUILD_DIR:-build/windows}
static=$shared-static
mkdir -p "$shared"
export WINEPREFIX="$(cd "$shared" && pwd)/wine" WINEDEBUG=-all
started=$SECONDS
step() { echo; echo "=== windows: $1 ($((SECONDS - started)) s so far)"; }

# The prefix is made while the compiler works. The Wine server stays up
# until the end (or 30 s after its last program), so that the tests'
# programs do not each start one of their own; one already running for the
# prefix serves as well.
mkdir -p "$WINEPREFIX"
wineserver -p30 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
booting=""
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 &
  booting=$!
fi

# The presets windows and windows-static (CMakePresets.json) hold the
# settings; a folder configured before keeps its own.
configure() {
  [ -f "$2/CMakeCache.txt" ] && return 0
  cmake --preset "$1" -B "$2" -DTERVANE_WINEPREFIX="$WINEPREFIX" >/dev/null
}

step "configure and build the DLL and the static library"
configure windows "$shared"
configure windows-static "$static"
cmake --build "$shared" -j "$jobs"
cmake --build "$static" -j "$jobs"

[ -z "$booting" ] || wait "$booting"

# About one Wine start in some thousands fails at once with no output (seen
# twice in some fifteen runs of this script, right after a rebuild; never
# when rerun): a test that fails is run once more, and ctest's log shows it.
retry=(--repeat until-pass:2)

# The same start can fail while ctest lists a test program's cases (the
# cross builds list them when ctest runs): ctest then stops before running
# anything, with "Error running test executable". Such a run is made once
# more; any other failure stands.
run_ctest() {
  local log status=0
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log" || status=$?
  if [ "$status" -ne 0 ] && grep -q 'Error running test executable' "$log"; then
    echo "--- a test program could not be listed; running ctest once more"
    status=0
    ctest "$@" || status=$?
  fi
  rm -f "$log"
  return "$status"
}

step "ctest under Wine, DLL build"
run_ctest --test-dir "$shared" --output-on-failure -j "$jobs" "${retry[@]}"
# The unit tests link the library's objects, not the library, so the DLL
# build's run has covered them; here the tests of what links the static
# library: the consumer projects, the tool, the schema peer, the README's
# program.
step "ctest under Wine, static build: consumer, tool, schema and README tests"
run_ctest --test-dir "$static" --output-on-failure -j "$jobs" "${retry[@]}" \
  -R '^(consumer|cli|schema|kinds)[.]'

echo
echo "=== windows: all passed in $((SECONDS - started)) s"

#!/usr/bin/env bash
# Fuzzes every target in fuzz/ for a bounded time with libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), and fails on any
# crash, failed check, leak, timeout or out-of-memory.
#
#   FUZZ_SECONDS=60      seconds per target
#   FUZZ_TARGETS="..."   targets to run (default: all of them)
#   FUZZ_BUILD_DIR=...   build folder (default build/fuzz)
#   FUZZ_JOBS=1          targets fuzzed at the same time
#   FUZZ_FLAGS="..."     more libFuzzer flags, e.g. -use_value_profile=1
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and keeps
# what it learns in <build>/corpus/<target>/, which later runs reuse. An input
# that fails is minimised where libFuzzer can (crashes) and copied into
# fuzz/corpus/<target>/ as a regression input; commit it with the fix, and
# the corpus replay in ctest keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=${FUZZ_JOBS:-1}
read -r -a extra_flags <<<"${FUZZ_FLAGS:-}"

# clang and its sanitizer and libFuzzer runtimes.
bash scripts/setup.sh clang libclang-rt-14-dev

# The "fuzz" preset: clang, the sanitizers of the asan preset, libFuzzer.
# FUZZ_CXX names another clang.
cxx=()
[ -n "${FUZZ_CXX:-}" ] && cxx=(-DCMAKE_CXX_COMPILER="$FUZZ_CXX")
cmake --preset fuzz -B "$build" "${cxx[@]}" >/dev/null

# fuzz/CMakeLists.txt holds the list of targets; the build writes it out.
mapfile -t all_targets <"$build/fuzz/targets.txt"
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"
cmake --build "$build" -j "${JOBS:-$(nproc)}" \
  --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Read-only inputs a target starts from besides its seeds: the conformance
# folders that fuzz/CMakeLists.txt lists for it, as the build writes them out.
extra_inputs() {
  local target folder
  while read -r target folder; do
    if [ "$target" = "$1" ] && [ -d "tests/data/conformance/$folder" ]; then
      echo "tests/data/conformance/$folder"
    fi
  done <"$build/fuzz/conformance.txt"
  return 0
}

dictionary() {
  case "$1" in
    message | direct_text | examination) echo "fuzz/dict/message.dict" ;;
    json_reader | feature_filter) echo "fuzz/dict/json.dict" ;;
    frame) echo "fuzz/dict/frame.dict" ;;
    *) echo "" ;;
  esac
}

# Fuzzes one target; its output goes to <build>/logs/<target>.log.
fuzz_one() {
  local target=$1
  local bin="$build/fuzz/fuzz_$target"
  local work="$build/corpus/$target"
  local artifacts="$build/artifacts/$target/"
  local log="$build/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$build/logs"
  local dict
  dict=$(dictionary "$target")
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -n "$dict" ] && args+=(-dict="$dict")
  args+=("${extra_flags[@]}")
  local inputs=("fuzz/corpus/$target")
  local extra=()
  mapfile -t extra < <(extra_inputs "$target")
  inputs+=("${extra[@]}")
  # First the saved inputs alone, so a regression shows as such.
  if ! "$bin" -runs=0 "${inputs[@]}" >"$log" 2>&1; then
    echo "fuzz $target: a saved input fails, see $log" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  if "$bin" "${args[@]}" "$work" "${inputs[@]}" >"$log" 2>&1; then
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $target: ok, ${seconds}s, ${execs:-?} executions," \
      "corpus $(find "$work" -type f | wc -l) inputs"
    return 0
  fi
  echo "fuzz $target: FAILED, see $log" >&2
  tail -n 40 "$log" >&2
  local artifact
  for artifact in "$artifacts"*; do
    [ -f "$artifact" ] || continue
    local name
    name=$(basename "$artifact")
    local kept="fuzz/corpus/$target/$name"
    case "$name" in
      crash-*)
        "$bin" -minimize_crash=1 -max_total_time=60 \
          -exact_artifact_path="$kept" "$artifact" >/dev/null 2>&1 ||
          true
        ;;
    esac
    [ -f "$kept" ] || cp "$artifact" "$kept"
    echo "fuzz $target: failing input kept as $kept; fix, then commit it" >&2
  done
  return 1
}

status=0
if [ "$jobs" -le 1 ]; then
  for target in "${targets[@]}"; do
    fuzz_one "$target" || status=1
  done
else
  pids=()
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
    fuzz_one "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
fi
exit $status

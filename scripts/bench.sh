#!/usr/bin/env bash
# Builds the benchmarks with the release preset, runs them pinned to one CPU and prints
# the ratios against their goals. Google Benchmark's JSON goes to
# build/bench.json (both binaries merged); each figure is the minimum over
# repetitions run in random interleaved order, so that every ratio compares
# figures of the same run, each the one least disturbed by the machine's
# other work.
#
#   BENCH_REPETITIONS   repetitions of each benchmark (default 10)
#   BENCH_MIN_TIME      seconds per repetition (default 0.1)
#   BENCH_CPU           the CPU to pin to (default the last one; "none" to
#                       leave the scheduler free)
#   BENCH_FILTER        a --benchmark_filter regular expression (default all)
#   BENCH_STRUCTURES=1  also run filter_structure_bench, into
#                       build/bench-filter-structures.json
#   BENCH_BUILD_DIR     the build folder (default build/release, the
#                       preset's)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD_DIR:-build/release}
repetitions=${BENCH_REPETITIONS:-10}
min_time=${BENCH_MIN_TIME:-0.1}
jobs=$(nproc 2>/dev/null || echo 2)
cpu=${BENCH_CPU:-$((jobs - 1))}
pin=()
if [ "$cpu" != none ] && command -v taskset >/dev/null; then
  pin=(taskset -c "$cpu")
fi

cmake --preset release -B "$build" >/dev/null
# filter_structure_bench needs Abseil, so it is built only when asked for.
targets=(tervane_bench memory_bench memory_bounds filter_memory_bench)
[ "${BENCH_STRUCTURES:-0}" = 1 ] && targets+=(filter_structure_bench)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
mkdir -p build

filter=()
[ -n "${BENCH_FILTER:-}" ] && filter=(--benchmark_filter="$BENCH_FILTER")

# Every repetition goes to the JSON, for the minimum; the console shows the
# aggregates.
"${pin[@]}" "$build/bench/tervane_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true \
  --benchmark_min_time="$min_time" \
  --benchmark_out="$build/tervane_bench.json" --benchmark_out_format=json \
  "${filter[@]}"

# Heap peaks do not vary between runs: one repetition is enough.
"${pin[@]}" "$build/bench/memory_bench" \
  --benchmark_out="$build/memory_bench.json" --benchmark_out_format=json \
  "${filter[@]}"

# The heap bound of every reading call, by shape, script and member: its
# rows and tables (docs/reliability.md shows the tables); a row over its
# bound is reported, and the other figures still follow.
"$build/bench/memory_bounds" --check ||
  echo "memory_bounds: a row is over its bound (above)"

"$build/bench/filter_memory_bench" \
  --benchmark_out="$build/filter_memory_bench.json" \
  --benchmark_out_format=json "${filter[@]}"

if [ "${BENCH_STRUCTURES:-0}" = 1 ]; then
  "${pin[@]}" "$build/bench/filter_structure_bench" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_min_time="$min_time" \
    --benchmark_out=build/bench-filter-structures.json \
    --benchmark_out_format=json
fi

echo
python3 bench/ratios.py --merge build/bench.json \
  "$build/tervane_bench.json" "$build/memory_bench.json" \
  "$build/filter_memory_bench.json"

#!/usr/bin/env bash
# Builds the benchmarks with the release preset, runs them pinned to one CPU and prints
# the ratios against their goals. Google Benchmark's JSON goes to
# build/bench.json (every run merged); each figure is the minimum over
# repetitions run in random interleaved order, so that every ratio compares
# figures of the same run, each the one least disturbed by the machine's
# other work.
#
# tervane_bench runs three times, each in a fresh process whose allocator
# state is set through GLIBC_TUNABLES, the same for the library and every
# peer (the binary itself leaves the allocator alone):
#   warm   every benchmark but the multi_ ones, with glibc's mmap threshold
#          at 256 MiB and its trim threshold at 512 MiB: large blocks come
#          from the heap and stay there, the steady state of a long-running
#          program;
#   cold   the multi-megabyte cases, with both thresholds fixed at glibc's
#          first values (128 KiB; fixed, so that freeing a large block does
#          not raise them as glibc otherwise does): every large block is
#          fresh from the kernel at each call, as in a young process;
#   multi  the multi_ benchmarks (8 threads, two processes over a pipe),
#          warm, pinned to several CPUs.
# compile_time.py then times the compiler on the public headers.
#
#   BENCH_REPETITIONS   repetitions of each benchmark (default 10; twice as
#                       many in the multi run, whose pipe figures are
#                       medians of streams that swing with the scheduler)
#   BENCH_MIN_TIME      seconds per repetition (default 0.1)
#   BENCH_CPU           the CPU to pin to (default the last one; "none" to
#                       leave the scheduler free)
#   BENCH_MULTI_CPUS    the CPUs of the multi_ run (default the last 8; "none"
#                       to leave the scheduler free)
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
multi_cpus=${BENCH_MULTI_CPUS:-$((jobs > 8 ? jobs - 8 : 0))-$((jobs - 1))}
multi_pin=()
if [ "$multi_cpus" != none ] && command -v taskset >/dev/null; then
  multi_pin=(taskset -c "$multi_cpus")
fi
warm=(env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=536870912)
cold=(env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072)

cmake --preset release -B "$build" >/dev/null
# filter_structure_bench needs Abseil, so it is built only when asked for.
targets=(tervane_bench memory_bench memory_bounds filter_memory_bench)
[ "${BENCH_STRUCTURES:-0}" = 1 ] && targets+=(filter_structure_bench)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
mkdir -p build

filter=()
[ -n "${BENCH_FILTER:-}" ] && filter=(--benchmark_filter="$BENCH_FILTER")

# The benchmarks of a run's own filter that BENCH_FILTER names too, as one
# regular expression of their whole names (BENCH_FILTER alone would put the
# multi_ benchmarks into the run pinned to one CPU as well, and the tables
# would mix the two); a run's own filter when BENCH_FILTER is not set.
# run_filter OWN
run_filter() {
  if [ -z "${BENCH_FILTER:-}" ]; then
    echo "$1"
    return
  fi
  local names
  names=$("$build/bench/tervane_bench" --benchmark_list_tests \
    --benchmark_filter="$1" | { grep -E -- "$BENCH_FILTER" || true; } |
    sed 's/[][().*+?^$|\\]/\\&/g' | paste -sd '|' -)
  echo "^(${names:-no benchmark})\$"
}

# Every repetition goes to the JSON, for the minimum; the console shows the
# aggregates. run_bench OUT FILTER REPETITIONS [PREFIX...]
run_bench() {
  local out=$1 run_filter run_repetitions=$3
  run_filter=$(run_filter "$2")
  shift 3
  "$@" "$build/bench/tervane_bench" \
    --benchmark_repetitions="$run_repetitions" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_min_time="$min_time" \
    --benchmark_filter="$run_filter" \
    --benchmark_out="$out" --benchmark_out_format=json
}
run_bench "$build/tervane_bench.json" -^multi_ "$repetitions" "${warm[@]}" \
  "${pin[@]}"
echo "--- the multi-megabyte cases, allocator cold"
run_bench "$build/tervane_bench_cold.json" \
  '^(tervane|nlohmann|rapidjson|floor|simdjson|icu|memcpy)_.*(log_1MB|/4MB)$' \
  "$repetitions" "${cold[@]}" "${pin[@]}"
echo "--- threads and processes, on CPUs ${multi_cpus}"
run_bench "$build/tervane_bench_multi.json" ^multi_ $((2 * repetitions)) \
  "${warm[@]}" "${multi_pin[@]}"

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

# The compiler and flags of the build, on the public headers.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$build/CMakeCache.txt")
python3 bench/compile_time.py --compiler "${compiler:-c++}" \
  --flags "${flags:--O3}" --repetitions "$repetitions" \
  "$build/compile_time.json"

echo
python3 bench/ratios.py --merge build/bench.json \
  --cold "$build/tervane_bench_cold.json" \
  --multi "$build/tervane_bench_multi.json" \
  --compile "$build/compile_time.json" \
  "$build/tervane_bench.json" "$build/memory_bench.json" \
  "$build/filter_memory_bench.json"

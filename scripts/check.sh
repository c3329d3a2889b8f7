#!/usr/bin/env bash
# The slower gates, run by `make check` and by CI after `make test`, in this
# order, stopping at the first failure:
#
#   1. format     clang-format --dry-run -Werror over our C++ sources
#   2. clang      the whole suite built with clang, warnings as errors, and
#                 its ctest run (`make test` is the same with gcc)
#   3. wchar      the library and the unit tests built with -fshort-wchar,
#                 where WideChar is wchar_t as on Windows: a compile and link
#                 check only, since glibc and libstdc++ are built for a 4-byte
#                 wchar_t (wcslen and std::wstring cannot run on 2-byte units)
#   4. asan       an AddressSanitizer + UndefinedBehaviorSanitizer build (no
#                 recovery) and the whole ctest suite on it
#   5. tsan       a ThreadSanitizer build of the concurrency test, run at
#                 full size
#   6. tidy       clang-tidy over src/ with .clang-tidy, findings as errors
#   7. fuzz       the fuzz targets under libFuzzer: seed corpus replay, then
#                 CHECK_FUZZ_SECONDS (default 20) seconds of fuzzing each
#   8. valgrind   memcheck over the unit-test binaries of the plain build
#   9. bench      each benchmark once on a tiny budget, when a bench_smoke
#                 ctest entry exists
#  10. package    `make package`: the Debian packages, which lintian must
#                 pass without an error (scripts/package.sh, in build/package)
#  11. windows    `make windows`: the MinGW-w64 cross build, DLL and static,
#                 and its whole ctest suite under Wine (scripts/windows.sh,
#                 in build/windows and build/windows-static)
#
# CHECK_STEPS="format tidy" runs only the steps named. Each build is one of
# the CMake presets (CMakePresets.json holds their compilers and flags), in
# build/check-<preset>; valgrind and the benchmarks use the plain build of
# `make test` ($BUILD_DIR, default build).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh clang clang-format clang-tidy libclang-rt-14-dev valgrind

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
plain_build=${BUILD_DIR:-build}
steps=${CHECK_STEPS:-format clang wchar asan tsan tidy fuzz valgrind bench package windows}
stress_messages=${CHECK_STRESS_MESSAGES:-100000}
fuzz_seconds=${CHECK_FUZZ_SECONDS:-20}

wanted() { [[ " $steps " == *" $1 "* ]]; }
started=$SECONDS
step() {
  echo
  echo "=== check: $1 ($((SECONDS - started)) s so far)"
}

# Configures build/check-<preset> from a preset.
configure_preset() {
  cmake --preset "$1" -B "build/check-$1" >/dev/null
}

if wanted format; then
  step "clang-format"
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard \
    include src tests tools examples bench fuzz | grep -E '\.(h|cc)$' |
    while read -r f; do [ -f "$f" ] && echo "$f"; done)
  clang-format --dry-run -Werror "${sources[@]}"
  echo "formatting: ${#sources[@]} files clean"
fi

if wanted clang; then
  step "clang, warnings as errors"
  configure_preset clang
  cmake --build build/check-clang -j "$jobs"
  ctest --test-dir build/check-clang --output-on-failure -j "$jobs"
fi

if wanted wchar; then
  step "WideChar as wchar_t (-fshort-wchar), build only"
  configure_preset wchar
  cmake --build build/check-wchar -j "$jobs"
fi

if wanted asan; then
  step "AddressSanitizer + UndefinedBehaviorSanitizer"
  configure_preset asan
  cmake --build build/check-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build/check-asan --output-on-failure -j "$jobs"
fi

if wanted tsan; then
  step "ThreadSanitizer, $stress_messages messages of each kind per thread"
  configure_preset tsan
  cmake --build build/check-tsan -j "$jobs" \
    --target reliability_concurrency_test
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    TERVANE_STRESS_MESSAGES=$stress_messages \
    build/check-tsan/tests/reliability/reliability_concurrency_test
fi

if wanted tidy; then
  step "clang-tidy over src/"
  # The clang build's compile commands, configured here when that step did
  # not run.
  tidy_build=build/check-clang
  [ -f "$tidy_build/compile_commands.json" ] || configure_preset clang
  git ls-files --cached --others --exclude-standard src | grep -E '\.cc$' |
    xargs -P "$jobs" -n 1 clang-tidy -p "$tidy_build" --quiet \
      2> >(grep -v 'warnings generated\.$' >&2)
  echo "clang-tidy: clean"
fi

if wanted fuzz; then
  step "fuzz targets: corpus replay, then ${fuzz_seconds} s each"
  FUZZ_BUILD_DIR=build/check-fuzz FUZZ_SECONDS=$fuzz_seconds \
    FUZZ_JOBS=$jobs bash scripts/fuzz.sh
fi

if wanted valgrind; then
  step "valgrind memcheck of the unit tests"
  make --no-print-directory BUILD_DIR="$plain_build" JOBS="$jobs" build
  # Every GoogleTest binary under tests/, but the large-input test (gigabytes),
  # the concurrency test (ThreadSanitizer covers it) and the filter and
  # transport failure tests, which replace the global operator new and delete
  # to make allocations fail: memcheck puts its own in their place, so those
  # tests cannot work there (the asan step runs them). The fuzz targets' replays of their seed
  # corpora run too, which takes the filter through memcheck all the same.
  runs=()
  while read -r binary; do
    runs+=("$binary --gtest_brief=1")
  done < <(find "$plain_build/tests" -type f -executable -name '*_test' \
    ! -name 'reliability_large_test' ! -name 'reliability_concurrency_test' \
    ! -name 'feature_filter_test' ! -name 'transport_failure_test' | sort)
  if [ -f "$plain_build/fuzz/targets.txt" ]; then
    while read -r target; do
      runs+=("$plain_build/fuzz/fuzz_$target fuzz/corpus/$target")
    done <"$plain_build/fuzz/targets.txt"
  fi
  printf '%s\n' "${runs[@]}" |
    xargs -P "$jobs" -I{} bash -c 'set -- {}; log="$1.memcheck.log"
      valgrind -q --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect \
        --show-leak-kinds=definite,indirect "$@" >"$log" 2>&1 ||
        { cat "$log"; exit 255; }'
  echo "valgrind: ${#runs[@]} runs, no errors and no leaks"
fi

if wanted bench; then
  step "benchmarks, once each on a tiny budget"
  if ctest --test-dir "$plain_build" -N -R bench_smoke 2>/dev/null |
    grep -q 'Total Tests: [1-9]'; then
    ctest --test-dir "$plain_build" --output-on-failure -R bench_smoke
  else
    echo "no bench_smoke tests in $plain_build; skipped"
  fi
fi

if wanted package; then
  step "Debian packages and lintian"
  JOBS=$jobs bash scripts/package.sh
fi

if wanted windows; then
  step "Windows cross build under Wine"
  JOBS=$jobs bash scripts/windows.sh
fi

echo
echo "=== check: all passed in $((SECONDS - started)) s"

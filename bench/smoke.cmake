# Runs each benchmark binary once on a tiny time budget and fails when one of
# them fails: it keeps the benchmarks building and running, and measures
# nothing. filter_structure_bench runs only its small filters, since every
# one of its large cases first builds a filter of a million pairs, and
# filter_memory_bench only its shapes of 10,000 pairs.
#
#   cmake -DTERVANE_BENCH=... -DMEMORY_BENCH=... [-DSTRUCTURE_BENCH=...]
#         -DFILTER_MEMORY_BENCH=... -P smoke.cmake
function(run_once binary)
  execute_process(COMMAND ${binary} --benchmark_min_time=0.01 ${ARGN}
    RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${binary} failed: ${result}")
  endif()
endfunction()

run_once(${TERVANE_BENCH})
run_once(${MEMORY_BENCH})
# filter_structure_bench is built only where Abseil is found.
if(NOT STRUCTURE_BENCH STREQUAL "")
  run_once(${STRUCTURE_BENCH} --benchmark_filter=n:10/)
endif()
run_once(${FILTER_MEMORY_BENCH} --benchmark_filter=/1000x10/)

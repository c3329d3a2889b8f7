// The main of tervane_bench: checks that the peers write and read exactly
// what the library does, then registers and runs every benchmark, so that
// all figures compared with each other come from the same run.

#include <cstdio>
#include <string>

#include "bench/benchmarks.h"
#include "benchmark/benchmark.h"

int main(int argc, char** argv) {
  // The allocator is left as the process found it: scripts/bench.sh sets
  // glibc's thresholds through GLIBC_TUNABLES for each run (large blocks kept
  // in the heap, or fresh from the kernel at every call), so that every
  // library and peer of one run meets the same allocator state.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string failure = tervane_bench::CheckPeers();
  if (!failure.empty()) {
    std::fprintf(stderr, "peer check failed: %s\n", failure.c_str());
    return 1;
  }
  tervane_bench::RegisterMessageBenchmarks();
  tervane_bench::RegisterPeerBenchmarks();
  tervane_bench::RegisterConverterBenchmarks();
  tervane_bench::RegisterFilterBenchmarks();
  tervane_bench::RegisterReaderBenchmarks();
  tervane_bench::RegisterChannelBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

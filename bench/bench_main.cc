// The main of tervane_bench: checks that the peers write and read exactly
// what the library does, then registers and runs every benchmark, so that
// all figures compared with each other come from the same run.

#include <cstdio>
#include <string>

#include "bench/benchmarks.h"
#include "benchmark/benchmark.h"

int main(int argc, char** argv) {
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

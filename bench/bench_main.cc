// The main of tervane_bench: checks that the peers write and read exactly
// what the library does, then registers and runs every benchmark, so that
// all figures compared with each other come from the same run.

#include <cstdio>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bench/benchmarks.h"
#include "benchmark/benchmark.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Large blocks from the heap, and no memory given back to the system:
  // otherwise whether a megabyte text's buffers cost fresh pages (a page
  // fault for every 4 KiB) at each call depends on what the benchmarks run
  // before it left in the heap, and moves its time by half. A long-running
  // program reaches this steady state too; every library and peer runs in
  // it alike.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

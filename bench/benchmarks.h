// The registration function of each benchmark file of tervane_bench, called
// by its main in bench_main.cc, and the self-checks of the peers.

#ifndef QUARN_BENCH_BENCHMARKS_H_
#define QUARN_BENCH_BENCHMARKS_H_

#include <string>

namespace tervane_bench {

void RegisterMessageBenchmarks();
void RegisterPeerBenchmarks();
void RegisterConverterBenchmarks();
void RegisterFilterBenchmarks();
void RegisterReaderBenchmarks();
void RegisterChannelBenchmarks();

// Checks that every peer writes the library's exact text for every case and
// reads it back into the same fields. Returns an empty string on success,
// otherwise what differed.
std::string CheckPeers();

}  // namespace tervane_bench

#endif  // QUARN_BENCH_BENCHMARKS_H_

// The library's text transport, for each kind: `toString` alone,
// `fromString` into a visitor alone, and the round trip of both. Receiving
// carefully (`fromString` with an examination, and `examineString` alone) is
// measured in channel_bench.cc.
//
// Each `toString` appends to a fresh string, as a sender that hands every
// text to its channel does; the large log bodies report MB/s of UTF-16 text.
// Beside them, the floor of the megabyte texts: memcpy of the text's bytes
// into a buffer made once (memcpy_text) and into a buffer made for the call
// (memcpy_text_new_buffer, what a copy costs when its room is new).

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "bench/benchmarks.h"

namespace tervane_bench {

namespace {

void ToString(benchmark::State& state, const Case& c) {
  const PageFaults faults;
  for (auto _ : state) {
    WideString out;
    c.message->toString(out);
    benchmark::DoNotOptimize(out.data());
  }
  faults.Report(state);
  SetTextBytes(state, c);
}

void FromString(benchmark::State& state, const Case& c) {
  Sink sink;
  const PageFaults faults;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Message::fromString(c.text.c_str(), sink));
  }
  faults.Report(state);
  SetTextBytes(state, c);
}

void MemcpyText(benchmark::State& state, const Case& c) {
  const std::size_t bytes = 2 * c.text.size();
  std::vector<char> out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), c.text.data(), bytes);
    benchmark::ClobberMemory();
  }
  SetTextBytes(state, c);
}

void MemcpyTextNewBuffer(benchmark::State& state, const Case& c) {
  const std::size_t bytes = 2 * c.text.size();
  const PageFaults faults;
  for (auto _ : state) {
    // Not value-initialised, so that the copy alone writes the pages.
    std::unique_ptr<char[]> out(new char[bytes]);
    std::memcpy(out.get(), c.text.data(), bytes);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  faults.Report(state);
  SetTextBytes(state, c);
}

void RoundTrip(benchmark::State& state, const Case& c) {
  Sink sink;
  for (auto _ : state) {
    WideString out;
    c.message->toString(out);
    benchmark::DoNotOptimize(Message::fromString(out.c_str(), sink));
  }
  SetTextBytes(state, c);
}

}  // namespace

void RegisterMessageBenchmarks() {
  RegisterPerCase("tervane_toString", ToString);
  RegisterPerCase("tervane_fromString", FromString);
  RegisterPerCase("tervane_roundTrip", RoundTrip);
  // The same round trip on 1 and on 8 threads at once (see channel_bench.cc
  // for the loop it is compared with).
  for (const CaseIndex i : {kProgressCase, kLog1KCase}) {
    benchmark::RegisterBenchmark(
        ("multi_threads_roundTrip/" + Cases()[i].name).c_str(),
        [i](benchmark::State& s) { RoundTrip(s, Cases()[i]); })
        ->Threads(1)
        ->Threads(8)
        ->UseRealTime();
  }
  const Case& large = Cases()[kLog1MCase];
  benchmark::RegisterBenchmark(
      ("memcpy_text/" + large.name).c_str(),
      [](benchmark::State& s) { MemcpyText(s, Cases()[kLog1MCase]); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(
      ("memcpy_text_new_buffer/" + large.name).c_str(),
      [](benchmark::State& s) { MemcpyTextNewBuffer(s, Cases()[kLog1MCase]); })
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace tervane_bench

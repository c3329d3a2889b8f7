// The library's text transport, for each kind: `toString` alone,
// `fromString` into a visitor alone, and the round trip of both.
//
// Each `toString` appends to a fresh string, as a sender that hands every
// text to its channel does; the large log bodies report MB/s of UTF-16 text.

#include "bench/bench_support.h"
#include "bench/benchmarks.h"

namespace tervane_bench {

namespace {

void ToString(benchmark::State& state, const Case& c) {
  for (auto _ : state) {
    WideString out;
    c.message->toString(out);
    benchmark::DoNotOptimize(out.data());
  }
  SetTextBytes(state, c);
}

void FromString(benchmark::State& state, const Case& c) {
  Sink sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Message::fromString(c.text.c_str(), sink));
  }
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
}

}  // namespace tervane_bench

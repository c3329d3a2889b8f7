// The JSON reader on arrays of numbers, about 1 MB of UTF-8 each:
// `DomReaderJson::FromString` alone, tree built and destroyed, reporting MB/s
// of text. Short doubles, doubles of 17 significant digits (as a shortest
// round-trip writer gives them) and, for comparison, small integers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "bench/benchmarks.h"
#include "quarn/dom.h"

namespace tervane_bench {

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

// "[v,v,...]" of about kTextBytes bytes, each v from `next`.
template <typename Next>
std::string NumberArray(Next next) {
  std::string text = "[";
  while (text.size() < kTextBytes) {
    if (text.size() > 1) text += ',';
    text += next();
  }
  return text + "]";
}

std::string Digits17() {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  return NumberArray([&state] {
    // A fixed sequence of values in [0, 1000), from a 64-bit LCG.
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double value = static_cast<double>(state >> 11) * 0x1p-53 * 1000.0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return std::string(buffer);
  });
}

void Read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    quarn::Dom document;
    benchmark::DoNotOptimize(quarn::DomReaderJson::FromString(
        document, text.data(), text.size(), nullptr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

}  // namespace

void RegisterReaderBenchmarks() {
  static const std::string short_doubles =
      NumberArray([] { return std::string("0.5"); });
  static const std::string long_doubles = Digits17();
  static const std::string integers =
      NumberArray([] { return std::string("7"); });
  benchmark::RegisterBenchmark("reader_FromString/doubles_short_1MB", Read,
                               short_doubles);
  benchmark::RegisterBenchmark("reader_FromString/doubles_17_digits_1MB", Read,
                               long_doubles);
  benchmark::RegisterBenchmark("reader_FromString/small_integers_1MB", Read,
                               integers);
}

}  // namespace tervane_bench

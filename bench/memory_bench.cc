// Peak heap use of the text transport: the most bytes held at once on the
// heap during one `fromString` or one `toString` of a log message with a
// body of 1 MiB or 16 MiB of UTF-16 (the escape-heavy log body, and 16 MiB
// of ASCII, CJK and emoji text), beyond what was held before the call,
// divided by the size of the message's UTF-16 text in bytes. The output
// string of `toString` and the message `fromString` builds are part of it.
// The peers of peers.h are measured the same way.
//
// The heap of each reading call by shape of text, script and member, with
// its bound, is memory_bounds' (memory_bounds.cc).
//
// The allocation rows ("allocations_tervane_toString/<case>" and
// "allocations_tervane_fromString/<case>", for every case of message_bench.cc)
// count the calls of operator new in one call, as the counter
// "allocations_per_call": `toString` into a string that already has room for
// the text, and `fromString` into a visitor that keeps nothing.
//
// This binary replaces the global operator new and delete to count bytes, so
// its times are not comparable with tervane_bench's and are not reported;
// the figures are the counters "peak_per_text_byte" and "peak_bytes".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "bench/bench_support.h"
#include "bench/peers.h"
#include "benchmark/benchmark.h"

namespace {

std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_allocations{0};

// Every block carries its size in a header in front of it, as wide as the
// block's alignment so that the block keeps it.
void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (alignment < alignof(std::max_align_t)) {
    alignment = alignof(std::max_align_t);
  }
  void* raw = nullptr;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (posix_memalign(&raw, alignment, size + alignment) != 0) return nullptr;
  auto* block = static_cast<unsigned char*>(raw) + alignment;
  reinterpret_cast<std::size_t*>(block)[-1] = size;
  const std::size_t now =
      g_current.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak &&
         !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block;
}

void Release(void* block, std::size_t alignment) noexcept {
  if (block == nullptr) return;
  if (alignment < alignof(std::max_align_t)) {
    alignment = alignof(std::max_align_t);
  }
  const std::size_t size = static_cast<std::size_t*>(block)[-1];
  g_current.fetch_sub(size, std::memory_order_relaxed);
  std::free(static_cast<unsigned char*>(block) - alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = Allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { Release(block, kPlain); }
void operator delete[](void* block) noexcept { Release(block, kPlain); }
void operator delete(void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block, kPlain);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::size_t,
                     std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t,
                       std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment,
                       const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}

namespace tervane_bench {

namespace {

// The bodies measured, by the name that ends each benchmark's: the
// escape-heavy log body of bench_support.h in two sizes, and 16 MiB of text
// in one script each.
enum Body { kLog1M, kLog16M, kAscii16M, kCjk16M, kEmoji16M, kBodyCount };
constexpr const char* kBodyNames[] = {"log_1MB", "log_16MB", "ascii_16MB",
                                      "cjk_16MB", "emoji_16MB"};

Case MakeScriptCase(Script script) {
  constexpr std::size_t kUnits = std::size_t{8} << 20;
  Case c;
  c.name = kBodyNames[kAscii16M + static_cast<int>(script == Script::kCjk) +
                      2 * static_cast<int>(script == Script::kEmoji)];
  c.fields.type = Message::kMessage;
  c.fields.severity = quarn::Tervane::MessageMessage::kInfo;
  c.fields.body = MakeText(script, kUnits, 16);
  c.message = std::make_unique<quarn::Tervane::MessageMessage>(
      quarn::Tervane::MessageMessage::kInfo, c.fields.body);
  c.message->toString(c.text);
  return c;
}

const Case& LogCase(int body) {
  static std::unique_ptr<Case> cases[kBodyCount];
  auto& slot = cases[body];
  if (!slot) {
    switch (body) {
      case kLog1M:
        slot = std::make_unique<Case>(MakeLogCase("log_1MB", 1 << 20));
        break;
      case kLog16M:
        slot = std::make_unique<Case>(MakeLogCase("log_16MB", 16 << 20));
        break;
      case kAscii16M:
        slot = std::make_unique<Case>(MakeScriptCase(Script::kAscii));
        break;
      case kCjk16M:
        slot = std::make_unique<Case>(MakeScriptCase(Script::kCjk));
        break;
      default:
        slot = std::make_unique<Case>(MakeScriptCase(Script::kEmoji));
        break;
    }
  }
  return *slot;
}

// Runs `call` and returns the peak bytes it held beyond what was held before.
template <typename Call>
std::size_t PeakOf(Call call) {
  const std::size_t before = g_current.load(std::memory_order_relaxed);
  g_peak.store(before, std::memory_order_relaxed);
  call();
  return g_peak.load(std::memory_order_relaxed) - before;
}

void Report(benchmark::State& state, const Case& c, std::size_t peak) {
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["peak_per_text_byte"] =
      static_cast<double>(peak) / static_cast<double>(2 * c.text.size());
}

void TervaneFromString(benchmark::State& state, int body) {
  const Case& c = LogCase(body);
  Sink sink;
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = PeakOf([&] {
      benchmark::DoNotOptimize(Message::fromString(c.text.c_str(), sink));
    });
  }
  Report(state, c, peak);
}

void TervaneToString(benchmark::State& state, int body) {
  const Case& c = LogCase(body);
  std::size_t peak = 0;
  for (auto _ : state) {
    WideString out;
    peak = PeakOf([&] { c.message->toString(out); });
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, c, peak);
}

template <typename Peer>
void PeerFromString(benchmark::State& state, int body) {
  const Case& c = LogCase(body);
  std::size_t peak = 0;
  for (auto _ : state) {
    Peer peer;
    peak = PeakOf([&] {
      Fields f;
      benchmark::DoNotOptimize(peer.Decode(c.text.c_str(), f));
      Consume(f);
    });
  }
  Report(state, c, peak);
}

template <typename Peer>
void PeerToString(benchmark::State& state, int body) {
  const Case& c = LogCase(body);
  std::size_t peak = 0;
  for (auto _ : state) {
    Peer peer;
    WideString out;
    peak = PeakOf([&] { peer.Encode(c.fields, out); });
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, c, peak);
}

// --- Allocations per call -----------------------------------------------------

template <typename Call>
void CountAllocations(benchmark::State& state, Call call) {
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations.load(std::memory_order_relaxed);
    call();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocations_per_call"] =
      static_cast<double>(allocations) /
      static_cast<double>(state.iterations());
}

void AllocationsToString(benchmark::State& state, const Case& c) {
  WideString out;
  out.reserve(c.text.size() + 1);
  CountAllocations(state, [&] {
    out.clear();
    c.message->toString(out);
    benchmark::DoNotOptimize(out.data());
  });
}

void AllocationsFromString(benchmark::State& state, const Case& c) {
  Sink sink;
  CountAllocations(state, [&] {
    benchmark::DoNotOptimize(Message::fromString(c.text.c_str(), sink));
  });
}

void RegisterAllocations(const std::string& name,
                         void (*function)(benchmark::State&, const Case&)) {
  for (int i = 0; i < kCaseCount; ++i) {
    benchmark::RegisterBenchmark(
        (name + "/" + Cases()[static_cast<std::size_t>(i)].name).c_str(),
        [function, i](benchmark::State& state) {
          function(state, Cases()[static_cast<std::size_t>(i)]);
        })
        ->Iterations(20);
  }
}

using Function = void (*)(benchmark::State&, int);

void Register(const std::string& name, Function function) {
  for (int body = 0; body < kBodyCount; ++body) {
    benchmark::RegisterBenchmark(
        (name + "/" + kBodyNames[body]).c_str(),
        [function, body](benchmark::State& state) { function(state, body); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

}  // namespace tervane_bench

int main(int argc, char** argv) {
  using namespace tervane_bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register("peak_heap_tervane_fromString", TervaneFromString);
  Register("peak_heap_tervane_toString", TervaneToString);
  Register("peak_heap_nlohmann_fromString", PeerFromString<Nlohmann>);
  Register("peak_heap_nlohmann_toString", PeerToString<Nlohmann>);
  Register("peak_heap_rapidjson_fromString", PeerFromString<RapidJson>);
  Register("peak_heap_rapidjson_toString", PeerToString<RapidJson>);
  Register("peak_heap_floor_fromString", PeerFromString<Floor>);
  Register("peak_heap_floor_toString", PeerToString<Floor>);
  RegisterAllocations("allocations_tervane_toString", AllocationsToString);
  RegisterAllocations("allocations_tervane_fromString", AllocationsFromString);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The UTF-16/UTF-8 converter both ways, on ASCII, Latin, CJK and emoji text,
// through its entry points and through the shared library's public
// ToUtf8 / ToUtf16 / AppendUtf8 / AppendUtf16,
// in windows of 100 units and of 2 Mi units (4 MiB of UTF-16), next to ICU's
// u_strToUTF8WithSub / u_strFromUTF8WithSub and to memcpy of the same source
// bytes, each into a destination made once and, for the large windows, into
// one made for the call.
//
// Each iteration converts another window of a larger text (windows start at
// random places, never inside a surrogate pair), so the branch predictor
// cannot learn one input. Destinations are sized for the worst case and made
// once, outside the loop, except in the new_buffer rows. Throughput is of the
// source bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/ustring.h>

#include "bench/bench_support.h"
#include "bench/benchmarks.h"
#include "quarn/tervane/wide_string.h"

namespace tervane_bench {

namespace {

// `IcuToUtf8` reads the corpus through a pointer cast to `UChar`, which needs units of equal size.
static_assert(sizeof(UChar) == sizeof(WideChar), "UTF-16 units");

// This value also picks the cache slot, the number of windows and the name's ending; any other
// size is treated as the large one.
constexpr std::size_t kSmall = 100;
constexpr std::size_t kLarge = std::size_t{2} << 20;

// Both ranges are half-open and cover the same characters, so either direction of conversion can
// use the same window.
struct Window {
  std::size_t unit_begin, unit_end;  // in the UTF-16 text
  std::size_t byte_begin, byte_end;  // in its UTF-8 form
};

// The two maxima are taken over all windows, so that one destination made before the timed loop
// fits each of them.
struct Corpus {
  WideString utf16;
  std::string utf8;
  std::vector<Window> windows;
  std::size_t max_units = 0;
  std::size_t max_bytes = 0;
};

// A text of `window` units and some more, with `count` windows in it.
Corpus MakeCorpus(Script script, std::size_t window, std::size_t count) {
  Corpus corpus;
  // The text must be longer than the window, or the remainder below would divide by zero. Small
  // windows come from 1,048,576 units. A large one of 2,097,152 units gets 262,144 more, which is
  // the range its start can fall in.
  const std::size_t total =
      window < 4096 ? std::size_t{1} << 20 : window + window / 8;
  corpus.utf16 = MakeText(script, total, 1000 + static_cast<int>(script));
  corpus.utf8 = ToUtf8(corpus.utf16);
  // UTF-8 offset of every unit that starts a character.
  std::vector<std::size_t> offset(total + 1, 0);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < total; ++i) {
    offset[i] = bytes;
    const std::uint32_t c = corpus.utf16[i];
    // A high surrogate counts the four bytes of its whole pair and the low one counts none. For
    // "a" followed by one emoji the offsets are 0, 1 and 5, with 5 bytes in all. The count holds
    // only for well-formed text, which `MakeText` produces.
    bytes += c < 0x80                 ? 1
             : c < 0x800              ? 2
             : (c & 0xFC00) == 0xD800 ? 4
             : (c & 0xFC00) == 0xDC00 ? 0
                                      : 3;
  }
  offset[total] = bytes;
  auto starts_char = [&](std::size_t i) {
    return i == total || (corpus.utf16[i] & 0xFC00) != 0xDC00;
  };
  // Seeded by the window size alone, so the four scripts draw the same starting places and differ
  // only in how surrogate pairs shift them.
  std::mt19937_64 rng(window);
  while (corpus.windows.size() < count) {
    // The start moves forward and the end moves back, so a window never exceeds the size asked
    // for. In emoji text a window of 100 units can shrink to 98, when both edges fall inside a
    // pair.
    std::size_t begin = rng() % (total - window);
    std::size_t end = begin + window;
    while (!starts_char(begin)) ++begin;
    while (!starts_char(end)) --end;
    corpus.windows.push_back({begin, end, offset[begin], offset[end]});
    corpus.max_units = std::max(corpus.max_units, end - begin);
    corpus.max_bytes = std::max(corpus.max_bytes, offset[end] - offset[begin]);
  }
  return corpus;
}

// Makes each corpus on first use and keeps it until the program ends, so all benchmarks of one
// script and size convert the same windows and the reference stays valid. Filling a slot takes no
// lock, so first calls must not run at the same time. The benchmarks call this before their timed
// loop, which keeps the building out of the figures.
const Corpus& GetCorpus(Script script, std::size_t window) {
  // One row for each `Script` value; a new script needs a larger first dimension.
  static std::unique_ptr<Corpus> corpora[4][2];
  auto& slot = corpora[static_cast<int>(script)][window == kSmall ? 0 : 1];
  if (!slot) {
    // 4096 small windows cover up to 409,600 units in one round; 16 large ones already cover about
    // 32 Mi units, and they overlap heavily.
    slot = std::make_unique<Corpus>(
        MakeCorpus(script, window, window == kSmall ? 4096 : 16));
  }
  return *slot;
}

// Goes round the windows in a fixed order: with 16 of them, iteration 16 takes window 0 again.
std::size_t WindowIndex(std::size_t i, const Corpus& corpus) {
  return i % corpus.windows.size();
}

// `bytes` is the sum over all iterations, not one size times their number, because windows can
// differ in length.
void SetSource(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(bytes);
}

void TervaneToUtf8(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  // One unit gives at most three UTF-8 bytes, and a surrogate pair gives four for its two units,
  // so three per unit is enough.
  std::vector<char> out(3 * corpus.max_units + 1);
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    // Passing on the result keeps the call from being dropped as unused.
    benchmark::DoNotOptimize(quarn::internal::ut_utf8_from_unicode(
        corpus.utf16.data() + w.unit_begin, w.unit_end - w.unit_begin,
        out.data(), out.size()));
    benchmark::ClobberMemory();
    bytes += static_cast<std::int64_t>(2 * (w.unit_end - w.unit_begin));
  }
  SetSource(state, bytes);
}

void TervaneToUtf16(benchmark::State& state, Script script,
                    std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  // No UTF-8 sequence gives more units than it has bytes: one to three bytes give one unit, four
  // give two. The byte count is therefore enough room.
  std::vector<WideChar> out(corpus.max_bytes + 1);
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    benchmark::DoNotOptimize(quarn::internal::ut_utf8_to_unicode(
        corpus.utf8.data() + w.byte_begin, w.byte_end - w.byte_begin,
        out.data(), out.size()));
    benchmark::ClobberMemory();
    // Source bytes are UTF-8 here, so rates of the two directions are not directly comparable: a
    // CJK character counts three bytes here and two in the other direction.
    bytes += static_cast<std::int64_t>(w.byte_end - w.byte_begin);
  }
  SetSource(state, bytes);
}

// Room for ICU's output: a buffer made once, or, with `kNewBuffer`, one made
// for each call and given back after it (the contender where every call
// pays for its room). Either has the worst case's size.
template <typename Unit, bool kNewBuffer>
class IcuRoom {
 public:
  explicit IcuRoom(std::size_t size)
      : size_(size), kept_(kNewBuffer ? 0 : size) {}
  Unit* Next() {
    if (!kNewBuffer) return kept_.data();
    fresh_.reset(new Unit[size_]);
    return fresh_.get();
  }
  std::int32_t Size() const { return static_cast<std::int32_t>(size_); }

 private:
  std::size_t size_;
  std::vector<Unit> kept_;
  std::unique_ptr<Unit[]> fresh_;
};

template <bool kNewBuffer>
void IcuToUtf8(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  IcuRoom<char, kNewBuffer> room(3 * corpus.max_units + 1);
  const auto* source = reinterpret_cast<const UChar*>(corpus.utf16.data());
  const PageFaults faults;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    char* out = room.Next();
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strToUTF8WithSub(out, room.Size(), &length, source + w.unit_begin,
                       static_cast<std::int32_t>(w.unit_end - w.unit_begin),
                       0xFFFD, nullptr, &error);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    bytes += static_cast<std::int64_t>(2 * (w.unit_end - w.unit_begin));
  }
  faults.Report(state);
  SetSource(state, bytes);
}

template <bool kNewBuffer>
void IcuToUtf16(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  IcuRoom<UChar, kNewBuffer> room(corpus.max_bytes + 1);
  const PageFaults faults;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    UChar* out = room.Next();
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(out, room.Size(), &length,
                         corpus.utf8.data() + w.byte_begin,
                         static_cast<std::int32_t>(w.byte_end - w.byte_begin),
                         0xFFFD, nullptr, &error);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    bytes += static_cast<std::int64_t>(w.byte_end - w.byte_begin);
  }
  faults.Report(state);
  SetSource(state, bytes);
}

// The public ToUtf8 / ToUtf16 of the shared library, each call returning a
// string of its own, and AppendUtf8 / AppendUtf16 into a string kept from one
// call to the next: what a caller of the API pays, allocation and all.
void ApiToUtf8(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  const PageFaults faults;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    const std::string out =
        quarn::Tervane::ToUtf8(quarn::Tervane::WideStringView(
            corpus.utf16.data() + w.unit_begin, w.unit_end - w.unit_begin));
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<std::int64_t>(2 * (w.unit_end - w.unit_begin));
  }
  faults.Report(state);
  SetSource(state, bytes);
}

void ApiToUtf16(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  const PageFaults faults;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    const WideString out = quarn::Tervane::ToUtf16(std::string_view(
        corpus.utf8.data() + w.byte_begin, w.byte_end - w.byte_begin));
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<std::int64_t>(w.byte_end - w.byte_begin);
  }
  faults.Report(state);
  SetSource(state, bytes);
}

void ApiAppendUtf8(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  // Kept outside the loop, so its storage can serve later iterations; this is the difference from
  // `ApiToUtf8`.
  std::string out;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    // Empties the string but, in the usual standard libraries, keeps its capacity, so allocations
    // stop once it has held the longest result.
    out.clear();
    quarn::Tervane::AppendUtf8(
        quarn::Tervane::WideStringView(corpus.utf16.data() + w.unit_begin,
                                       w.unit_end - w.unit_begin),
        out);
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<std::int64_t>(2 * (w.unit_end - w.unit_begin));
  }
  SetSource(state, bytes);
}

void ApiAppendUtf16(benchmark::State& state, Script script,
                    std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  // Starts empty and grows during the first timed iterations, unlike the presized buffers of the
  // direct converter benchmarks.
  WideString out;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    out.clear();
    quarn::Tervane::AppendUtf16(
        std::string_view(corpus.utf8.data() + w.byte_begin,
                         w.byte_end - w.byte_begin),
        out);
    benchmark::DoNotOptimize(out.data());
    bytes += static_cast<std::int64_t>(w.byte_end - w.byte_begin);
  }
  SetSource(state, bytes);
}

// memcpy of the source bytes of the UTF-16 to UTF-8 direction.
void MemcpyUtf16(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  std::vector<WideChar> out(corpus.max_units);
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    // `memcpy` counts bytes, and each unit has two.
    const std::size_t size = 2 * (w.unit_end - w.unit_begin);
    std::memcpy(out.data(), corpus.utf16.data() + w.unit_begin, size);
    benchmark::ClobberMemory();
    bytes += static_cast<std::int64_t>(size);
  }
  SetSource(state, bytes);
}

// The same into a buffer of the source's size made for the call.
void MemcpyUtf16NewBuffer(benchmark::State& state, Script script,
                          std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  const PageFaults faults;
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    const std::size_t size = 2 * (w.unit_end - w.unit_begin);
    std::unique_ptr<char[]> out(new char[size]);
    std::memcpy(out.get(), corpus.utf16.data() + w.unit_begin, size);
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
    bytes += static_cast<std::int64_t>(size);
  }
  faults.Report(state);
  SetSource(state, bytes);
}

// memcpy of the source bytes of the UTF-8 to UTF-16 direction.
void MemcpyUtf8(benchmark::State& state, Script script, std::size_t window) {
  const Corpus& corpus = GetCorpus(script, window);
  // Exactly the longest window, with no spare element, since a plain copy writes no terminator.
  std::vector<char> out(corpus.max_bytes);
  std::size_t i = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const Window& w = corpus.windows[WindowIndex(i++, corpus)];
    const std::size_t size = w.byte_end - w.byte_begin;
    std::memcpy(out.data(), corpus.utf8.data() + w.byte_begin, size);
    benchmark::ClobberMemory();
    bytes += static_cast<std::int64_t>(size);
  }
  SetSource(state, bytes);
}

using Function = void (*)(benchmark::State&, Script, std::size_t);

// Which scripts and windows a function is measured on.
enum class Only { kEvery, kAsciiAndLatin, kLarge, kLargeLatin };

void Register(const char* name, Function function, Only only) {
  for (Script script :
       {Script::kAscii, Script::kLatin, Script::kCjk, Script::kEmoji}) {
    const bool ascii_or_latin =
        script == Script::kAscii || script == Script::kLatin;
    if (only == Only::kAsciiAndLatin && !ascii_or_latin) continue;
    if (only == Only::kLargeLatin && script != Script::kLatin) continue;
    for (std::size_t window : {kSmall, kLarge}) {
      if ((only == Only::kLarge || only == Only::kLargeLatin) &&
          window != kLarge) {
        continue;
      }
      const std::string full = std::string(name) + "/" + ScriptName(script) +
                               "/" + (window == kSmall ? "100" : "4MB");
      auto* b = benchmark::RegisterBenchmark(
          full.c_str(), [function, script, window](benchmark::State& state) {
            function(state, script, window);
          });
      if (window == kLarge) b->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

void RegisterConverterBenchmarks() {
  Register("tervane_utf16_to_utf8", TervaneToUtf8, Only::kEvery);
  Register("icu_utf16_to_utf8", IcuToUtf8<false>, Only::kEvery);
  Register("icu_new_buffer_utf16_to_utf8", IcuToUtf8<true>, Only::kLarge);
  Register("tervane_utf8_to_utf16", TervaneToUtf16, Only::kEvery);
  Register("icu_utf8_to_utf16", IcuToUtf16<false>, Only::kEvery);
  Register("icu_new_buffer_utf8_to_utf16", IcuToUtf16<true>, Only::kLarge);
  Register("tervane_api_ToUtf8", ApiToUtf8, Only::kEvery);
  Register("tervane_api_ToUtf16", ApiToUtf16, Only::kEvery);
  Register("tervane_api_AppendUtf8", ApiAppendUtf8, Only::kEvery);
  Register("tervane_api_AppendUtf16", ApiAppendUtf16, Only::kEvery);
  Register("memcpy_utf16", MemcpyUtf16, Only::kAsciiAndLatin);
  Register("memcpy_new_buffer_utf16", MemcpyUtf16NewBuffer, Only::kLargeLatin);
  Register("memcpy_utf8", MemcpyUtf8, Only::kAsciiAndLatin);
}

}  // namespace tervane_bench

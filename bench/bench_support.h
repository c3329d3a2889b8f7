// What the benchmark files share: generated texts, the messages of each
// case, the UTF-16/UTF-8 helpers that every peer uses, and a visitor that
// keeps what it receives alive for the optimiser.
//
// Texts are made from a fixed seed, so every run measures the same bytes.
// The peers and the hand-written floor all convert with the library's own
// converter code, so that between them and the library only the JSON part
// differs.

#ifndef QUARN_BENCH_BENCH_SUPPORT_H_
#define QUARN_BENCH_BENCH_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "benchmark/benchmark.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/utf_convert.h"

namespace tervane_bench {

using quarn::Tervane::Message;
using quarn::Tervane::WideChar;
using quarn::Tervane::WideString;

// --- Texts ------------------------------------------------------------------

enum class Script { kAscii, kLatin, kCjk, kEmoji };

inline const char* ScriptName(Script script) {
  switch (script) {
    case Script::kAscii:
      return "ascii";
    case Script::kLatin:
      return "latin";
    case Script::kCjk:
      return "cjk";
    case Script::kEmoji:
      return "emoji";
  }
  return "?";
}

// Returns `units` UTF-16 units of random, well-formed text in `script`:
// ASCII letters, digits and spaces; Latin words with about two letters in
// five accented (two UTF-8 bytes each); CJK ideographs with a few ASCII
// spaces and full stops; emoji (surrogate pairs) with one ASCII space in
// eight. A text never ends inside a surrogate pair.
inline WideString MakeText(Script script, std::size_t units,
                           std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto pick = [&rng](std::uint32_t lowest, std::uint32_t highest) {
    return lowest + static_cast<std::uint32_t>(rng() % (highest - lowest + 1));
  };
  static const char kAscii[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     ";
  WideString text;
  text.reserve(units + 1);
  while (text.size() < units) {
    const std::uint32_t roll = pick(0, 99);
    switch (script) {
      case Script::kAscii:
        text += static_cast<WideChar>(kAscii[pick(0, sizeof kAscii - 2)]);
        break;
      case Script::kLatin:
        text += roll < 40 ? static_cast<WideChar>(pick(0xC0, 0x17F))
                          : static_cast<WideChar>(kAscii[pick(0, 25)]);
        if (roll >= 95) text += static_cast<WideChar>(' ');
        break;
      case Script::kCjk:
        text += roll < 95 ? static_cast<WideChar>(pick(0x4E00, 0x9FFF))
                          : static_cast<WideChar>(roll < 98 ? ' ' : '.');
        break;
      case Script::kEmoji: {
        if (roll < 12) {
          text += static_cast<WideChar>(' ');
          break;
        }
        if (units - text.size() < 2) {
          text += static_cast<WideChar>(' ');
          break;
        }
        const std::uint32_t c = pick(0x1F300, 0x1FAFF) - 0x10000;
        text += static_cast<WideChar>(0xD800 + (c >> 10));
        text += static_cast<WideChar>(0xDC00 + (c & 0x3FF));
        break;
      }
    }
  }
  text.resize(units);
  if (!text.empty() && (text.back() & 0xFC00) == 0xD800) text.back() = ' ';
  return text;
}

// Returns a log body of `units` UTF-16 units: lines as an import worker on
// Windows writes them, each with a quoted backslash path, an accented or
// Japanese file name now and then, a tab, and a "\r\n" line break, so that
// every line of about 110 units holds eight or nine units the JSON text
// escapes.
inline WideString MakeLogBody(std::size_t units, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static const WideChar* const kNames[] = {
      TERVANE_WIDE("Stra\u00dfenachse_S\u00fcd.yal"),
      TERVANE_WIDE("\u9053\u8def\u53f0\u5e33_\u6771\u4eac.yal"),
      TERVANE_WIDE("Kanalnetz West.yal"),
      TERVANE_WIDE("\u00dcberf\u00fchrung B27.yal"),
      TERVANE_WIDE("parcels_2026.yal"),
      TERVANE_WIDE("Geb\u00e4ude.yal")};
  WideString body;
  body.reserve(units + 128);
  while (body.size() < units) {
    const std::string line = "2026-12-22T15:14:15Z worker[4711]:\tclass " +
                             std::to_string(rng() % 500) + " feature " +
                             std::to_string(rng() % 1000000) +
                             " imported from \"";
    for (char c : line) body += static_cast<WideChar>(c);
    body += TERVANE_WIDE("D:\\Daten\\");
    body += kNames[rng() % (sizeof kNames / sizeof kNames[0])];
    body += TERVANE_WIDE("\" in ");
    body += WideString(TERVANE_WIDE("0123456789")).substr(0, 1 + rng() % 9);
    body += TERVANE_WIDE(" ms\r\n");
  }
  body.resize(units);
  if (!body.empty() && (body.back() & 0xFC00) == 0xD800) body.back() = ' ';
  return body;
}

// --- Conversions shared by the peers and the floor --------------------------
//
// The peers convert with the library's converter code too: the support
// library compiles src/platform/utf_convert.cc in, since the shared object
// exports only the API. Between the peers and the library only the JSON part
// differs.

// Returns `text` as UTF-8, through a buffer of 3 bytes per unit made for the
// call, as a program that converts each text on its own does.
inline std::string ToUtf8(const WideChar* text, std::size_t units) {
  std::string utf8(3 * units, '\0');
  const std::int64_t written = quarn::internal::ut_utf8_from_unicode(
      text, units, utf8.data(), utf8.size());
  utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return utf8;
}
inline std::string ToUtf8(const WideString& text) {
  return ToUtf8(text.data(), text.size());
}

// Converts the `units` units at `text` into `buffer` and returns its UTF-8,
// valid until the buffer's next use. The buffer grows (and is filled) only
// when it is too small and never shrinks, so that a caller keeping it pays
// neither an allocation nor a fill after the first use.
inline std::string_view Utf8Into(std::string& buffer, const WideChar* text,
                                 std::size_t units) {
  if (buffer.size() < 3 * units) buffer.resize(3 * units);
  const std::int64_t written = quarn::internal::ut_utf8_from_unicode(
      text, units, buffer.data(), buffer.size());
  return std::string_view(buffer.data(),
                          written > 0 ? static_cast<std::size_t>(written) : 0);
}

// Appends the UTF-16 form of `utf8` to `out`, converting straight into the
// end of `out`.
inline void AppendUtf16(WideString& out, std::string_view utf8) {
  const std::size_t old_size = out.size();
  out.resize(old_size + utf8.size());
  const std::int64_t written = quarn::internal::ut_utf8_to_unicode(
      utf8.data(), utf8.size(), out.data() + old_size, utf8.size());
  out.resize(old_size + (written > 0 ? static_cast<std::size_t>(written) : 0));
}
inline WideString ToUtf16(std::string_view utf8) {
  WideString out;
  AppendUtf16(out, utf8);
  return out;
}

// --- Message cases ----------------------------------------------------------

// Every field of every kind, as a program using a general JSON library would
// keep them; the peers encode from it and decode into it.
struct Fields {
  int type = -1;
  int stage = 0, count = 0, total = -1;
  int severity = 0;
  int status = 1;
  WideString yal_file, project_file, template_file;
  WideString body;
};

struct Case {
  std::string name;
  std::unique_ptr<Message> message;
  Fields fields;
  WideString text;   // the library's text of the message
  std::string utf8;  // the same text in UTF-8
};

// The cases, in this order: progress, import, log_100B, log_1KB, log_1MB,
// finish, cancel. Log body sizes are the bytes of the body in UTF-16.
const std::vector<Case>& Cases();
// A log message whose body holds `body_bytes` bytes of UTF-16.
Case MakeLogCase(const std::string& name, std::size_t body_bytes);

enum CaseIndex {
  kProgressCase,
  kImportCase,
  kLog100Case,
  kLog1KCase,
  kLog1MCase,
  kFinishCase,
  kCancelCase,
  kCaseCount
};

// Receives every kind and hands its fields to the optimiser.
class Sink : public Message::Visitor {
 public:
  void VisitImport(quarn::Tervane::ImportMessage& message) override;
  void VisitFinish(quarn::Tervane::FinishMessage& message) override;
  void VisitProgress(quarn::Tervane::ProgressMessage& message) override;
  void VisitMessage(quarn::Tervane::MessageMessage& message) override;
  void VisitCancel(quarn::Tervane::CancelMessage& message) override;
};

// Registers one benchmark per case, named `prefix` + "/" + the case's name.
template <typename Function>
void RegisterPerCase(const std::string& prefix, Function function) {
  for (int i = 0; i < kCaseCount; ++i) {
    const Case& c = Cases()[static_cast<std::size_t>(i)];
    auto* b = benchmark::RegisterBenchmark(
        (prefix + "/" + c.name).c_str(),
        [function, i](benchmark::State& s) { function(s, Cases()[i]); });
    if (i == kLog1MCase) b->Unit(benchmark::kMicrosecond);
  }
}

// Reports the UTF-16 text bytes handled per second.
inline void SetTextBytes(benchmark::State& state, const Case& c) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c.text.size() * 2));
}

// Counts the page faults (minor ones: pages the kernel hands out fresh) of a
// benchmark's loop, made before the loop and reported after it as the
// counter "page_faults", per iteration. A block that the allocator takes
// from the kernel costs one for each 4 KiB page it touches.
class PageFaults {
 public:
  PageFaults() : start_(Now()) {}
  void Report(benchmark::State& state) const {
    if (state.iterations() == 0) return;
    state.counters["page_faults"] = static_cast<double>(Now() - start_) /
                                    static_cast<double>(state.iterations());
  }

 private:
  static long Now() {
#if defined(_WIN32)
    return 0;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
#endif
  }

  long start_;
};

}  // namespace tervane_bench

#endif  // QUARN_BENCH_BENCH_SUPPORT_H_

// The heap bound of every reading call, measured and checked.
//
// For each call that takes text from the other program (`fromString` on a
// NUL-terminated text and on a view, `examineString`,
// `DomReaderJson::FromString` on UTF-8 text), the conversions `ToUtf16` and
// `ToUtf8`, and `FeatureFilter::examine`, this program measures the most
// bytes held at once on the heap during one call, beyond what was held
// before it, over the size of the text the call takes: UTF-16 bytes for the
// message calls and `ToUtf8`, UTF-8 bytes for the JSON reader, `ToUtf16` and
// the filter's document. What the call delivers or returns (the message
// handed to the visitor, the tree, the converted string, the examination)
// is part of the peak; the caller's text and document are not. Bytes are
// those asked of operator new, without the allocator's own overhead.
//
// Every shape runs in four scripts (ASCII, accented Latin, CJK, emoji)
// wherever it holds text, and four times in each: as it stands, and with a
// 19-digit integer member, a `-0` member, a `null` member or an unknown text
// member added.
// The bounds, by shape, each with 4 KiB beside it for the small blocks of
// any call:
//   long text    a message of one or two long text members (a log body, an
//                import path, a body of escapes): 1.5 times the text;
//   any shape    every other shape, the contrived ones included: 8 times the
//                UTF-16 text (16 times the UTF-8 text for the reader, whose
//                such shapes are ASCII: the same bytes per character);
//   examination  `examineString` at most what `fromString` holds for the
//                same text (and its bound), plus 64 KiB;
//                `FeatureFilter::examine` 64 KiB whatever the document;
//   conversions  the result holds no room beyond its text, and the call at
//                most the worst case's scratch beside it (one UTF-16 unit
//                per UTF-8 byte, three UTF-8 bytes per UTF-16 unit).
//
//   memory_bounds                 every row, then the summary; exit 1 when a
//                                 row exceeds its bound
//   memory_bounds --check         the same, printing only the rows over their
//                                 bound and the summary
//   memory_bounds --units N       long texts of N UTF-16 units (default
//                                 4 Mi); shapes of N bytes
//   memory_bounds --docs FILE...  also fail unless each FILE holds the
//                                 summary blocks between their markers
//                                 exactly as this run prints them
//   memory_bounds --write FILE... rewrite those blocks in place
//
// The figures do not vary between runs: the same text makes the same
// allocations. The binary replaces the global operator new and delete
// (tests/support/global_new.cc), and runs on one thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "tests/support/global_new.h"

// Every block carries its size in a header in front of it, so that its
// release can take it off the live count.
namespace {
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;
}  // namespace

namespace quarn {
namespace testutil {

void* AllocateBlock(std::size_t size) noexcept {
  void* raw = std::malloc(size + kHeader);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  live_bytes += size;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return static_cast<char*>(raw) + kHeader;
}

void ReleaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  void* raw = static_cast<char*>(block) - kHeader;
  live_bytes -= *static_cast<std::size_t*>(raw);
  std::free(raw);
}

}  // namespace testutil
}  // namespace quarn

namespace {

using quarn::Dom;
using quarn::DomReaderJson;
using quarn::Tervane::FeatureFilter;
using quarn::Tervane::Message;
using quarn::Tervane::WideChar;
using quarn::Tervane::WideString;
using quarn::Tervane::WideStringView;
using tervane_bench::Script;

// Runs `call` and returns the most bytes it held beyond what was held before.
template <typename Call>
std::size_t PeakOf(Call&& call) {
  const std::size_t before = live_bytes;
  peak_bytes = before;
  call();
  return peak_bytes - before;
}

// --- Bounds -----------------------------------------------------------------

enum class Bound { kLongText, kAnyShape, kExamination, kConversion };

constexpr double kLongTextBound = 1.5;
constexpr double kAnyShapeBound = 8.0;
// The reader's any-shape bound per byte of its UTF-8 text: its shapes are
// ASCII, two bytes of UTF-16 per byte of UTF-8.
constexpr double kReaderAnyShapeBound = 2 * kAnyShapeBound;
// Beside every reading call's factor: the small blocks of any call (the
// message delivered, the first chunk of a reader's stack), which do not grow
// with the text.
constexpr std::size_t kFixedAllowance = 4 * 1024;
// What an examination may add to the reading it describes: its problems,
// of which it lists a bounded number.
constexpr std::size_t kExaminationAllowance = 64 * 1024;
// The worst case's scratch of a conversion, per byte of its input: one
// UTF-16 unit per UTF-8 byte, three UTF-8 bytes per UTF-16 unit.
constexpr double kUtf16Scratch = 2.0;
constexpr double kUtf8Scratch = 1.5;

// --- Texts ------------------------------------------------------------------

constexpr Script kScripts[] = {Script::kAscii, Script::kLatin, Script::kCjk,
                               Script::kEmoji};

WideString Wide(const std::string& ascii) {
  return WideString(ascii.begin(), ascii.end());
}

// The members added to every text, after its own: none, a 19-digit integer
// (a nanosecond time stamp), a negative zero, a null, and an unknown text
// member in the text's script.
struct Extra {
  const char* name;
  WideString (*member)(Script script);
};

const Extra kExtras[] = {
    {"-", [](Script) { return WideString(); }},
    {"19 digits", [](Script) { return Wide(",\"time\":1735819200000000000"); }},
    {"-0", [](Script) { return Wide(",\"x\":-0"); }},
    {"null", [](Script) { return Wide(",\"x\":null"); }},
    {"unknown",
     [](Script script) {
       return Wide(",\"note\":\"") + tervane_bench::MakeText(script, 8, 7) +
              Wide("\"");
     }},
};

// A text in `script` of `units` units, with no character the JSON text
// escapes.
WideString Plain(Script script, std::size_t units, std::uint64_t seed) {
  return tervane_bench::MakeText(script, units, seed);
}

// `part` joined by commas to about `units` units, inside `open` and `close`.
WideString Repeated(const WideString& open, const WideString& part,
                    const WideString& close, std::size_t units) {
  WideString text = open;
  text.reserve(units + part.size() + close.size() + 1);
  while (text.size() + part.size() + close.size() < units) {
    if (text.size() > open.size()) text += WideChar{','};
    text += part;
  }
  return text + close;
}

// A body of `\n` and `\"` escapes with one character of `script` after each
// pair, `units` units long as JSON text.
WideString EscapedBody(Script script, std::size_t units) {
  const WideString letters = Plain(script, units / 5 + 2, 3);
  WideString body;
  body.reserve(units + 8);
  for (std::size_t i = 0; body.size() < units; ++i) {
    body += Wide("\\n\\\"");
    WideChar letter = letters[i % letters.size()];
    if ((letter & 0xFC00) == 0xD800 && i + 1 < letters.size()) {
      body += letter;
      letter = letters[++i];
    } else if ((letter & 0xFC00) == 0xDC00) {
      letter = WideChar{'e'};
    }
    body += letter;
  }
  return body;
}

// Distinct keys of four units in `script` (two surrogate pairs for emoji),
// for the `index`th unknown member.
WideString KeyOf(Script script, std::size_t index) {
  WideString key;
  switch (script) {
    case Script::kAscii:
      for (int i = 0; i < 4; ++i, index /= 52) {
        const std::size_t d = index % 52;
        key += static_cast<WideChar>(d < 26 ? 'A' + d : 'a' + d - 26);
      }
      break;
    case Script::kLatin:
      for (int i = 0; i < 4; ++i, index /= 64) {
        key += static_cast<WideChar>(0xC0 + index % 64);
      }
      break;
    case Script::kCjk:
      for (int i = 0; i < 4; ++i, index /= 256) {
        key += static_cast<WideChar>(0x4E00 + index % 256);
      }
      break;
    case Script::kEmoji:
      for (int i = 0; i < 2; ++i, index /= 1024) {
        key += static_cast<WideChar>(0xD83C);
        key += static_cast<WideChar>(0xDC00 + index % 1024);
      }
      break;
  }
  return key;
}

constexpr std::size_t kUnknownMembers = 524289;
constexpr std::size_t kNullFeatureIds = 262145;

// A shape of text: a message, or a value inside one, made at `units`.
struct Shape {
  const char* name;
  Bound bound;
  bool scripted;  // holds text, so runs in every script
  // The message's text up to its last member; the extra member and `}`
  // follow.
  WideString (*make)(Script script, std::size_t units);
};

// The contrived shapes stand as the value of an unknown member of a cancel
// request, which every path reads and none keeps.
WideString Contrived(const WideString& value) {
  return Wide("{\"type\":4,\"value\":") + value;
}

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"log body", Bound::kLongText, true,
       [](Script script, std::size_t units) {
         return Wide("{\"type\":3,\"severity\":1,\"body\":\"") +
                Plain(script, units, 16) + Wide("\"");
       }},
      {"import path", Bound::kLongText, true,
       [](Script script, std::size_t units) {
         return Wide("{\"type\":0,\"yalFile\":\"") + Plain(script, units, 17) +
                Wide("\",\"projectFile\":\"p.prj\",\"templateFile\":\"t\"");
       }},
      {"escapes body", Bound::kLongText, true,
       [](Script script, std::size_t units) {
         return Wide("{\"type\":3,\"severity\":1,\"body\":\"") +
                EscapedBody(script, units) + Wide("\"");
       }},
      {"import, two paths", Bound::kLongText, true,
       [](Script script, std::size_t units) {
         return Wide("{\"type\":0,\"yalFile\":\"") + Plain(script, units, 18) +
                Wide("\",\"projectFile\":\"") + Plain(script, units, 19) +
                Wide("\",\"templateFile\":\"t\"");
       }},
      {"524,289 unknown members", Bound::kAnyShape, true,
       [](Script script, std::size_t) {
         WideString text = Wide("{\"type\":4");
         for (std::size_t i = 0; i < kUnknownMembers; ++i) {
           text += Wide(",\"") + KeyOf(script, i) + Wide("\":0");
         }
         return text;
       }},
      {"long string", Bound::kAnyShape, true,
       [](Script script, std::size_t units) {
         return Contrived(Wide("[\"") + Plain(script, units, 20) + Wide("\"]"));
       }},
      {"escapes", Bound::kAnyShape, true,
       [](Script script, std::size_t units) {
         return Contrived(Repeated(Wide("[\""),
                                   Wide("\\n\\u00e9") + Plain(script, 2, 21),
                                   Wide("\"]"), units));
       }},
      {"short strings", Bound::kAnyShape, true,
       [](Script script, std::size_t units) {
         return Contrived(
             Repeated(Wide("["), Wide("\"") + Plain(script, 2, 22) + Wide("\""),
                      Wide("]"), units));
       }},
      {"many members", Bound::kAnyShape, true,
       [](Script script, std::size_t units) {
         WideString text = Wide("{");
         for (std::size_t i = 0; text.size() < units; ++i) {
           if (i != 0) text += WideChar{','};
           text += Wide("\"") + KeyOf(script, i) + Wide("\":0");
         }
         return Contrived(text + Wide("}"));
       }},
      {"empty objects", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("{}"), Wide("]"), units));
       }},
      {"empty arrays", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("[]"), Wide("]"), units));
       }},
      {"small integers", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("0"), Wide("]"), units));
       }},
      {"empty strings", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("\"\""), Wide("]"), units));
       }},
      {"small objects", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(
             Repeated(Wide("["), Wide("{\"a\":0}"), Wide("]"), units));
       }},
      {"one-entry arrays", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("[0]"), Wide("]"), units));
       }},
      {"deep nesting, 1,022 levels", Bound::kAnyShape, false,
       [](Script, std::size_t) {
         return Contrived(WideString(1021, WideChar{'['}) +
                          WideString(1021, WideChar{']'}));
       }},
      {"doubles", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("0.5"), Wide("]"), units));
       }},
      {"doubles of 17 digits", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("0.12345678901234568"),
                                   Wide("]"), units));
       }},
      {"negative zeros", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("-0.0"), Wide("]"), units));
       }},
      {"integers of 20 digits", Bound::kAnyShape, false,
       [](Script, std::size_t units) {
         return Contrived(Repeated(Wide("["), Wide("12345678901234567890"),
                                   Wide("]"), units));
       }},
  };
  return shapes;
}

// --- Rows -------------------------------------------------------------------

struct Row {
  std::string call;
  std::string shape;
  std::string script;
  std::string extra;
  Bound bound = Bound::kAnyShape;
  std::size_t peak = 0;
  std::size_t text_bytes = 0;
  std::size_t limit = 0;  // the bound, in bytes
  double ratio = 0;       // peak over text_bytes
  double room = 0;        // conversions: the result's capacity over its size
  bool ok = true;
};

class Receiver final : public Message::Visitor {};

std::string ScriptOf(const Shape& shape, Script script) {
  return shape.scripted ? tervane_bench::ScriptName(script) : "-";
}

double Ratio(std::size_t peak, std::size_t bytes) {
  return static_cast<double>(peak) / static_cast<double>(bytes);
}

// `factor` times `bytes`, and the fixed allowance.
std::size_t Times(double factor, std::size_t bytes) {
  return static_cast<std::size_t>(factor * static_cast<double>(bytes)) +
         kFixedAllowance;
}

void Finish(Row& row) {
  row.ratio = Ratio(row.peak, row.text_bytes);
  row.ok = row.peak <= row.limit;
}

// The rows of one text: the message calls on its UTF-16 form, the reader on
// its UTF-8 form.
void MeasureText(const Shape& shape, const std::string& script,
                 const std::string& extra, const WideString& text,
                 std::vector<Row>& rows) {
  Receiver receiver;
  const std::size_t wide_bytes = 2 * text.size();
  const double bound =
      shape.bound == Bound::kLongText ? kLongTextBound : kAnyShapeBound;
  const auto add = [&](const char* call, std::size_t peak, std::size_t bytes,
                       std::size_t limit) {
    Row row;
    row.call = call;
    row.shape = shape.name;
    row.script = script;
    row.extra = extra;
    row.bound = shape.bound;
    row.peak = peak;
    row.text_bytes = bytes;
    row.limit = limit;
    Finish(row);
    rows.push_back(row);
  };

  const std::size_t from_pointer =
      PeakOf([&] { (void)Message::fromString(text.c_str(), receiver); });
  add("fromString", from_pointer, wide_bytes, Times(bound, wide_bytes));
  add("fromString (view)", PeakOf([&] {
        (void)Message::fromString(WideStringView(text), receiver);
      }),
      wide_bytes, Times(bound, wide_bytes));
  {
    const std::size_t peak = PeakOf([&] {
      const auto seen = Message::examineString(text.c_str());
      (void)seen;
    });
    // At most what `fromString` holds for the text (and its bound), plus the
    // allowance.
    add("examineString", peak, wide_bytes,
        std::min(from_pointer, Times(bound, wide_bytes)) +
            kExaminationAllowance);
    rows.back().bound = Bound::kExamination;
  }
  {
    const std::string utf8 = quarn::Tervane::ToUtf8(text);
    Dom document;
    const std::size_t peak = PeakOf([&] {
      (void)DomReaderJson::FromString(document, utf8.data(), utf8.size(),
                                      nullptr);
    });
    add("DomReaderJson::FromString", peak, utf8.size(),
        Times(shape.bound == Bound::kLongText ? kLongTextBound
                                              : kReaderAnyShapeBound,
              utf8.size()));
  }
}

void MeasureShapes(std::size_t units, std::vector<Row>& rows) {
  for (const Shape& shape : Shapes()) {
    for (Script script : kScripts) {
      if (!shape.scripted && script != Script::kAscii) continue;
      const WideString body = shape.make(script, units);
      for (const Extra& extra : kExtras) {
        MeasureText(shape, ScriptOf(shape, script), extra.name,
                    body + extra.member(script) + WideChar{'}'}, rows);
      }
    }
  }
}

// `FeatureFilter::examine` on one class whose feature ids are all null, the
// class also holding an unknown text member in `script` and the extra one.
void MeasureFilterExamination(std::vector<Row>& rows) {
  for (Script script : kScripts) {
    for (const Extra& extra : kExtras) {
      WideString wide = Wide("[{\"classId\":1,\"name\":\"") +
                        Plain(script, 8, 23) + Wide("\"") +
                        extra.member(script) + Wide(",\"featureIds\":[");
      for (std::size_t i = 0; i < kNullFeatureIds; ++i) {
        if (i != 0) wide += WideChar{','};
        wide += Wide("null");
      }
      wide += Wide("]}]");
      const std::string utf8 = quarn::Tervane::ToUtf8(wide);
      Dom document;
      if (!DomReaderJson::FromString(document, utf8.data(), utf8.size(),
                                     nullptr)) {
        std::fprintf(stderr, "the filter's document does not read\n");
        std::exit(2);
      }
      Row row;
      row.call = "FeatureFilter::examine";
      row.shape = "262,145 null feature ids";
      row.script = tervane_bench::ScriptName(script);
      row.extra = extra.name;
      row.bound = Bound::kExamination;
      row.peak = PeakOf([&] {
        const auto seen = FeatureFilter::examine(document);
        (void)seen;
      });
      row.text_bytes = utf8.size();
      row.limit = kExaminationAllowance;
      Finish(row);
      rows.push_back(row);
    }
  }
}

// `ToUtf16` and `ToUtf8` of `units` units of each script: the result must
// hold no spare room, and the call at most the worst case's scratch beside
// it.
void MeasureConversions(std::size_t units, std::vector<Row>& rows) {
  for (Script script : kScripts) {
    const WideString wide = Plain(script, units, 24);
    const std::string utf8 = quarn::Tervane::ToUtf8(wide);
    // `scratch`: the bytes per byte of input that the worst case's scratch
    // buffer takes.
    const auto add = [&](const char* call, std::size_t peak, std::size_t bytes,
                         std::size_t size, std::size_t capacity,
                         std::size_t result_bytes, double scratch) {
      Row row;
      row.call = call;
      row.shape = "one text";
      row.script = tervane_bench::ScriptName(script);
      row.extra = "-";
      row.bound = Bound::kConversion;
      row.peak = peak;
      row.text_bytes = bytes;
      row.limit = result_bytes + Times(scratch, bytes);
      row.room = static_cast<double>(capacity) / static_cast<double>(size);
      Finish(row);
      row.ok = row.ok && capacity == size;
      rows.push_back(row);
    };
    {
      WideString result;
      const std::size_t peak =
          PeakOf([&] { result = quarn::Tervane::ToUtf16(utf8); });
      add("ToUtf16", peak, utf8.size(), result.size(), result.capacity(),
          2 * result.size(), kUtf16Scratch);
    }
    {
      std::string result;
      const std::size_t peak =
          PeakOf([&] { result = quarn::Tervane::ToUtf8(wide); });
      add("ToUtf8", peak, 2 * wide.size(), result.size(), result.capacity(),
          result.size(), kUtf8Scratch);
    }
  }
}

// --- Output -----------------------------------------------------------------

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void PrintRow(const Row& row) {
  std::printf("%-26s %-27s %-6s %-10s %10.1f KiB %6.2f (bound %6.2f)%s%s\n",
              row.call.c_str(), row.shape.c_str(), row.script.c_str(),
              row.extra.c_str(), static_cast<double>(row.peak) / 1024,
              row.ratio, Ratio(row.limit, row.text_bytes),
              row.bound == Bound::kConversion
                  ? (" room " + Fixed(row.room)).c_str()
                  : "",
              row.ok ? "" : "  OVER");
}

// The worst row of each call and shape, in the order first measured.
struct Worst {
  const Row* row = nullptr;
  bool ok = true;
};

std::vector<std::pair<std::string, Worst>> WorstRows(
    const std::vector<Row>& rows, const std::string& call) {
  std::vector<std::pair<std::string, Worst>> worst;
  for (const Row& row : rows) {
    if (row.call != call) continue;
    auto at = std::find_if(worst.begin(), worst.end(),
                           [&](const auto& w) { return w.first == row.shape; });
    if (at == worst.end()) {
      worst.emplace_back(row.shape, Worst{&row, row.ok});
      continue;
    }
    if (row.ratio > at->second.row->ratio) at->second.row = &row;
    at->second.ok = at->second.ok && row.ok;
  }
  return worst;
}

std::string Where(const Row& row) {
  std::string where = row.script == "-" ? "" : row.script;
  if (row.extra != "-") where += (where.empty() ? "" : ", ") + row.extra;
  return where.empty() ? "" : " (" + where + ")";
}

std::string Cell(const Worst& worst) {
  // A figure that rounds to 0 names no case: every case ties there.
  const bool zero = Fixed(worst.row->ratio) == Fixed(0);
  return Fixed(worst.row->ratio) + (zero ? "" : Where(*worst.row)) +
         (worst.ok ? "" : " **over**");
}

// The Markdown table of docs/reliability.md: per shape, the worst figure of
// each reading call over every script and member, and the bound.
std::string ReadingTable(const std::vector<Row>& rows) {
  const char* const kCalls[] = {"fromString", "fromString (view)",
                                "examineString", "DomReaderJson::FromString"};
  std::vector<std::vector<std::pair<std::string, Worst>>> columns;
  for (const char* call : kCalls) columns.push_back(WorstRows(rows, call));
  std::ostringstream out;
  out << "| shape | bound | `fromString` | `fromString`, view | "
         "`examineString` | `DomReaderJson::FromString` |\n"
      << "| --- | ---: | ---: | ---: | ---: | ---: |\n";
  for (std::size_t i = 0; i < columns[0].size(); ++i) {
    const Shape& shape = *std::find_if(
        Shapes().begin(), Shapes().end(),
        [&](const Shape& s) { return columns[0][i].first == s.name; });
    out << "| " << shape.name << " | "
        << (shape.bound == Bound::kLongText
                ? Fixed(kLongTextBound)
                : Fixed(kAnyShapeBound) + " (" + Fixed(kReaderAnyShapeBound) +
                      ")")
        << " |";
    for (const auto& column : columns)
      out << " " << Cell(column[i].second) << " |";
    out << "\n";
  }
  return out.str();
}

std::string OtherTable(const std::vector<Row>& rows) {
  std::ostringstream out;
  out << "| call | shape | bound | worst | result's room |\n"
      << "| --- | --- | --- | ---: | ---: |\n";
  for (const char* call : {"FeatureFilter::examine", "ToUtf16", "ToUtf8"}) {
    for (const auto& [shape, worst] : WorstRows(rows, call)) {
      const Row& row = *worst.row;
      double room = 0;
      for (const Row& r : rows) {
        if (r.call == call) room = std::max(room, r.room);
      }
      out << "| `" << call << "` | " << shape << " | "
          << (row.bound == Bound::kExamination
                  ? std::to_string(kExaminationAllowance / 1024) + " KiB"
                  : std::string("the result + ") +
                        Fixed(std::string(call) == "ToUtf16" ? kUtf16Scratch
                                                             : kUtf8Scratch) +
                        " × the text")
          << " | " << Fixed(row.ratio) << Where(row) << " ("
          << (row.peak + 1023) / 1024 << " KiB)"
          << (worst.ok ? "" : " **over**") << " | "
          << (row.bound == Bound::kConversion ? Fixed(room) : "") << " |\n";
    }
  }
  return out.str();
}

// The worst figure of the calls whose name starts with `call` over the
// shapes of `bound`.
double WorstOf(const std::vector<Row>& rows, const std::string& call,
               Bound bound) {
  double worst = 0;
  for (const Row& row : rows) {
    if (row.bound == bound && row.call.rfind(call, 0) == 0) {
      worst = std::max(worst, row.ratio);
    }
  }
  return worst;
}

// `text` as lines of at most 79 characters, the first after "- ", the rest
// indented by two spaces: one item of a Markdown list.
std::string Item(const std::string& text) {
  std::istringstream words(text);
  std::string out = "-";
  std::size_t line = 1;
  for (std::string word; words >> word;) {
    if (line + 1 + word.size() > 79) {
      out += "\n ";
      line = 1;
    }
    out += " " + word;
    line += 1 + word.size();
  }
  return out + "\n";
}

// The README's claim, with this run's figures.
std::string ReadmeItem(const std::vector<Row>& rows) {
  const auto worst = [&rows](const char* call, Bound bound) {
    return Fixed(WorstOf(rows, call, bound));
  };
  return Item(
      "reading a message holds at most " + Fixed(kLongTextBound) +
      " times its UTF-16 text in heap when it carries long text members (a "
      "log body, import paths, escapes), in any script and whatever other "
      "member stands beside them (" +
      worst("fromString", Bound::kLongText) + " at most, measured), and " +
      Fixed(kAnyShapeBound) + " times for any other shape (" +
      worst("fromString", Bound::kAnyShape) +
      "); `DomReaderJson::FromString` holds at most " + Fixed(kLongTextBound) +
      " times a UTF-8 text of long strings (" +
      worst("DomReaderJson", Bound::kLongText) + ") and " +
      Fixed(kReaderAnyShapeBound) + " times any other (" +
      worst("DomReaderJson", Bound::kAnyShape) +
      "); examining a message adds at most " +
      std::to_string(kExaminationAllowance / 1024) +
      " KiB to what reading it holds, and examining a filter holds at most " +
      std::to_string(kExaminationAllowance / 1024) +
      " KiB, whatever the input (every call and shape: "
      "docs/reliability.md).");
}

std::map<std::string, std::string> Blocks(const std::vector<Row>& rows) {
  return {{"reading", ReadingTable(rows)},
          {"others", OtherTable(rows)},
          {"readme", ReadmeItem(rows)}};
}

std::string Marker(const std::string& name, bool end) {
  return "<!-- memory_bounds " + name + (end ? " end" : " begin") + " -->\n";
}

// Checks (or, with `write`, rewrites) the blocks of `path` between their
// markers; a file holds any of them. Returns false when a block differs.
bool MatchDocs(const std::string& path,
               const std::map<std::string, std::string>& blocks, bool write) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  bool found = false;
  bool same = true;
  for (const auto& [name, block] : blocks) {
    const std::string open = Marker(name, false);
    const std::size_t begin = text.find(open);
    if (begin == std::string::npos) continue;
    const std::size_t from = begin + open.size();
    const std::size_t end = text.find(Marker(name, true), from);
    if (end == std::string::npos) {
      std::fprintf(stderr, "%s: block %s has no end marker\n", path.c_str(),
                   name.c_str());
      return false;
    }
    found = true;
    if (text.compare(from, end - from, block) == 0) continue;
    same = false;
    if (!write) {
      std::fprintf(stderr,
                   "%s: block \"%s\" differs from this run's figures "
                   "(memory_bounds --write FILE... takes them):\n%s",
                   path.c_str(), name.c_str(), block.c_str());
    }
    text.replace(from, end - from, block);
  }
  if (!found) {
    std::fprintf(stderr, "%s: no memory_bounds block\n", path.c_str());
    return false;
  }
  if (write && !same) std::ofstream(path, std::ios::binary) << text;
  return same || write;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t units = std::size_t{4} << 20;
  bool quiet = false;
  bool write = false;
  std::vector<std::string> docs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      quiet = true;
    } else if (arg == "--units" && i + 1 < argc) {
      units = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--docs" || arg == "--write") {
      write = arg == "--write";
      while (i + 1 < argc && argv[i + 1][0] != '-') docs.push_back(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--check] [--units N] [--docs FILE... | "
                   "--write FILE...]\n",
                   argv[0]);
      return 2;
    }
  }

  std::vector<Row> rows;
  MeasureShapes(units, rows);
  MeasureFilterExamination(rows);
  MeasureConversions(units, rows);

  std::size_t over = 0;
  for (const Row& row : rows) {
    if (!row.ok) ++over;
    if (!quiet || !row.ok) PrintRow(row);
  }
  const auto blocks = Blocks(rows);
  std::printf("\n%s\n%s", blocks.at("reading").c_str(),
              blocks.at("others").c_str());
  bool docs_ok = true;
  for (const std::string& path : docs) {
    docs_ok = MatchDocs(path, blocks, write) && docs_ok;
  }
  std::printf("\n%zu rows, %zu over their bound\n", rows.size(), over);
  return over == 0 && docs_ok ? 0 : 1;
}

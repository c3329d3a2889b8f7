// Tests of the block kernels that decode UTF-16 strings
// (src/platform/json_unescape_x86.h): on every text, each kernel the CPU
// runs gives the lexer the same strings, verdicts and refusals as its plain
// path; and the kernels take the blocks they should, and leave the others.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/tervane/wide_string.h"
#include "src/platform/json_lexer.h"
#include "tests/platform/json_test_support.h"

namespace quarn {
namespace internal {
namespace {

using Tervane::WideChar;
using Tervane::WideString;
using testutil::Kernels;
using Reading = testutil::Reading<WideChar>;

const char* NameOf(UnescapePath path) {
  return path == UnescapePath::kSsse3 ? "ssse3" : "avx2";
}

Reading ReadOn(UnescapePath path, const WideString& text, bool rest) {
  return testutil::ReadOn(path, text.data(), text.size(), rest);
}

// Expects every kernel to read `text` as the plain path does, with both
// kinds of room.
void ExpectSameOnEveryPath(const WideString& text) {
  for (const bool rest : {false, true}) {
    const Reading plain = ReadOn(UnescapePath::kPlain, text, rest);
    for (const UnescapePath path : Kernels()) {
      SCOPED_TRACE(std::string(NameOf(path)) +
                   (rest ? ", room for the rest" : ", measured room"));
      const Reading kernel = ReadOn(path, text, rest);
      ASSERT_EQ(kernel.read, plain.read);
      EXPECT_EQ(kernel.strings, plain.strings);
      if (!plain.read) {
        EXPECT_EQ(kernel.offset, plain.offset);
        EXPECT_EQ(kernel.expected, plain.expected);
      }
    }
  }
}

// `count` units of text that stands as it is, ASCII and not.
WideString Filler(std::size_t count) {
  static const WideChar kUnits[] = {
      'a',  'b',   0xE9,   'c',    0x9053, 'd',    ' ',    0x7F, 0x80,
      0xFF, 0x100, 0x7FFF, 0x8000, 0xD7FF, 0xE000, 0xFFFF, '~'};
  WideString out;
  for (std::size_t i = 0; i < count; ++i) {
    out += kUnits[i % (sizeof kUnits / sizeof kUnits[0])];
  }
  return out;
}

WideString Units(std::initializer_list<std::uint32_t> units) {
  WideString out;
  for (const std::uint32_t unit : units) out += static_cast<WideChar>(unit);
  return out;
}

// What may stand inside a string: every escape, good and bad, runs of
// backslashes, surrogates paired and not, controls and a raw quote.
std::vector<WideString> Pieces() {
  std::vector<WideString> pieces;
  for (const char letter : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't', 'q', 'u',
                            'a', 'B', 'N', '0', ' ', '\''}) {
    pieces.push_back(Units({'\\', static_cast<std::uint32_t>(letter)}));
  }
  for (const std::uint32_t unit :
       {0x00u, 0x1Fu, 0x7Fu, 0x80u, 0xE9u, 0x122u, 0x16Eu, 0x174u, 0xD83Du,
        0xDE00u, 0xFF22u, 0xFF5Cu}) {
    pieces.push_back(Units({'\\', unit}));
  }
  for (const char* escape : {"\\u00e9", "\\u0000", "\\ud83d\\ude00", "\\u12",
                             "\\ud800", "\\ude00", "\\n\\u0041\\t"}) {
    pieces.push_back(Tervane::ToUtf16(escape));
  }
  for (std::size_t run = 1; run <= 5; ++run) {
    for (const char letter : {'n', '"', 'x'}) {
      pieces.push_back(WideString(run, '\\') + static_cast<WideChar>(letter));
    }
  }
  pieces.push_back(Units({0xD83D, 0xDE00}));
  pieces.push_back(Units({0xD83D}));
  pieces.push_back(Units({0xDE00}));
  pieces.push_back(Units({0xDE00, 0xD83D}));
  pieces.push_back(Units({0xD83D, 0xD83D, 0xDE00}));
  pieces.push_back(Units({'\\', 'n', 0xDBFF, 0xDFFF, '\\', '"'}));
  pieces.push_back(Units({0x00}));
  pieces.push_back(Units({0x0A}));
  pieces.push_back(Units({0x1F}));
  pieces.push_back(Units({'"'}));
  pieces.push_back(Units({'\\', '\\', '"'}));
  return pieces;
}

// Each piece at every place of the first blocks of a string, with text of
// every sort after it, or the string's end.
TEST(JsonUnescapeTest, EveryPieceAtEveryPlace) {
  for (const WideString& piece : Pieces()) {
    for (std::size_t before = 0; before < 72; ++before) {
      for (const std::size_t after : {0u, 1u, 15u, 16u, 17u, 31u, 100u}) {
        const WideString body = Filler(before) + piece + Filler(after);
        SCOPED_TRACE(Tervane::ToUtf8(piece) + ", " + std::to_string(before) +
                     " units before, " + std::to_string(after) + " after");
        ExpectSameOnEveryPath(TERVANE_WIDE("[\"") + body + TERVANE_WIDE("\"]"));
        ExpectSameOnEveryPath(TERVANE_WIDE("[\"") + body +
                              TERVANE_WIDE("\",\"x") + Filler(70) +
                              TERVANE_WIDE("\"]"));
      }
    }
  }
}

// Strings dense with escapes, their closing quote at every place, with
// text after it or none, and strings the text ends inside.
TEST(JsonUnescapeTest, ClosingQuoteAtEveryPlace) {
  const WideString dense[] = {Tervane::ToUtf16(R"(\n\\\"a\/\tb)"),
                              Tervane::ToUtf16(R"(\\\\\\)"),
                              Tervane::ToUtf16("\\\"") + Filler(5), Filler(13)};
  for (const WideString& pattern : dense) {
    WideString body;
    while (body.size() < 260) body += pattern;
    for (std::size_t length = 0; length < 260; ++length) {
      WideString string = body.substr(0, length);
      // A cut that leaves a lone backslash escapes the quote: a string the
      // text ends inside, also worth reading.
      SCOPED_TRACE(length);
      ExpectSameOnEveryPath(TERVANE_WIDE("\"") + string + TERVANE_WIDE("\""));
      ExpectSameOnEveryPath(TERVANE_WIDE("[\"") + string +
                            TERVANE_WIDE("\", 1, \"") + Filler(80) +
                            TERVANE_WIDE("\"]"));
      ExpectSameOnEveryPath(TERVANE_WIDE("\"") + string);
    }
  }
}

// Long strings, on the stack's room and beyond it: a log's lines, with
// their escapes and characters of every width.
TEST(JsonUnescapeTest, LongStrings) {
  const WideString line =
      Tervane::ToUtf16(R"(2026-12-22T15:14:15Z worker[4711]:\tclass 7 )"
                       R"(imported from \"D:\\Daten\\)") +
      Units({0x9053, 0x8DEF, 0xD83D, 0xDE00}) +
      Tervane::ToUtf16(R"(.yal\" in 12 ms\r\n)");
  for (const std::size_t lines : {1u, 30u, 200u}) {
    WideString body;
    for (std::size_t i = 0; i < lines; ++i) body += line;
    SCOPED_TRACE(lines);
    ExpectSameOnEveryPath(TERVANE_WIDE("{\"text\":\"") + body +
                          TERVANE_WIDE("\"}"));
    // A fault late in the string.
    ExpectSameOnEveryPath(TERVANE_WIDE("{\"text\":\"") + body +
                          TERVANE_WIDE("\\x\"}"));
  }
}

// The kernels on blocks of their own: how much each takes, and that what
// it writes is the plain path's decoding of what it reads.
TEST(JsonUnescapeTest, KernelsTakeTheBlocksTheyShould) {
  struct Case {
    const char* name;
    WideString text;
    std::uint64_t least;  // units read at least
    std::uint64_t most;   // and at most
  };
  const WideString escapes = Tervane::ToUtf16(R"(ab\nc\\\"d\/e\tf\b\f\r)");
  WideString plain_text;
  while (plain_text.size() < 256) plain_text += escapes + Filler(7);
  plain_text.resize(256);
  const WideString tail = Filler(64);
  const Case cases[] = {
      {"escapes and characters of every width", plain_text + tail, 280, 320},
      {"a quote in the first block", Units({'a', '"'}) + plain_text, 0, 0},
      {"a control in the first block", Units({'a', 0x1F}) + plain_text, 0, 0},
      {"a \\u escape in the first block",
       Tervane::ToUtf16(R"(\u0041)") + plain_text, 0, 0},
      {"a bad escape in the first block", Units({'\\', 'x'}) + plain_text, 0,
       0},
      {"a lone high surrogate", Units({'a', 0xD800, 'b'}) + plain_text, 0, 0},
      {"a lone low surrogate", Units({0xDC00}) + plain_text, 0, 0},
      {"pairs",
       Units({0xD800, 0xDC00, 'a', 0xDBFF, 0xDFFF}) + plain_text + tail, 280,
       325},
      {"a pair across the first blocks' end",
       Filler(15) + Units({0xD800, 0xDC00}) + Filler(100), 15, 117},
      {"an escape across the first blocks' end",
       Filler(15) + Units({'\\', '"'}) + Filler(100), 15, 117},
      {"a \\u escape in the third block",
       Filler(40) + Tervane::ToUtf16(R"(\u0041)") + Filler(100), 32, 40},
  };
  for (const UnescapePath path : Kernels()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(path)) + ": " + c.name);
      WideString room(c.text.size() + 16, 0);
      const auto* source = reinterpret_cast<const Utf16Unit*>(c.text.data());
      auto* destination = reinterpret_cast<Utf16Unit*>(&room[0]);
      const UtfProgress done =
          UnescapeBlocksOn(path, source, c.text.size(), destination);
      EXPECT_GE(done.read, c.least);
      EXPECT_LE(done.read, c.most);
      const WideString quoted =
          TERVANE_WIDE("\"") + c.text.substr(0, done.read) + TERVANE_WIDE("\"");
      const Reading plain = ReadOn(UnescapePath::kPlain, quoted, false);
      ASSERT_TRUE(plain.read);
      EXPECT_EQ(room.substr(0, done.written), plain.strings.at(0));
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace quarn

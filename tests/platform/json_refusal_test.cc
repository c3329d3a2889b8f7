// Tests of where the JSON reader stops on each kind of fault, in UTF-8 and
// in UTF-16 text, and that it refuses exactly what simdjson refuses, on
// hand-written texts and on the whole third-party parsing corpus.

#include "src/platform/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "quarn/dom.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_lexer.h"
#include "tests/platform/json_test_support.h"
#include "tests/platform/reference_utf.h"

namespace quarn {
namespace internal {
namespace {

constexpr std::size_t kAccepted = static_cast<std::size_t>(-1);

// The reader's answer: kAccepted, or the offset of the failure.
std::size_t Scan(const std::string& text) {
  Dom document;
  JsonRefusal refusal;
  refusal.offset = 12345;
  if (ReadJsonText(document, text.data(), text.size(), refusal)) {
    EXPECT_EQ(refusal.offset, 12345u) << "an accepted text changed the offset";
    return kAccepted;
  }
  return refusal.offset;
}

// The oracle's verdict.
bool SimdjsonAccepts(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  return parser.parse(text.data(), text.size(), true).get(root) ==
         simdjson::SUCCESS;
}

std::string Nested(std::size_t levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonRefusalTest, StopsWhereTheTextStopsBeingJson) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {"object", R"({"type": 4, "a": [1, -2.5e3, true, null, "x"]})",
       kAccepted},
      {"scalar with whitespace", " \t\r\n7 ", kAccepted},
      {"empty", "", 0},
      {"whitespace only", "  ", 2},
      {"word", "hello", 0},
      {"ends inside an object", R"({"type":)", 8},
      {"ends inside a string", R"({"ty)", 4},
      {"trailing comma in an object", R"({"type":1,})", 10},
      {"trailing comma in an array", "[1,]", 3},
      {"missing colon", R"({"type" 1})", 8},
      {"key not a string", "{type:1}", 1},
      {"second value", R"({"type":1} x)", 11},
      {"closer of the other kind", "[1}", 2},
      {"empty array closed by a brace", "[}", 1},
      {"empty object closed by a bracket", "{]", 1},
      {"leading zero", "[01]", 2},
      {"lone minus", "-", 1},
      {"fraction without digits", "1.", 2},
      {"fraction first", ".5", 0},
      {"exponent without digits", "1e+", 3},
      {"letters after a number", "[12ab]", 3},
      {"broken literal", "[tru]", 4},
      {"control byte in a string", "[\"a\tb\"]", 3},
      {"unknown escape", R"(["ab\x"])", 4},
      {"short unicode escape", R"(["\u12"])", 2},
      {"lone high surrogate escape", R"(["\ud800"])", 2},
      {"lone low surrogate escape", R"(["\udc00"])", 2},
      {"high surrogate escape before a letter", R"(["\ud800\u0041"])", 2},
      {"surrogate pair escape", R"(["\ud83d\ude00"])", kAccepted},
      {"NUL escape", R"(["\u0000"])", kAccepted},
      {"smallest integer", "-9223372036854775808", kAccepted},
      {"below the smallest integer", "[-9223372036854775809]", 1},
      {"largest unsigned integer", "18446744073709551615", kAccepted},
      {"beyond 64 bits", "[1, 18446744073709551616]", 4},
      {"largest double", "1.7976931348623157e308", kAccepted},
      {"double overflow", "[0, 1e400]", 4},
      {"negative double overflow", "-1.8e308", 0},
      {"underflow becomes zero", "[1e-400, 0.000001e-330]", kAccepted},
      {"long mantissa", "1" + std::string(300, '0') + ".0", kAccepted},
      {"NUL byte", std::string("[1, \0]", 6), 4},
      {"ill-formed UTF-8", "[\"ab\xC0\x80\"]", 4},
      {"UTF-8 truncated at the end", "[\"\xE2\x82", 2},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]", 2},
      {"well-formed UTF-8", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]",
       kAccepted},
      {"1024 empty levels", Nested(1024, ""), kAccepted},
      {"1024 levels around a value", Nested(1024, "1"), 1024},
      {"1025 levels", Nested(1025, ""), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Scan(c.text), c.offset);
    EXPECT_EQ(SimdjsonAccepts(c.text), c.offset == kAccepted);
  }
}

using testutil::CountingHandler;

// The UTF-16 reader's answer on `text`: kAccepted, or the offset.
std::size_t ScanUnits(const Tervane::WideString& text) {
  CountingHandler<Tervane::WideChar> handler;
  JsonLexer<Tervane::WideChar> lexer(text.data(), text.size());
  if (lexer.Read(handler)) return kAccepted;
  EXPECT_FALSE(std::string(lexer.refusal().expected).empty());
  return lexer.refusal().offset;
}

std::string Utf8Of(std::uint32_t c) {
  std::string out;
  testutil::AppendUtf8(c, &out);
  return out;
}

// The offset of a fault just after a character is exact in bytes and in
// units, at the edges of each UTF-8 length and of the surrogate ranges.
TEST(JsonRefusalTest, OffsetsAfterCharactersOfEveryWidth) {
  for (const std::uint32_t c :
       {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x103FFu, 0x10FFFFu}) {
    const std::string utf8 = Utf8Of(c);
    const std::size_t units = c < 0x10000 ? 1 : 2;
    struct Case {
      const char* name;
      std::string before;
      std::size_t copies;  // of the character
      std::string after;
      std::size_t past;  // units (bytes) from the last copy to the fault
    };
    const Case cases[] = {
        {"control unit after it", "[\"", 1, "\x1F\"]", 0},
        {"two of it, then a control unit", "[\"", 2, "\x01", 0},
        {"bad escape after it", "[\"", 1, "\\q\"]", 0},
        {"letter after the string", "[\"", 1, "\"x]", 1},
        {"ends after it", "[\"", 1, "", 0},
        {"key, then no colon", "{\"", 1, "\" 1}", 2},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + ", U+" + std::to_string(c));
      std::string text = k.before;
      for (std::size_t i = 0; i < k.copies; ++i) text += utf8;
      text += k.after;
      EXPECT_EQ(Scan(text), k.before.size() + k.copies * utf8.size() + k.past);
      EXPECT_EQ(ScanUnits(Tervane::ToUtf16(text)),
                k.before.size() + k.copies * units + k.past);
      EXPECT_FALSE(SimdjsonAccepts(text));
    }
  }
}

// Faults inside strings that a reader may look past: a raw unit below
// U+0020 (U+001F included; U+0020 is fine), a backslash before a unit at or
// above U+0080, and a \u escape with a character next to the hex digits.
TEST(JsonRefusalTest, StringFaultsOnBothWidths) {
  struct Case {
    const char* name;
    Tervane::WideString text;  // UTF-16; its UTF-8 form is read too
    std::size_t offset;        // in units, the same in bytes for ASCII
  };
  using Tervane::WideChar;
  std::vector<Case> cases = {
      {"U+0020 stands as it is", TERVANE_WIDE("[\" \"]"), kAccepted},
      {"\\u with upper and lower hex", TERVANE_WIDE("[\"\\uAbCd\\u0aF9\"]"),
       kAccepted},
  };
  for (std::uint32_t unit = 0; unit < 0x20; ++unit) {
    Tervane::WideString text = TERVANE_WIDE("[\"ab");
    text += static_cast<WideChar>(unit);
    text += TERVANE_WIDE("\"]");
    cases.push_back({"raw unit below U+0020", text, 4});
    Tervane::WideString key = TERVANE_WIDE("{\"k");
    key += static_cast<WideChar>(unit);
    key += TERVANE_WIDE("\":1}");
    cases.push_back({"raw unit below U+0020 in a key", key, 3});
  }
  for (const std::uint32_t unit : {0x80u, 0xE9u, 0xFFu, 0x122u, 0x175u, 0x2F5u,
                                   0x16Eu, 0xFF22u, 0xFFFFu}) {
    Tervane::WideString text = TERVANE_WIDE("[\"a\\");
    text += static_cast<WideChar>(unit);
    text += TERVANE_WIDE("\"]");
    cases.push_back({"backslash before a unit at or above U+0080", text, 3});
  }
  for (const char near : {'`', 'G', 'g', '/', ':', '@'}) {
    for (int at = 0; at < 4; ++at) {
      Tervane::WideString text = TERVANE_WIDE("[\"x\\u00e9\"]");
      text[5 + static_cast<std::size_t>(at)] = static_cast<WideChar>(near);
      cases.push_back({"\\u with a character next to a hex digit", text, 3});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Tervane::ToUtf8(c.text));
    EXPECT_EQ(ScanUnits(c.text), c.offset);
    const std::string utf8 = Tervane::ToUtf8(c.text);
    const std::size_t bytes =
        c.offset == kAccepted
            ? kAccepted
            : Tervane::ToUtf8(c.text.substr(0, c.offset)).size();
    EXPECT_EQ(Scan(utf8), bytes);
    EXPECT_EQ(SimdjsonAccepts(utf8), c.offset == kAccepted);
  }
}

// In UTF-16 text an unpaired surrogate reads as U+FFFD, a pair as itself.
TEST(JsonRefusalTest, Utf16SurrogatesDecode) {
  using Tervane::WideChar;
  struct Case {
    Tervane::WideString text;
    Tervane::WideString decoded;
  };
  const WideChar high = static_cast<WideChar>(0xD83D);
  const WideChar low = static_cast<WideChar>(0xDE00);
  const WideChar fffd = static_cast<WideChar>(0xFFFD);
  const Case cases[] = {
      {{'"', high, low, '"'}, {high, low}},
      {{'"', high, '"'}, {fffd}},
      {{'"', low, '"'}, {fffd}},
      {{'"', low, high, '"'}, {fffd, fffd}},
      {{'"', high, high, low, 'x', '"'}, {fffd, high, low, 'x'}},
      {{'"', '\\', 'n', high, '"'}, {'\n', fffd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Tervane::ToUtf8(c.text));
    CountingHandler<WideChar> handler;
    JsonLexer<WideChar> lexer(c.text.data(), c.text.size());
    ASSERT_TRUE(lexer.Read(handler));
    EXPECT_EQ(handler.text, c.decoded);
  }
}

// Reads `text` with a `Handler` of each width and expects what `get` takes
// from it to be `expected` (UTF-8), and its units in UTF-16.
template <template <typename> class Handler, typename Get>
void ExpectReadInBothWidths(const std::string& text,
                            const std::string& expected, Get get) {
  Handler<char> narrow;
  JsonLexer<char> lexer(text.data(), text.size());
  ASSERT_TRUE(lexer.Read(narrow));
  EXPECT_EQ(get(narrow), expected);
  const Tervane::WideString units = Tervane::ToUtf16(text);
  Handler<Tervane::WideChar> wide;
  JsonLexer<Tervane::WideChar> wide_lexer(units.data(), units.size());
  ASSERT_TRUE(wide_lexer.Read(wide));
  EXPECT_EQ(get(wide), Tervane::ToUtf16(expected));
}

// Escaped quotes and backslashes at every place of a string, across the
// reader's 16-unit steps: each decodes to its unit, and only the quote no
// backslash escapes ends the string, in both widths.
TEST(JsonRefusalTest, EscapedQuotesAndBackslashesDecodeAtEveryPlace) {
  const std::string pieces[] = {"\\\\", "\\\"", "\\\\\\\"", "\\n", "\xC3\xA9"};
  const std::string decoded[] = {"\\", "\"", "\\\"", "\n", "\xC3\xA9"};
  for (std::size_t k = 0; k < 5; ++k) {
    for (std::size_t before = 0; before < 40; ++before) {
      for (const bool at_end : {false, true}) {
        std::string text = "[\"" + std::string(before, 'a') + pieces[k];
        std::string expected = std::string(before, 'a') + decoded[k];
        if (!at_end) {
          text += std::string(20, 'b');
          expected += std::string(20, 'b');
        }
        text += "\"]";
        SCOPED_TRACE(text);
        ExpectReadInBothWidths<CountingHandler>(
            text, expected, [](const auto& handler) { return handler.text; });
      }
    }
  }
}

// A handler that keeps the first key it is told of.
template <typename Unit>
struct FirstKeyHandler : CountingHandler<Unit> {
  void Key(std::basic_string_view<Unit> key) {
    if (!has_key) first_key.assign(key.data(), key.size());
    has_key = true;
  }
  std::basic_string<Unit> first_key;
  bool has_key = false;
};

// Keys with an escape, a character of two UTF-8 bytes, or nothing of the
// kind at every place, and ending at every distance from the end of the
// text, across the reader's first 16-byte load of a key and its steps
// after: each decodes to its units, in both widths.
TEST(JsonRefusalTest, KeysDecodeAtEveryPlaceAndDistanceFromTheEnd) {
  const std::string pieces[] = {
      "",      R"(\\)",     R"(\")",           R"(\n)",
      R"(\/)", R"(\u0041)", R"(\ud83d\ude00)", "\xC3\xA9"};
  const std::string decoded[] = {
      "", "\\", "\"", "\n", "/", "A", "\xF0\x9F\x98\x80", "\xC3\xA9"};
  for (std::size_t k = 0; k < std::size(pieces); ++k) {
    for (std::size_t before = 0; before < 40; ++before) {
      for (std::size_t after = 0; after < 20; after += 3) {
        for (const bool at_end : {false, true}) {
          const std::string expected =
              std::string(before, 'a') + decoded[k] + std::string(after, 'c');
          std::string text = "{\"" + std::string(before, 'a') + pieces[k] +
                             std::string(after, 'c') + "\":1";
          if (!at_end) text += ",\"" + std::string(20, 'b') + "\":2";
          text += "}";
          SCOPED_TRACE(text);
          ExpectReadInBothWidths<FirstKeyHandler>(
              text, expected,
              [](const auto& handler) { return handler.first_key; });
        }
      }
    }
  }
}

// A control unit or an ill-formed byte in a key is refused where it
// stands, at every place of the key, in both widths (the ill-formed byte
// only in UTF-8).
TEST(JsonRefusalTest, KeysRefuseAControlUnitAtEveryPlace) {
  for (std::size_t before = 0; before < 40; ++before) {
    for (const bool at_end : {false, true}) {
      for (const char bad : {'\t', '\x1F', '\xFF'}) {
        std::string text = "{\"" + std::string(before, 'a') + bad + "b\":1";
        if (!at_end) text += ",\"" + std::string(20, 'b') + "\":2";
        text += "}";
        SCOPED_TRACE(before);
        EXPECT_EQ(Scan(text), 2 + before);
        if (bad == '\xFF') continue;
        const Tervane::WideString units = Tervane::ToUtf16(text);
        EXPECT_EQ(ScanUnits(units), 2 + before);
      }
    }
  }
}

TEST(JsonRefusalTest, RefusesExactlyWhatSimdjsonRefusesInTheCorpus) {
  const std::filesystem::path folder = testutil::JsonCorpusFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t offset = Scan(text);
    EXPECT_EQ(offset == kAccepted, SimdjsonAccepts(text));
    if (offset != kAccepted) {
      EXPECT_LE(offset, text.size());
    }
  }
  EXPECT_GT(files, 300u);
}

}  // namespace
}  // namespace internal
}  // namespace quarn

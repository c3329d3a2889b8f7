// Tests of the public conversions of quarn/tervane/wide_string.h: ToUtf8,
// ToUtf16 and their append forms.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/tervane/wide_string.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::Quote;
using testutil::W;

// One text in both encodings. Which side is the input depends on the test: the surrogate cases
// convert utf16 and expect utf8, the ill-formed byte cases go the other way.
struct TextCase {
  const char* name;
  WideString utf16;
  std::string utf8;
};

// Texts that convert exactly both ways, NUL units and bytes included.
std::vector<TextCase> WellFormed() {
  // Strings with a NUL inside are built with an explicit byte count, because construction from a
  // bare literal would stop at the NUL. "ab\0c" plus the two bytes of U+00E9 makes 6.
  return {
      {"empty", W(TERVANE_WIDE("")), ""},
      {"ASCII", W(TERVANE_WIDE("C:\\jobs\\a b.yal")), "C:\\jobs\\a b.yal"},
      {"two bytes", W(TERVANE_WIDE("\u00e9t\u00e9")), "\xC3\xA9t\xC3\xA9"},
      {"three bytes, last BMP unit", W(TERVANE_WIDE("\u20AC\uFFFF")),
       "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"CJK", W(TERVANE_WIDE("\u6587\u4EF6")), "\xE6\x96\x87\xE4\xBB\xB6"},
      {"surrogate pair", W(TERVANE_WIDE("\U0001F600x")), "\xF0\x9F\x98\x80x"},
      {"highest scalar", W(TERVANE_WIDE("\U0010FFFF")), "\xF4\x8F\xBF\xBF"},
      {"NUL inside", W(TERVANE_WIDE("ab\0c\u00e9")),
       std::string("ab\0c\xC3\xA9", 6)},
      {"NUL only", W(TERVANE_WIDE("\0")), std::string(1, '\0')},
      {"NUL at the end", W(TERVANE_WIDE("\u20AC\0")),
       std::string("\xE2\x82\xAC\0", 4)},
  };
}

TEST(WideStringTest, ConvertsWellFormedTextBothWays) {
  for (const TextCase& c : WellFormed()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Quote(ToUtf16(c.utf8)), Quote(c.utf16));
  }
}

TEST(WideStringTest, EachUnpairedSurrogateBecomesOneReplacement) {
  // The literals are split before "b" because a hex escape takes every hex digit that follows it,
  // so "\xD800b" would be read as one number. In the last case the first high surrogate is
  // replaced by U+FFFD, while the second pairs with the low one to give U+10000, or F0 90 80 80.
  const std::vector<TextCase> cases = {
      {"lone high", W(TERVANE_WIDE("a\xD800") TERVANE_WIDE("b")),
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low", W(TERVANE_WIDE("\xDC00")), "\xEF\xBF\xBD"},
      {"high at the end", W(TERVANE_WIDE("ab\xDBFF")), "ab\xEF\xBF\xBD"},
      {"high before a NUL", W(TERVANE_WIDE("\xD800\0")),
       std::string("\xEF\xBF\xBD\0", 4)},
      {"reversed pair", W(TERVANE_WIDE("\xDC00\xD800")),
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two highs, then a low", W(TERVANE_WIDE("\xD800\xD800\xDC00")),
       "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  // Only one direction is checked, since the replacement character does not tell which surrogate
  // it stood for.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
  }
}

TEST(WideStringTest, EachMaximalIllFormedSubpartBecomesOneReplacement) {
  // Bytes that begin a valid sequence but are cut short share one replacement, so E2 82 gives one.
  // Where the second byte already rules the sequence out, every byte gets its own: after E0 the
  // next byte must be at least A0, so E0 80 AF gives three, and after F4 it must be at most 8F, so
  // F4 90 80 80 gives four.
  const std::vector<TextCase> cases = {
      {"truncated three-byte at the end", W(TERVANE_WIDE("a\uFFFD")),
       "a\xE2\x82"},
      {"truncated three-byte before a NUL", W(TERVANE_WIDE("\uFFFD\0")),
       std::string("\xE2\x82\0", 3)},
      {"truncated four-byte before ASCII", W(TERVANE_WIDE("\uFFFDx")),
       "\xF0\x9F\x98x"},
      {"truncated, then whole", W(TERVANE_WIDE("\uFFFD\u20AC")),
       "\xE2\x82\xE2\x82\xAC"},
      {"lone continuation", W(TERVANE_WIDE("\uFFFD")), "\x80"},
      {"overlong NUL", W(TERVANE_WIDE("\uFFFD\uFFFD")), "\xC0\x80"},
      {"overlong three-byte", W(TERVANE_WIDE("\uFFFD\uFFFD\uFFFD")),
       "\xE0\x80\xAF"},
      {"encoded surrogate", W(TERVANE_WIDE("\uFFFD\uFFFD\uFFFD")),
       "\xED\xA0\x80"},
      {"above U+10FFFF", W(TERVANE_WIDE("\uFFFD\uFFFD\uFFFD\uFFFD")),
       "\xF4\x90\x80\x80"},
      {"byte that starts nothing", W(TERVANE_WIDE("\uFFFD\uFFFD")), "\xF5\xFF"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(ToUtf16(c.utf8)), Quote(c.utf16));
  }
}

TEST(WideStringTest, ReadsOnlyTheViewItIsGiven) {
  const WideString wide = W(TERVANE_WIDE("abc\u00e9"));
  // The units after the view are still in memory, so a conversion that ran to the terminator would
  // return "bc" followed by U+00E9.
  EXPECT_EQ(ToUtf8(WideStringView(wide).substr(1, 2)), "bc");
  // A four-byte character cut by the view is a truncated sequence.
  const std::string utf8 = "x\xF0\x9F\x98\x80";
  EXPECT_EQ(Quote(ToUtf16(std::string_view(utf8).substr(0, 4))),
            Quote(W(TERVANE_WIDE("x\uFFFD"))));
  // A default view has a null data pointer and size 0, and must convert to an empty text.
  EXPECT_EQ(ToUtf8(WideStringView()), "");
  EXPECT_EQ(Quote(ToUtf16(std::string_view())), Quote(WideString()));
}

TEST(WideStringTest, AppendKeepsWhatTheOutputHeld) {
  // The prefix contains a NUL, so an append that measured the old content as a C string would
  // overwrite its end.
  const std::string narrow_prefix("kept\0 ", 6);
  const WideString wide_prefix = W(TERVANE_WIDE("kept\0 "));
  for (const TextCase& c : WellFormed()) {
    SCOPED_TRACE(c.name);
    // Without spare room the text goes through a scratch buffer; with room
    // for three bytes per unit it is converted in place.
    for (const bool room : {false, true}) {
      SCOPED_TRACE(room ? "room" : "no room");
      std::string narrow = narrow_prefix;
      WideString wide = wide_prefix;
      if (room) {
        narrow.reserve(narrow.size() + 3 * c.utf16.size() + 64);
        // One unit per byte is enough in this direction: a four-byte character needs only two
        // units, and shorter ones need one.
        wide.reserve(wide.size() + c.utf8.size() + 64);
      }
      // Taken after the reserve calls and before the appends, so a changed pointer means the
      // string moved to another buffer.
      const char* narrow_storage = narrow.data();
      const WideChar* wide_storage = wide.data();
      AppendUtf8(c.utf16, narrow);
      AppendUtf16(c.utf8, wide);
      EXPECT_EQ(narrow, narrow_prefix + c.utf8);
      EXPECT_EQ(Quote(wide), Quote(wide_prefix + c.utf16));
      if (room) {  // nothing was allocated
        EXPECT_EQ(narrow.data(), narrow_storage);
        EXPECT_EQ(wide.data(), wide_storage);
      }
    }
  }
}

TEST(WideStringTest, Utf8HoldsNoMoreRoomThanItsText) {
  // A result kept in the worst-case buffer would hold three times the room.
  const WideString ascii(1000, TERVANE_WIDE('x'));
  const std::string utf8 = ToUtf8(ascii);
  EXPECT_EQ(utf8.size(), ascii.size());
  EXPECT_LT(utf8.capacity(), utf8.size() + 16);

  // A long text (from 65,536 units on) is measured first and converted into
  // a string of its length: the same bytes as appending it to an empty
  // string, which converts into scratch room, whatever the text holds.
  struct Case {
    const char* name;
    WideString piece;
    int count;
  };
  WideString pairs;
  for (int i = 0; i < 35000; ++i) pairs += TERVANE_WIDE("\U0001F600");
  const Case cases[] = {
      {"ASCII, short", TERVANE_WIDE("abc "), 1000},
      {"ASCII", TERVANE_WIDE("abc "), 20000},
      {"Latin", TERVANE_WIDE("caf\u00e9 \u0444"), 20000},
      {"CJK", TERVANE_WIDE("\u6587\u4ef6"), 40000},
      {"emoji", TERVANE_WIDE("\U0001F600 "), 30000},
      // Each makes 3 bytes, not the 2 of a surrogate in a pair.
      {"lone high surrogates", WideString{WideChar{'a'}, WideChar{0xD83D}},
       40000},
      {"lone low surrogates", WideString{WideChar{0xDE00}, WideChar{'a'}},
       40000},
      {"reversed pairs",
       WideString{WideChar{0xDE00}, WideChar{0xD83D}, WideChar{'a'}}, 30000},
      {"a pair cut by the end",
       WideString(70001, WideChar{'a'}) + WideChar{0xD83D}, 1},
      // Counted as in a pair: the text up to it converts into the room
      // counted, the rest after it.
      {"one lone surrogate after 70,000 units of pairs",
       pairs + WideChar{0xDC00} + TERVANE_WIDE("\U0001F600 e\u00e9"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WideString text;
    for (int i = 0; i < c.count; ++i) text += c.piece;
    std::string expected;
    AppendUtf8(text, expected);
    const std::string result = ToUtf8(text);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(result.capacity(), result.size());
  }

  std::string appended(20, 'p');
  appended.shrink_to_fit();
  AppendUtf8(ascii, appended);
  EXPECT_EQ(appended.size(), 1020u);
  EXPECT_LT(appended.capacity(), 2 * appended.size());
}

// `ToUtf16` sizes its result by counting bytes, which is exact for
// well-formed text only; ill-formed text must come out the same as through
// `AppendUtf16`, in a string of its own length too.
TEST(WideStringTest, Utf16HoldsNoMoreRoomThanItsText) {
  struct Case {
    const char* name;
    std::string utf8;
  };
  const auto times = [](const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  const Case cases[] = {
      // Short texts convert on the stack, longer ones in place.
      {"ASCII, short", times("a", 100)},
      {"ASCII", times("abc ", 1000)},
      {"Latin", times("caf\xC3\xA9 ", 1000)},
      {"CJK, short", times("\xE6\x96\x87", 100)},
      {"CJK", times("\xE6\x96\x87\xE4\xBB\xB6", 1000)},
      {"emoji", times("\xF0\x9F\x98\x80 ", 1000)},
      // One unit more than counted for each.
      {"stray continuation bytes", times("ab\x80", 1000)},
      // One unit fewer than counted for each.
      {"leads of four bytes alone", times("ab\xF0", 1000)},
      {"bytes F5..FF", times("\xFF\xF5", 500)},
      {"both", times("\xF0\x80\x80\x80", 600)},
      {"ill-formed at the very end", times("x", 1000) + "\xE4\xB8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WideString expected;
    AppendUtf16(c.utf8, expected);
    const WideString result = ToUtf16(c.utf8);
    EXPECT_EQ(Quote(result), Quote(expected));
    EXPECT_EQ(result.capacity(), result.size());
  }
}

// A text is well-formed exactly when converting it replaces nothing, that
// is, when it comes back unchanged from a round trip.
TEST(WideStringTest, WellFormedExactlyWhenConversionReplacesNothing) {
  struct Utf8Case {
    const char* name;
    std::string bytes;
    bool well_formed;
  };
  const Utf8Case utf8_cases[] = {
      {"empty", "", true},
      {"ASCII with NUL", std::string("a\0b", 3), true},
      {"every length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true},
      {"highest scalar", "\xF4\x8F\xBF\xBF", true},
      {"U+FFFD itself", "\xEF\xBF\xBD", true},
      {"lone continuation", "a\x80", false},
      {"C0 overlong", "\xC0\xAF", false},
      {"E0 overlong", "\xE0\x9F\xBF", false},
      {"F0 overlong", "\xF0\x8F\xBF\xBF", false},
      {"encoded surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5", "\xF5\x80\x80\x80", false},
      {"FF", "\xFF", false},
      {"cut at the end", "ok\xE6\x96", false},
      {"broken in the middle", "\xE6\x41\x87", false},
      {"after a long ASCII run", std::string(100, 'a') + "\xC3", false},
  };
  for (const Utf8Case& c : utf8_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.well_formed);
    EXPECT_EQ(ToUtf8(ToUtf16(c.bytes)) == c.bytes, c.well_formed);
  }
  struct Utf16Case {
    const char* name;
    WideString units;
    bool well_formed;
  };
  const auto unit = [](unsigned value) {
    return WideString(1, static_cast<WideChar>(value));
  };
  const Utf16Case utf16_cases[] = {
      {"empty", WideString(), true},
      {"pair", unit(0xD83D) + unit(0xDE00), true},
      {"NUL and U+FFFF", unit(0) + unit(0xFFFF), true},
      {"lone high", W(TERVANE_WIDE("a")) + unit(0xD800) + W(TERVANE_WIDE("b")),
       false},
      {"lone high at the end", W(TERVANE_WIDE("ab")) + unit(0xDBFF), false},
      {"lone low", unit(0xDC00), false},
      {"reversed pair", unit(0xDFFF) + unit(0xD800), false},
      {"high, high, low", unit(0xD800) + unit(0xD800) + unit(0xDC00), false},
  };
  for (const Utf16Case& c : utf16_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWellFormedUtf16(c.units), c.well_formed);
    EXPECT_EQ(ToUtf16(ToUtf8(c.units)) == c.units, c.well_formed);
  }
}

// An input that lies in the output (a text kept in the bytes of a string of
// the other width) gives what a separate copy of it gives, with or without
// room to grow in place.
TEST(WideStringTest, AppendReadsAnInputThatLiesInTheOutput) {
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "room" : "no room");
    // UTF-8 in the units of a wide string: the bytes of 'a' 'b' ... as UTF-16.
    WideString wide(300, TERVANE_WIDE('\0'));
    for (std::size_t i = 0; i < wide.size(); ++i) {
      wide[i] = static_cast<WideChar>(0x4100 + 0x101 * (i % 26));
    }
    if (room)
      wide.reserve(4 * wide.size());
    else
      wide.shrink_to_fit();
    const std::string_view wide_bytes(
        reinterpret_cast<const char*>(wide.data()),
        wide.size() * sizeof(WideChar));
    WideString expected_wide = wide;
    AppendUtf16(std::string(wide_bytes), expected_wide);
    AppendUtf16(wide_bytes, wide);
    EXPECT_EQ(Quote(wide), Quote(expected_wide));

    // UTF-16 in the bytes of a narrow string.
    const WideString units = W(TERVANE_WIDE("caf\u00e9 \u6587\U0001F600 "));
    std::string narrow;
    for (int i = 0; i < 40; ++i) {
      narrow.append(reinterpret_cast<const char*>(units.data()),
                    units.size() * sizeof(WideChar));
    }
    if (room)
      narrow.reserve(4 * narrow.size());
    else
      narrow.shrink_to_fit();
    const WideStringView narrow_units(
        reinterpret_cast<const WideChar*>(narrow.data()),
        narrow.size() / sizeof(WideChar));
    std::string expected_narrow = narrow;
    AppendUtf8(WideString(narrow_units), expected_narrow);
    AppendUtf8(narrow_units, narrow);
    EXPECT_EQ(narrow, expected_narrow);
  }
}

TEST(WideStringTest, WorstCaseTextsFillTheirRoomExactly) {
  // Three bytes for every unit, and one unit for every byte.
  const WideString three_byte(1 << 20, static_cast<WideChar>(0x20AC));
  const std::string utf8 = ToUtf8(three_byte);
  EXPECT_EQ(utf8.size(), 3u << 20);
  EXPECT_TRUE(ToUtf16(utf8) == three_byte);

  // ASCII is the opposite extreme, with as many units as bytes, so an output sized for fewer units
  // than input bytes would be too small.
  const std::string ascii(1 << 20, 'x');
  const WideString wide = ToUtf16(ascii);
  EXPECT_EQ(wide.size(), ascii.size());
  EXPECT_EQ(ToUtf8(wide), ascii);
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

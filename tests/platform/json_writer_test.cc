// Tests of the JSON writer: the exact layout for both settings strings,
// string escapes, number forms that must read back as the same kind, the
// refusals (and that they leave nothing behind), and the depth limit shared
// with the reader.

#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "tests/platform/dom_builders.h"

namespace quarn {
namespace {

// The two strings are the indent, repeated once per nesting level, and then the newline. Swapping
// them would still compile.
const DomWriterJson::Settings kMessageLayout{"\t", "\r\n"};
// With this layout the cases below expect no breaks or indents, and a bare comma between elements,
// but the space after a key's colon stays: {"k": 1}.
const DomWriterJson::Settings kCompact{"", ""};

using testutil::Array;
using testutil::Object;

// Wraps `inside` in `levels` arrays, so it sits at level `levels` + 1 when the root counts as 1;
// with 0 levels the result is `inside` itself. The loop walks down instead of recursing, so a
// million levels cost no call stack here.
Dom Nested(int levels, Dom inside) {
  Dom root;
  Dom* node = &root;
  // Each append makes the current node an array and steps into its new element. Nothing is
  // appended to a parent again, so `node` stays valid.
  for (int i = 0; i < levels; ++i) node = &node->append();
  *node = std::move(inside);
  return root;
}

TEST(JsonWriterTest, Layout) {
  struct Case {
    const char* name;
    Dom document;
    DomWriterJson::Settings settings;
    std::string expected;
  };
  // The multi-character case shows the rule best: after each opening bracket comes the newline "|"
  // and one "->" per level, so the 1 at depth two gets "->->", and a closing bracket takes its
  // parent's depth. Empty containers stay {} and [] in every layout.
  const Case cases[] = {
      {"message", Object({{"type", Dom(2)}, {"stage", Dom(0)}}), kMessageLayout,
       "{\r\n\t\"type\": 2,\r\n\t\"stage\": 0\r\n}"},
      {"nested",
       Object({{"a", Array({Dom(1), Object({{"b", Dom()}})})},
               {"c", Dom().toObject()},
               {"d", Dom().toArray()}}),
       {"  ", "\n"},
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n"
       "  \"c\": {},\n  \"d\": []\n}"},
      {"compact", Array({Dom(true), Dom(false), Object({{"k", Dom("v")}})}),
       kCompact, "[true,false,{\"k\": \"v\"}]"},
      {"multi-character settings",
       Array({Array({Dom(1)})}),
       {"->", "|"},
       "[|->[|->->1|->]|]"},
      {"root scalar", Dom("x"), kMessageLayout, "\"x\""},
      {"root null", Dom(), kMessageLayout, "null"},
      {"empty object", Dom().toObject(), kMessageLayout, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix shows that the writer appends to the string and does not replace it.
    std::string text = "before:";
    ASSERT_TRUE(DomWriterJson::ToString(text, c.document, c.settings));
    EXPECT_EQ(text, "before:" + c.expected);
    std::ostringstream stream;
    stream << "before:";
    ASSERT_TRUE(DomWriterJson::ToStream(stream, c.document, c.settings));
    EXPECT_EQ(stream.str(), "before:" + c.expected);
  }
}

TEST(JsonWriterTest, StringsAndKeys) {
  struct Case {
    const char* name;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"other controls", "\x01\x1f", "\"\\u0001\\u001f\""},
      {"slash and DEL stay", "/\x7f", "\"/\x7f\""},
      {"non-ASCII stays UTF-8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"noncharacter U+FFFF", "\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},
      {"empty", "", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_TRUE(DomWriterJson::ToString(text, Dom(c.value), kCompact));
    EXPECT_EQ(text, c.expected);
    Dom keyed;
    keyed[c.value] = Dom(1);
    text.clear();
    // A value that holds a NUL is checked only as a value, not as a key.
    if (c.value.find('\0') == std::string::npos) {
      ASSERT_TRUE(DomWriterJson::ToString(text, keyed, kCompact));
      EXPECT_EQ(text, "{" + c.expected + ": 1}");
    }
    // Whatever was written reads back as the same string.
    Dom back;
    // ToString appends, so without this the reader would be given the keyed document and the value
    // run together.
    text.clear();
    ASSERT_TRUE(DomWriterJson::ToString(text, Dom(c.value), kCompact));
    ASSERT_TRUE(
        DomReaderJson::FromString(back, text.data(), text.size(), nullptr));
    EXPECT_EQ(back, Dom(c.value));
  }
}

// The text must keep the kind as well as the value: a whole double carries ".0", since 100 would
// read back as an integer while 100.0 stays a double.
TEST(JsonWriterTest, Numbers) {
  struct Case {
    Dom value;
    const char* expected;
  };
  // 9223372036854775808.0 is 2^63, one more than the largest long long. A number with an exponent,
  // such as 1e+300, needs no ".0".
  const Case cases[] = {
      {Dom(0), "0"},
      {Dom(-17), "-17"},
      {Dom(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {Dom(std::numeric_limits<long long>::max()), "9223372036854775807"},
      {Dom(1e2), "100.0"},
      {Dom(0.0), "0.0"},
      {Dom(-0.0), "-0.0"},
      {Dom(0.1), "0.1"},
      {Dom(-2.5), "-2.5"},
      {Dom(1e300), "1e+300"},
      {Dom(1.2345678901234568e20), "123456789012345683968.0"},
      {Dom(9223372036854775808.0), "9223372036854775808.0"},
      {Dom(5e-324), "5e-324"},
      {Dom(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string text;
    ASSERT_TRUE(DomWriterJson::ToString(text, c.value, kCompact));
    EXPECT_EQ(text, c.expected);
    Dom back;
    ASSERT_TRUE(DomReaderJson::FromString(back, text.c_str(), nullptr));
    EXPECT_EQ(back.kind(), c.value.kind());
    EXPECT_EQ(back, c.value);
  }
}

TEST(JsonWriterTest, RefusalsLeaveNothingBehind) {
  const Dom good = Object({{"first", Dom("written before the fault")}});
  struct Case {
    const char* name;
    Dom bad;
  };
  // An invalid key has to be refused just as an invalid value is.
  Dom bad_key;
  bad_key["\xFF"] = Dom(1);
  // The byte cases each break UTF-8 in their own way: E2 82 lacks its third byte, C0 AF spells '/'
  // in two bytes, ED A0 80 would decode to U+D800, and F4 90 80 80 to U+110000.
  const Case cases[] = {
      {"NaN", Dom(std::numeric_limits<double>::quiet_NaN())},
      {"infinity", Dom(std::numeric_limits<double>::infinity())},
      {"negative infinity", Dom(-std::numeric_limits<double>::infinity())},
      {"invalid byte", Dom("ok\xFF")},
      {"truncated sequence", Dom("\xE2\x82")},
      {"overlong form", Dom("\xC0\xAF")},
      {"encoded surrogate", Dom("\xED\xA0\x80")},
      {"above U+10FFFF", Dom("\xF4\x90\x80\x80")},
      {"invalid key", bad_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault sits after content that would already have been written.
    Dom document = good;
    document["list"] = Array({Dom(1), c.bad});
    // A refused call must give back the text the string held before, not an empty string.
    std::string text = "kept";
    EXPECT_FALSE(DomWriterJson::ToString(text, document, kMessageLayout));
    EXPECT_EQ(text, "kept");
    std::ostringstream stream;
    // What a stream has taken cannot be withdrawn, so the fault must be found before the first
    // byte goes out.
    EXPECT_FALSE(DomWriterJson::ToStream(stream, document, kMessageLayout));
    EXPECT_EQ(stream.str(), "");
  }
}

// Writing into a string node of the document being written, or into one of
// the layout strings, gives what writing into a separate string gives: the
// document and the settings as they were when the call began.
TEST(JsonWriterTest, OutputMayBeAStringOfTheDocumentOrTheSettings) {
  // Long enough that appending to it must move it.
  const std::string long_text(200, 'v');
  struct Case {
    const char* name;
    bool in_array;     // the node is an array's element, else a member
    std::string held;  // what that string node holds
  };
  const Case cases[] = {
      {"member", false, long_text},
      {"member with escapes", false, "tab\there \"quoted\" " + long_text},
      {"inside an array", true, long_text},
      {"short text", false, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom document = Object(
        {{"first", Dom(1)},
         {"a", c.in_array ? Dom("a's own") : Dom(c.held)},
         {"list", Array({c.in_array ? Dom(c.held) : Dom("element"), Dom(2)})}});
    // This reference and the string behind it stay good only while nothing is added to the
    // document.
    const Dom& node = c.in_array ? document["list"][0] : document["a"];
    ASSERT_NE(node.stringValue(), nullptr);
    // Starts from the same held text, because the output is appended to it. It must be computed
    // before the aliased call, which changes the document itself.
    std::string expected = c.held;
    ASSERT_TRUE(DomWriterJson::ToString(expected, document, kMessageLayout));
    // The cast is allowed because `document` is not a const object; only the accessor adds the
    // const.
    std::string& out = const_cast<std::string&>(*node.stringValue());
    ASSERT_TRUE(DomWriterJson::ToString(out, document, kMessageLayout));
    EXPECT_EQ(*node.stringValue(), expected);
  }
  for (const bool indent : {true, false}) {
    SCOPED_TRACE(indent ? "indent" : "newline");
    // Two nested arrays make the writer need the newline five times and the indent six, so the
    // setting being written into is still needed after output has begun.
    const Dom document = Array({Array({Dom(1), Dom(long_text)})});
    // Built anew in each pass, since the call overwrites one of the two strings.
    DomWriterJson::Settings settings{"\t" + long_text, "\r\n" + long_text};
    std::string expected = indent ? settings.indent : settings.newline;
    ASSERT_TRUE(DomWriterJson::ToString(expected, document, settings));
    std::string& out = indent ? settings.indent : settings.newline;
    ASSERT_TRUE(DomWriterJson::ToString(out, document, settings));
    EXPECT_EQ(out, expected);
  }
}

// The document itself is fine, so the false result can come only from the stream's state.
TEST(JsonWriterTest, FailedStreamIsReported) {
  std::ostringstream stream;
  stream.setstate(std::ios::badbit);
  EXPECT_FALSE(DomWriterJson::ToStream(stream, Dom(1), kCompact));
}

// The writer accepts exactly what the reader accepts: a value may sit at
// most 1024 levels down, counting the root as level 1.
TEST(JsonWriterTest, DepthLimitMatchesTheReader) {
  struct Case {
    const char* name;
    Dom document;
    bool written;
  };
  // Scalars count as levels too: 1023 arrays put the number at level 1024, which is accepted, and
  // one more array puts it at 1025. An object at level 1024 may therefore be empty but cannot have
  // a member.
  const Case cases[] = {
      {"1024 empty arrays", Nested(1023, Dom().toArray()), true},
      {"1023 arrays around a number", Nested(1023, Dom(1)), true},
      {"1025 empty arrays", Nested(1024, Dom().toArray()), false},
      {"1024 arrays around a number", Nested(1024, Dom(1)), false},
      {"1023 arrays around an object with a member",
       Nested(1023, Object({{"k", Dom(1)}})), false},
      {"a million levels", Nested(1000000, Dom()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_EQ(DomWriterJson::ToString(text, c.document, kMessageLayout),
              c.written);
    // A refused document leaves no text, so there is nothing to read back.
    if (!c.written) {
      EXPECT_EQ(text, "");
      continue;
    }
    Dom back;
    std::string error;
    ASSERT_TRUE(DomReaderJson::FromString(back, text.c_str(), &error)) << error;
    EXPECT_EQ(back, c.document);
  }
}

TEST(JsonWriterTest, EveryKindRoundTrips) {
  Dom document;
  document["null"] = Dom();
  document["bool"] = Dom(true);
  document["int"] = Dom(-9000000000LL);
  document["double"] = Dom(0.3);
  // Must come back as a double, not as the integer 7.
  document["whole double"] = Dom(7.0);
  document["text"] = Dom("line\r\nbreak \"quoted\" \xE2\x82\xAC");
  document["list"] = Array({Dom(), Dom().toArray(), Dom().toObject()});
  document["object"]["inner"] = Array({Dom(1), Dom(2.5)});
  for (const DomWriterJson::Settings& settings :
       {kMessageLayout, kCompact, DomWriterJson::Settings{" ", "\n"}}) {
    std::string text;
    ASSERT_TRUE(DomWriterJson::ToString(text, document, settings));
    Dom back;
    std::string error;
    ASSERT_TRUE(DomReaderJson::FromString(back, text.c_str(), &error))
        << error << "\n"
        << text;
    EXPECT_EQ(back, document) << text;
  }
}

}  // namespace
}  // namespace quarn

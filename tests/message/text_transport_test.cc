// Tests of the text transport: the UTF-16/UTF-8 conversions, the field
// functions, and toString/fromString.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/message/text_transport.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using internal::readWideField;
using internal::utf16ToUtf8;
using internal::utf8ToUtf16;
using internal::writeWideField;
using testutil::Json;
using testutil::Quote;
using testutil::RecordingVisitor;
using testutil::W;

struct TextCase {
  const char* name;
  WideString utf16;
  std::string utf8;
};

// Well-formed texts that convert exactly both ways.
std::vector<TextCase> WellFormed() {
  return {
      {"empty", W(TERVANE_WIDE("")), ""},
      {"ASCII", W(TERVANE_WIDE("C:\\jobs\\a b.yal")), "C:\\jobs\\a b.yal"},
      {"two bytes", W(TERVANE_WIDE("\u00e9t\u00e9")), "\xC3\xA9t\xC3\xA9"},
      {"three bytes, last BMP unit", W(TERVANE_WIDE("\u20AC\uFFFF")),
       "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"CJK", W(TERVANE_WIDE("\u6587\u4EF6")), "\xE6\x96\x87\xE4\xBB\xB6"},
      {"surrogate pair", W(TERVANE_WIDE("\U0001F600x")), "\xF0\x9F\x98\x80x"},
      {"highest scalar", W(TERVANE_WIDE("\U0010FFFF")), "\xF4\x8F\xBF\xBF"},
  };
}

TEST(TextTransportTest, ConvertsWellFormedTextBothWays) {
  for (const TextCase& c : WellFormed()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16ToUtf8(c.utf16.c_str()), c.utf8);
    const WideString back = utf8ToUtf16(c.utf8.c_str());
    EXPECT_EQ(Quote(back), Quote(c.utf16));
    EXPECT_EQ(back.size(), c.utf16.size());  // no trailing NUL unit
  }
}

TEST(TextTransportTest, IllFormedUtf16BecomesReplacementCharacters) {
  const std::vector<TextCase> cases = {
      {"lone high surrogate", W(TERVANE_WIDE("a\xD800") TERVANE_WIDE("b")),
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", W(TERVANE_WIDE("\xDC00")), "\xEF\xBF\xBD"},
      {"high surrogate at the end", W(TERVANE_WIDE("ab\xDBFF")),
       "ab\xEF\xBF\xBD"},
      {"reversed pair", W(TERVANE_WIDE("\xDC00\xD800")),
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16ToUtf8(c.utf16.c_str()), c.utf8);
  }
}

TEST(TextTransportTest, IllFormedUtf8BeforeTheTerminatorKeepsNoNulUnit) {
  // A sequence cut off by the end of the text must not swallow or leak the
  // terminator that the conversion reads after it.
  const std::vector<TextCase> cases = {
      {"truncated three-byte", W(TERVANE_WIDE("a\uFFFD")), "a\xE2\x82"},
      {"lone continuation", W(TERVANE_WIDE("\uFFFD")), "\x80"},
      {"overlong NUL", W(TERVANE_WIDE("\uFFFD\uFFFD")), "\xC0\x80"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quote(utf8ToUtf16(c.utf8.c_str())), Quote(c.utf16));
  }
}

TEST(TextTransportTest, ConversionsStopAtTheFirstNul) {
  EXPECT_EQ(utf16ToUtf8(W(TERVANE_WIDE("ab\0cd")).c_str()), "ab");
  EXPECT_EQ(Quote(utf8ToUtf16(std::string("ab\0cd", 5).c_str())),
            Quote(W(TERVANE_WIDE("ab"))));
}

TEST(TextTransportTest, WorstCaseTextsFillTheirBuffersExactly) {
  // Three bytes for every unit, and one unit for every byte.
  const WideString three_byte(1 << 20, static_cast<WideChar>(0x20AC));
  const std::string utf8 = utf16ToUtf8(three_byte.c_str());
  EXPECT_EQ(utf8.size(), 3u << 20);
  EXPECT_TRUE(utf8ToUtf16(utf8.c_str()) == three_byte);

  const std::string ascii(1 << 20, 'x');
  const WideString wide = utf8ToUtf16(ascii.c_str());
  EXPECT_EQ(wide.size(), ascii.size());
  EXPECT_EQ(utf16ToUtf8(wide.c_str()), ascii);
}

TEST(TextTransportTest, FieldsRoundTripThroughADocument) {
  for (const TextCase& c : WellFormed()) {
    SCOPED_TRACE(c.name);
    Dom document;
    writeWideField(document, "field", c.utf16);
    ASSERT_TRUE(document["field"].isString());
    EXPECT_EQ(document["field"].asString(""), c.utf8);
    EXPECT_EQ(Quote(readWideField(document, "field")), Quote(c.utf16));
  }
}

TEST(TextTransportTest, WriteWideFieldReplacesOnlyItsMember) {
  Dom document;
  document["other"] = Dom(1);
  document["field"] = Dom(2);
  writeWideField(document, "field", W(TERVANE_WIDE("ab\0cd")));
  EXPECT_EQ(Json(document), "{ \"other\": 1, \"field\": \"ab\" }");
}

TEST(TextTransportTest, ReadWideFieldOfANonStringIsEmpty) {
  Dom document;
  document["number"] = Dom(5);
  document["null"] = Dom();
  document["object"]["x"] = Dom("y");
  for (const char* key : {"number", "null", "object"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Quote(readWideField(document, key)), "\"\"");
  }
}

TEST(TextTransportTest, ToStringWritesTheExactLayout) {
  WideString text;
  CancelMessage().toString(text);
  EXPECT_EQ(Quote(text), Quote(W(TERVANE_WIDE("{\r\n\t\"type\": 4\r\n}"))));

  text.clear();
  MessageMessage(MessageMessage::kError, W(TERVANE_WIDE("\u00e9\U0001F600")))
      .toString(text);
  EXPECT_EQ(
      Quote(text),
      Quote(W(TERVANE_WIDE("{\r\n\t\"type\": 3,\r\n\t\"severity\": 2,\r\n")
                  TERVANE_WIDE("\t\"body\": \"\u00e9\U0001F600\"\r\n}"))));
}

TEST(TextTransportTest, ToStringAppends) {
  WideString text = W(TERVANE_WIDE("kept\0 "));
  CancelMessage().toString(text);
  CancelMessage().toString(text);
  const WideString one = W(TERVANE_WIDE("{\r\n\t\"type\": 4\r\n}"));
  EXPECT_EQ(Quote(text), Quote(W(TERVANE_WIDE("kept\0 ")) + one + one));
}

TEST(TextTransportTest, ToStringWritesIllFormedTextAsReplacement) {
  WideString text;
  MessageMessage(MessageMessage::kInfo, W(TERVANE_WIDE("a\xD800")))
      .toString(text);
  EXPECT_NE(text.find(W(TERVANE_WIDE("\"body\": \"a\uFFFD\""))),
            WideString::npos)
      << Quote(text);
}

TEST(TextTransportTest, FromStringDispatchesOnlyWellFormedObjects) {
  struct Case {
    const char* name;
    WideString text;
    std::string delivered;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"cancel", W(TERVANE_WIDE("{\"type\": 4}")), "Cancel[4]\n"},
      {"surrounding whitespace", W(TERVANE_WIDE(" \r\n{ \"type\" : 1 }\t")),
       "Finish[1](status=1)\n"},
      {"text after the first NUL is not read",
       W(TERVANE_WIDE("{\"type\": 4}\0garbage")), "Cancel[4]\n"},
      {"NUL inside the object", W(TERVANE_WIDE("{\"type\": 4\0}")), ""},
      {"empty", W(TERVANE_WIDE("")), ""},
      {"not JSON", W(TERVANE_WIDE("type=4")), ""},
      {"trailing garbage", W(TERVANE_WIDE("{\"type\": 4} x")), ""},
      {"array", W(TERVANE_WIDE("[{\"type\": 4}]")), ""},
      {"number", W(TERVANE_WIDE("4")), ""},
      {"type as string", W(TERVANE_WIDE("{\"type\": \"4\"}")), ""},
      {"type with fraction", W(TERVANE_WIDE("{\"type\": 4.0}")), ""},
      {"no type", W(TERVANE_WIDE("{\"stage\": 1}")), ""},
      {"unknown type", W(TERVANE_WIDE("{\"type\": 5}")), ""},
      {"2^32 + 1", W(TERVANE_WIDE("{\"type\": 4294967297}")),
       "Finish[1](status=1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingVisitor visitor;
    EXPECT_EQ(Message::fromString(c.text.c_str(), visitor),
              !c.delivered.empty());
    EXPECT_EQ(visitor.log(), c.delivered);
  }
}

TEST(TextTransportTest, IllFormedUtf16InAFieldArrivesAsReplacement) {
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromString(
      W(TERVANE_WIDE("{\"type\": 3, \"severity\": 1, \"body\": \"a\xDC00")
            TERVANE_WIDE("b\"}"))
          .c_str(),
      visitor));
  EXPECT_EQ(visitor.log(), "Message[3](severity=1 body=\"a\\uFFFDb\")\n");
}

TEST(TextTransportTest, EscapedTextInAFieldArrivesDecoded) {
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromString(
      W(TERVANE_WIDE("{\"type\": 3, \"severity\": 0, ")
            TERVANE_WIDE("\"body\": \"\\u00e9\\ud83d\\ude00\\t\\\"\"}"))
          .c_str(),
      visitor));
  EXPECT_EQ(
      visitor.log(),
      "Message[3](severity=0 body=\"\\u00E9\\uD83D\\uDE00\\u0009\\u0022\")\n");
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

// Limits every received text is held to: deep nesting, invalid JSON,
// ill-formed UTF-16 in each text field, and numbers at the edges of the
// 32- and 64-bit ranges. Whatever the text, the answer is a clear `false`
// with no visitor call, or a delivery that follows the reading rules.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::RecordingVisitor;
using testutil::W;

// ASCII text as UTF-16 units.
WideString Ascii(const std::string& text) {
  return WideString(text.begin(), text.end());
}

// What `fromString` delivers for `text`: the recorded visitor calls, or
// "refused" when it returned false (and then nothing may have been called).
std::string Receive(const WideString& text) {
  RecordingVisitor receiver;
  const bool delivered = Message::fromString(text.c_str(), receiver);
  if (!delivered) {
    return receiver.log().empty() ? "refused"
                                  : "refused, yet called: " + receiver.log();
  }
  return receiver.log();
}

// --- Nesting -----------------------------------------------------------------

TEST(NestingLimitTest, DeepTextsAreRefusedWithoutAVisitorCall) {
  constexpr std::size_t kDepth = 200000;
  const std::string arrays(kDepth, '[');
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"unclosed arrays", arrays},
      {"closed arrays", arrays + std::string(kDepth, ']')},
      {"unclosed objects", objects},
      {"closed objects", objects + "1" + std::string(kDepth, '}')},
      {"arrays inside a message",
       "{\"type\":4,\"x\":" + arrays + std::string(kDepth, ']') + "}"},
      {"objects inside a message",
       "{\"type\":3,\"severity\":0,\"body\":" + objects + "\"b\"" +
           std::string(kDepth, '}') + "}"},
      {"mixed",
       [&] {
         std::string mixed;
         for (std::size_t i = 0; i < kDepth / 2; ++i) mixed += "[{\"\":";
         return mixed;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Receive(Ascii(c.text)), "refused");
  }
}

TEST(NestingLimitTest, MessageInsideTheReadersDepthStillArrives) {
  // 1,022 arrays inside the message object: the value is at level 1,024.
  const std::string deep =
      std::string(1022, '[') + "1" + std::string(1022, ']');
  EXPECT_EQ(Receive(Ascii("{\"type\":4,\"x\":" + deep + "}")), "Cancel[4]\n");
  EXPECT_EQ(Receive(Ascii("{\"type\":4,\"x\":[" + deep + "]}")), "refused");
}

// --- Invalid JSON ------------------------------------------------------------

std::vector<std::filesystem::path> ConformanceFiles(const std::string& prefix) {
  const char* from_environment = std::getenv("TERVANE_CONFORMANCE_DIR");
  const std::filesystem::path dir =
      std::filesystem::path(from_environment != nullptr && *from_environment
                                ? from_environment
                                : TERVANE_CONFORMANCE_DIR) /
      "json";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadBinary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

TEST(InvalidJsonTest, EveryRejectedConformanceFileIsRefused) {
  const std::vector<std::filesystem::path> files = ConformanceFiles("n_");
  ASSERT_EQ(files.size(), 188u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = ReadBinary(file);
    // ToUtf16 carries NUL bytes as NUL units; ill-formed bytes become U+FFFD.
    EXPECT_EQ(Receive(ToUtf16(bytes)), "refused");
    // As the value of a member of an otherwise valid cancel request, the
    // invalid part spoils the whole text.
    EXPECT_EQ(Receive(ToUtf16("{\"type\":4,\"x\":" + bytes + "}")), "refused");
  }
}

// --- Ill-formed UTF-16 in text fields ----------------------------------------

constexpr WideChar kHigh = 0xD800;
constexpr WideChar kLow = 0xDC00;
constexpr WideChar kReplacement = 0xFFFD;

struct IllFormedCase {
  const char* name;
  WideString sent;
  WideString arrives;
};

std::vector<IllFormedCase> IllFormedCases() {
  const WideString ab = W(TERVANE_WIDE("ab"));
  const WideString cd = W(TERVANE_WIDE("cd"));
  const WideString r1(1, kReplacement);
  const WideString r2(2, kReplacement);
  const WideString high(1, kHigh);
  const WideString low(1, kLow);
  const WideString reversed = low + high;
  return {
      {"lone high at start", high + ab, r1 + ab},
      {"lone high in middle", ab + high + cd, ab + r1 + cd},
      {"lone high at end", ab + high, ab + r1},
      {"lone low at start", low + ab, r1 + ab},
      {"lone low in middle", ab + low + cd, ab + r1 + cd},
      {"lone low at end", ab + low, ab + r1},
      {"reversed pair at start", reversed + ab, r2 + ab},
      {"reversed pair in middle", ab + reversed + cd, ab + r2 + cd},
      {"reversed pair at end", ab + reversed, ab + r2},
      {"alone", high, r1},
      {"high before a pair", high + high + low + ab, r1 + high + low + ab},
  };
}

// Well-formed texts for the other fields, one with a surrogate pair.
const WideString& Other() {
  static const WideString text = W(TERVANE_WIDE("ok \U0001F600 \u00e9"));
  return text;
}

TEST(IllFormedTextTest, EachTextFieldArrivesWithReplacementCharacters) {
  const char* const kFields[] = {"yalFile", "projectFile", "templateFile",
                                 "body"};
  for (const IllFormedCase& c : IllFormedCases()) {
    for (int field = 0; field < 4; ++field) {
      SCOPED_TRACE(std::string(c.name) + " in " + kFields[field]);
      const WideString& o = Other();
      auto pick = [&](int f, const WideString& v) {
        return f == field ? v : o;
      };
      std::string expected;
      WideString text;
      if (field < 3) {
        ImportMessage(pick(0, c.sent), pick(1, c.sent), pick(2, c.sent))
            .toString(text);
        expected = testutil::Render(ImportMessage(
            pick(0, c.arrives), pick(1, c.arrives), pick(2, c.arrives)));
      } else {
        MessageMessage(MessageMessage::kWarning, c.sent).toString(text);
        expected = testutil::Render(
            MessageMessage(MessageMessage::kWarning, c.arrives));
      }
      // Through the sender's writing...
      EXPECT_EQ(Receive(text), expected + "\n");
      // ...and as raw units in a text the receiver gets from elsewhere.
      WideString raw;
      if (field < 3) {
        raw = Ascii("{\"type\":0,\"yalFile\":\"") + pick(0, c.sent) +
              Ascii("\",\"projectFile\":\"") + pick(1, c.sent) +
              Ascii("\",\"templateFile\":\"") + pick(2, c.sent) + Ascii("\"}");
      } else {
        raw = Ascii("{\"type\":3,\"severity\":1,\"body\":\"") + c.sent +
              Ascii("\"}");
      }
      EXPECT_EQ(Receive(raw), expected + "\n");
    }
  }
}

TEST(IllFormedTextTest, IllFormedUnitsOutsideStringsSpoilTheText) {
  // A lone surrogate where JSON allows only structure becomes U+FFFD, which
  // is no more valid there.
  EXPECT_EQ(Receive(Ascii("{\"type\":4") + WideString(1, kHigh) + Ascii("}")),
            "refused");
  EXPECT_EQ(Receive(WideString(1, kLow) + Ascii("{\"type\":4}")), "refused");
}

// --- Numbers -----------------------------------------------------------------

// The document templates: `$` stands for the number under test.
struct NumberField {
  const char* name;
  const char* document;
};

struct NumberCase {
  const char* literal;
  // What arrives for each field, in the order of kNumberFields.
  const char* type;
  const char* stage;
  const char* count;
  const char* total;
  const char* severity;
  const char* status;
};

constexpr NumberField kNumberFields[] = {
    {"type", "{\"type\": $}"},
    {"stage", "{\"type\": 2, \"stage\": $, \"count\": 5, \"total\": 6}"},
    {"count", "{\"type\": 2, \"stage\": 1, \"count\": $, \"total\": 6}"},
    {"total", "{\"type\": 2, \"stage\": 1, \"count\": 5, \"total\": $}"},
    {"severity", "{\"type\": 3, \"severity\": $, \"body\": \"b\"}"},
    {"status", "{\"type\": 1, \"status\": $}"},
};

#define IMPORT "Import[0](yal=\"\" project=\"\" template=\"\")\n"
#define CANCEL "Cancel[4]\n"
#define PROGRESS(s, c, t) "Progress[2](stage=" s " count=" c " total=" t ")\n"
#define LOG(s, b) "Message[3](severity=" s " body=\"" b "\")\n"
#define FINISH(s) "Finish[1](status=" s ")\n"
#define REFUSED "refused"

// An integer member keeps its low 32 bits; a number that is not a JSON
// integer (a fraction, an exponent, an integer of 2^63 or more, which the
// reader makes a double) and a string are not taken at all. An integer
// beyond 64 bits makes the whole text invalid. "-0" is the integer 0.
const NumberCase kNumberCases[] = {
    {"2147483648", REFUSED, PROGRESS("-2147483648", "0", "-1"),
     PROGRESS("1", "-2147483648", "6"), PROGRESS("1", "5", "-2147483648"),
     LOG("-2147483648", ""), FINISH("-2147483648")},
    {"-2147483648", REFUSED, PROGRESS("-2147483648", "0", "-1"),
     PROGRESS("1", "-2147483648", "6"), PROGRESS("1", "5", "-2147483648"),
     LOG("-2147483648", ""), FINISH("-2147483648")},
    {"2147483647", REFUSED, PROGRESS("2147483647", "0", "-1"),
     PROGRESS("1", "2147483647", "6"), PROGRESS("1", "5", "2147483647"),
     LOG("2147483647", ""), FINISH("2147483647")},
    {"4294967296", IMPORT, PROGRESS("0", "5", "6"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "0"), LOG("0", "b"), FINISH("0")},
    {"-4294967296", IMPORT, PROGRESS("0", "5", "6"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "0"), LOG("0", "b"), FINISH("0")},
    {"4294967300", CANCEL, PROGRESS("4", "0", "-1"), PROGRESS("1", "4", "6"),
     PROGRESS("1", "5", "4"), LOG("4", ""), FINISH("4")},
    {"-4294967294", PROGRESS("0", "0", "-1"), PROGRESS("2", "5", "6"),
     PROGRESS("1", "2", "6"), PROGRESS("1", "5", "2"), LOG("2", "b"),
     FINISH("2")},
    {"4294967295", REFUSED, PROGRESS("-1", "0", "-1"), PROGRESS("1", "-1", "6"),
     PROGRESS("1", "5", "-1"), LOG("-1", ""), FINISH("-1")},
    {"9223372036854775807", REFUSED, PROGRESS("-1", "0", "-1"),
     PROGRESS("1", "-1", "6"), PROGRESS("1", "5", "-1"), LOG("-1", ""),
     FINISH("-1")},
    {"9223372036854775808", REFUSED, PROGRESS("0", "0", "-1"),
     PROGRESS("1", "0", "6"), PROGRESS("1", "5", "-1"), LOG("0", ""),
     FINISH("1")},
    {"-9223372036854775808", IMPORT, PROGRESS("0", "5", "6"),
     PROGRESS("1", "0", "6"), PROGRESS("1", "5", "0"), LOG("0", "b"),
     FINISH("0")},
    {"-9223372036854775807", FINISH("1"), PROGRESS("1", "5", "6"),
     PROGRESS("1", "1", "6"), PROGRESS("1", "5", "1"), LOG("1", "b"),
     FINISH("1")},
    {"18446744073709551615", REFUSED, PROGRESS("0", "0", "-1"),
     PROGRESS("1", "0", "6"), PROGRESS("1", "5", "-1"), LOG("0", ""),
     FINISH("1")},
    {"18446744073709551616", REFUSED, REFUSED, REFUSED, REFUSED, REFUSED,
     REFUSED},
    {"-18446744073709551616", REFUSED, REFUSED, REFUSED, REFUSED, REFUSED,
     REFUSED},
    {"1.0", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
    {"2.0", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
    {"1e2", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
    {"4E0", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
    {"-0", IMPORT, PROGRESS("0", "5", "6"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "0"), LOG("0", "b"), FINISH("0")},
    {"-0.0", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
    {"\"2\"", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
    {"\"4294967298\"", REFUSED, PROGRESS("0", "0", "-1"),
     PROGRESS("1", "0", "6"), PROGRESS("1", "5", "-1"), LOG("0", ""),
     FINISH("1")},
    {"\"-0\"", REFUSED, PROGRESS("0", "0", "-1"), PROGRESS("1", "0", "6"),
     PROGRESS("1", "5", "-1"), LOG("0", ""), FINISH("1")},
};

TEST(NumberEdgeTest, EachIntegerMemberFollowsTheReadingRules) {
  for (const NumberCase& c : kNumberCases) {
    const char* const expected[] = {c.type,  c.stage,    c.count,
                                    c.total, c.severity, c.status};
    for (std::size_t f = 0; f < std::size(kNumberFields); ++f) {
      SCOPED_TRACE(std::string(kNumberFields[f].name) + " = " + c.literal);
      std::string document = kNumberFields[f].document;
      document.replace(document.find('$'), 1, c.literal);
      EXPECT_EQ(Receive(Ascii(document)), expected[f]);
    }
  }
}

TEST(NumberEdgeTest, ReaderPinsMinusZeroAndTwoToThe64) {
  // The reading rules above rest on these choices of the reader.
  Dom minus_zero;
  ASSERT_TRUE(DomReaderJson::FromString(minus_zero, "-0", nullptr));
  EXPECT_TRUE(minus_zero.isInt());
  EXPECT_EQ(minus_zero.asInt(1), 0);
  Dom big;
  ASSERT_TRUE(DomReaderJson::FromString(big, "9223372036854775808", nullptr));
  EXPECT_TRUE(big.isDouble());
  Dom too_big = Dom("kept");
  EXPECT_FALSE(
      DomReaderJson::FromString(too_big, "18446744073709551616", nullptr));
  EXPECT_EQ(too_big, Dom("kept"));
}

#undef IMPORT
#undef CANCEL
#undef PROGRESS
#undef LOG
#undef FINISH
#undef REFUSED

}  // namespace
}  // namespace Tervane
}  // namespace quarn

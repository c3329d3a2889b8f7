// Tests of the JSON reader: what each JSON value becomes, the number rules at
// the edges of the integer range, duplicate keys, the depth limit on both
// sides, the number and string shapes at which readers tend to change their
// way of reading (each side must give the same verdict and tree), and
// containers across the sizes at
// which the reader changes their layout, and that every refusal leaves the
// document untouched and gives a one-line reason.

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "tests/platform/dom_builders.h"

namespace quarn {
namespace {

using testutil::Array;
using testutil::Object;

// A scalar passed as `inside` sits one level below the innermost bracket: Nested(2, "1") is
// "[[1]]", three levels deep, while Nested(2, "") is only two. A negative count would turn into a
// huge size in the cast, so `levels` must be zero or more.
std::string Nested(int levels, const std::string& inside) {
  return std::string(static_cast<std::size_t>(levels), '[') + inside +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReaderTest, ReadsEachKindOfValue) {
  struct Case {
    const char* text;
    Dom expected;
  };
  const Case cases[] = {
      {"null", Dom()},
      {" \t\r\ntrue\n", Dom(true)},
      {"false", Dom(false)},
      {"\"\"", Dom("")},
      {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"", Dom("a\"\\/\b\f\n\r\t")},
      {"\"\\u00e9\\u20AC\\ud83d\\ude00\"",
       Dom("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"\"\xC3\xA9 raw\"", Dom("\xC3\xA9 raw")},
      {"\"\\u0000x\"", Dom(std::string("\0x", 2))},
      // The edges of each UTF-8 length, in their shortest form.
      {"\"\\u007f\\u0080\\u07ff\\u0800\\uffff\"",
       Dom("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF")},
      {"\"\\ud800\\udc00\\udbff\\udfff\"",
       Dom("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")},
      {"\"a\\u0041\\u00410\"", Dom("aAA0")},
      {"[]", Dom().toArray()},
      {"{}", Dom().toObject()},
      {"[1, \"two\", [null], {\"k\": false}]",
       Array(
           {Dom(1), Dom("two"), Array({Dom()}), Object({{"k", Dom(false)}})})},
      {"{\"b\": 1, \"a\": {\"c\": []}}",
       Object({{"b", Dom(1)}, {"a", Object({{"c", Dom().toArray()}})}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Dom doc;
    std::string error;
    // The fatal form ends the whole test at the first text refused, so rows after it do not run;
    // the trace and the streamed reason tell which row it was and why.
    ASSERT_TRUE(DomReaderJson::FromString(doc, c.text, &error)) << error;
    EXPECT_EQ(doc, c.expected);
  }
}

TEST(JsonReaderTest, MembersKeepTextOrder) {
  Dom doc;
  // The names are neither in ascending nor in descending order, so a reader that sorted its
  // members would fail here. The null third argument shows that a caller may decline the reason.
  ASSERT_TRUE(
      DomReaderJson::FromString(doc, "{\"z\":1,\"a\":2,\"m\":3}", nullptr));
  // Asserted before the lookups, because keyAt(2) needs three members to exist.
  ASSERT_EQ(doc.size(), 3u);
  EXPECT_EQ(doc.keyAt(0), "z");
  EXPECT_EQ(doc.keyAt(1), "a");
  EXPECT_EQ(doc.keyAt(2), "m");
}

TEST(JsonReaderTest, Numbers) {
  // The smallest value comes from numeric_limits because C++ reads -9223372036854775808 as a minus
  // applied to 9223372036854775808, which does not fit a long long.
  constexpr long long kMin = std::numeric_limits<long long>::min();
  constexpr long long kMax = std::numeric_limits<long long>::max();
  struct Case {
    const char* text;
    Dom expected;
  };
  // Digits alone give an integer while they fit a long long. From 2^63 = 9223372036854775808 up to
  // 2^64-1 they give the nearest double instead. A fraction or an exponent gives a double even for
  // a whole value, as in "1.0". Ties go to the even neighbour: 9007199254740993 is 2^53 + 1,
  // halfway between two doubles, and becomes 2^53. "2e-324" is less than half the smallest
  // subnormal, about 4.94e-324, so it becomes zero, while "4.9e-324" rounds up to it.
  const Case cases[] = {
      {"0", Dom(0)},
      {"-0", Dom(0)},  // an integer: the sign of zero is lost
      {"-9223372036854775808", Dom(kMin)},
      {"9223372036854775807", Dom(kMax)},
      {"9223372036854775808", Dom(9223372036854775808.0)},
      {"18446744073709551615", Dom(18446744073709551615.0)},
      {"1.0", Dom(1.0)},
      {"1e2", Dom(100.0)},
      {"1E+2", Dom(100.0)},
      {"-2.5e-3", Dom(-0.0025)},
      {"0.1", Dom(0.1)},
      {"1e5", Dom(100000.0)},
      {"1E+5", Dom(100000.0)},
      {"1e-5", Dom(0.00001)},
      {"0e0", Dom(0.0)},
      {"0.0", Dom(0.0)},
      {"0e-9999", Dom(0.0)},
      {"[0.5,-1.25,3e0]", Array({Dom(0.5), Dom(-1.25), Dom(3.0)})},
      {"{\"a\":2.5}", Object({{"a", Dom(2.5)}})},
      // Digits and power of ten both exact doubles, and just past them.
      {"0.3", Dom(0.3)},
      {"123.456e-2", Dom(1.23456)},
      {"1e22", Dom(1e22)},
      {"1e-22", Dom(1e-22)},
      {"1e-23", Dom(1e-23)},
      {"9007199254740992e-22", Dom(9007199254740992e-22)},
      {"9007199254740993e-22", Dom(9007199254740993e-22)},
      {"-9007199254740993e22", Dom(-9007199254740993e22)},
      // The nearest double, also where a naive conversion is off by one.
      {"9007199254740993.0", Dom(9007199254740992.0)},
      {"1e23", Dom(1e23)},
      {"2.2250738585072011e-308", Dom(2.2250738585072011e-308)},
      {"1.00000000000000011102230246251565404236316680908203125", Dom(1.0)},
      // Largest, smallest normal and smallest subnormal doubles; past them.
      {"1.7976931348623157e308", Dom(1.7976931348623157e308)},
      {"1.7976931348623158e308", Dom(1.7976931348623157e308)},
      {"2.2250738585072014e-308", Dom(2.2250738585072014e-308)},
      {"5e-324", Dom(5e-324)},
      {"4.9e-324", Dom(5e-324)},
      {"2e-324", Dom(0.0)},
      {"1e-400", Dom(0.0)},
      {"0.000000000000000000001", Dom(1e-21)},
      {"123456789012345678901234567890.5", Dom(1.2345678901234568e29)},
      {"1e00000000000000000001", Dom(10.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Dom doc;
    ASSERT_TRUE(DomReaderJson::FromString(doc, c.text, nullptr));
    // The kind is checked apart from the value, so "1e2" has to arrive as a double and "0" as an
    // integer whatever equality makes of numbers of different kinds.
    EXPECT_EQ(doc.kind(), c.expected.kind());
    EXPECT_EQ(doc, c.expected);
  }
  for (const char* text : {"-0.0", "-0e0", "-0.000e-5", "[-0.0]"}) {
    SCOPED_TRACE(text);
    Dom read;
    ASSERT_TRUE(DomReaderJson::FromString(read, text, nullptr));
    // One row wraps the number in an array, so the checks below look at its first element there
    // and at the root otherwise. The reference points into `read`, which outlives it.
    const Dom& negative_zero = read.isArray() ? read[0] : read;
    // An integer zero has no sign to test, so the kind must be settled before signbit means
    // anything.
    ASSERT_TRUE(negative_zero.isDouble());
    EXPECT_EQ(negative_zero.asDouble(1), 0.0);
    // -0.0 compares equal to 0.0, so the line above cannot tell them apart; only the sign bit can.
    EXPECT_TRUE(std::signbit(negative_zero.asDouble(1)));
  }
  // Zero read from zero digits has no sign; zero from an underflow neither.
  for (const char* text : {"0.0", "0e0", "1e-400"}) {
    SCOPED_TRACE(text);
    Dom zero;
    ASSERT_TRUE(DomReaderJson::FromString(zero, text, nullptr));
    EXPECT_FALSE(std::signbit(zero.asDouble(1)));
  }
}

// Whether a number is too large or too small for a double depends on its
// digits and its exponent together: millions of digits before an exponent
// of eight digits that nearly cancels them still decide it.
TEST(JsonReaderTest, RangeOfNumbersWithMillionsOfDigits) {
  // "1" followed by these zeros is 10^3000000; "0.", these zeros and a "1" is 10^-3000001. The
  // exponents in the rows are chosen against those two powers: -3000001 + 3000003 = 2 gives 100,
  // and -3000001 + 25000000 = 21999999 is far past the largest double. Changing the count means
  // changing the exponents and names with it.
  const std::string zeros(3000000, '0');
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    double expected;
  };
  const Case cases[] = {
      {"10^3000000 times 10^-25000000: too small, zero",
       "1" + zeros + "e-25000000", true, 0.0},
      {"10^-3000001 times 10^25000000: too large", "0." + zeros + "1e25000000",
       false, 0.0},
      {"10^3000000 times 10^-2999999: ten", "1" + zeros + "e-2999999", true,
       10.0},
      {"10^-3000001 times 10^3000003: a hundred", "0." + zeros + "1e3000003",
       true, 100.0},
  };
  for (const Case& c : cases) {
    // The trace uses the name, since the text itself would print millions of digits on a failure.
    SCOPED_TRACE(c.name);
    Dom doc;
    const bool read =
        DomReaderJson::FromString(doc, c.text.data(), c.text.size(), nullptr);
    EXPECT_EQ(read, c.accepted);
    // The value is compared only when the text was both read and meant to be read; a wrong verdict
    // is already reported above, and a refused row's 0.0 is only a filler.
    if (read && c.accepted) {
      EXPECT_EQ(doc, Dom(c.expected));
    }
  }
}

TEST(JsonReaderTest, LastDuplicateKeyWinsInFirstPosition) {
  Dom doc;
  // The second "a" replaces the value 1 by an object, so a repeat may also change the kind of the
  // value.
  ASSERT_TRUE(DomReaderJson::FromString(
      doc, "{\"a\": 1, \"b\": 2, \"a\": {\"x\": 3}}", nullptr));
  EXPECT_EQ(doc, Object({{"a", Object({{"x", Dom(3)}})}, {"b", Dom(2)}}));

  // Many members, most of them repeats, through the indexed path.
  std::string text = "{";
  // Each of the 1000 keys comes 100 times. Key k7 gets 7, 1007, 2007 and so on up to 99007, so the
  // value that must survive for key k is 99000 + k.
  for (int i = 0; i < 100000; ++i) {
    if (i != 0) text += ',';
    text += "\"k" + std::to_string(i % 1000) + "\":" + std::to_string(i);
  }
  text += '}';
  // The same document is read into again, so the two members of the first text must be gone for
  // the size to be exactly 1000.
  ASSERT_TRUE(DomReaderJson::FromString(doc, text.c_str(), nullptr));
  ASSERT_EQ(doc.size(), 1000u);
  for (int k = 0; k < 1000; ++k) {
    // The first thousand members are k0 to k999 in turn, so first-position order makes the index
    // equal to the key's number.
    ASSERT_EQ(doc.keyAt(static_cast<std::size_t>(k)), "k" + std::to_string(k));
    ASSERT_EQ(doc["k" + std::to_string(k)].asInt(-1), 99000 + k);
  }
}

TEST(JsonReaderTest, DepthLimit) {
  std::string objects;
  // The loop opens 1023 objects, each waiting for its member's value, and the final "{}" is the
  // 1024th. The string after it closes the outer 1023 only, as "{}" closes itself.
  for (int i = 0; i < 1023; ++i) objects += "{\"k\":";
  objects += "{}" + std::string(1023, '}');
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // A value inside a container counts as a level of its own. 1023 arrays around a number make 1024
  // levels and pass; 1024 arrays pass only when the innermost is empty. 1023 arrays, an object and
  // its member's value make 1025 and are refused.
  const Case cases[] = {
      {"1024 empty arrays", Nested(1024, ""), true},
      {"1023 arrays around a number", Nested(1023, "1"), true},
      {"1024 objects, innermost empty", objects, true},
      {"1025 empty arrays", Nested(1025, ""), false},
      {"1024 arrays around a number", Nested(1024, "1"), false},
      {"1023 arrays around an object with a member", Nested(1023, "{\"k\":1}"),
       false},
      {"100000 arrays", Nested(100000, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom doc;
    EXPECT_EQ(DomReaderJson::FromString(doc, c.text.c_str(), nullptr),
              c.accepted);
  }
}

// Where a reader tends to change its way of reading (digit counts, the
// depth of its own stack, negative zero, surrogates): both sides of each
// point give the same verdict and the same tree.
TEST(JsonReaderTest, HandOverPointsGiveTheSameResult) {
  // Builds the expected tree without the reader, so a fault in reading cannot hide on both sides
  // of the comparison. `node` follows the newest child down: nested(2, x) appends twice and then
  // stores x, giving [[x]]. With zero levels, x becomes the root itself.
  auto nested = [](int levels, Dom inside) {
    Dom root;
    Dom* node = &root;
    for (int i = 0; i < levels; ++i) node = &node->append();
    *node = std::move(inside);
    return root;
  };
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    Dom expected;
  };
  // The level names count the innermost value, so "64 levels" is 63 brackets and a number. Digit
  // count alone does not settle the kind: 1234567890123456789 has 19 digits and fits a long long,
  // while 9999999999999999999 also has 19 and must become a double. 2^64 is accepted here only
  // because a fraction or an exponent makes it a double; as a bare integer it is out of range.
  const Case cases[] = {
      {"64 levels", Nested(63, "1"), true, nested(63, Dom(1))},
      {"65 levels", Nested(64, "1"), true, nested(64, Dom(1))},
      {"66 levels", Nested(65, "1"), true, nested(65, Dom(1))},
      {"1024 levels", Nested(1023, "1"), true, nested(1023, Dom(1))},
      {"1025 levels", Nested(1024, "1"), false, Dom()},
      {"18 digits", "123456789012345678", true, Dom(123456789012345678LL)},
      {"19 digits", "1234567890123456789", true, Dom(1234567890123456789LL)},
      {"-18 digits", "-123456789012345678", true, Dom(-123456789012345678LL)},
      {"-19 digits", "-1234567890123456789", true, Dom(-1234567890123456789LL)},
      {"18 digits in an array", "[999999999999999999]", true,
       testutil::Array({Dom(999999999999999999LL)})},
      {"19 digits in an array", "[9999999999999999999]", true,
       testutil::Array({Dom(9999999999999999999.0)})},
      {"-0", "[-0]", true, testutil::Array({Dom(0)})},
      {"null next to a 20-digit integer", "[null,12345678901234567890]", true,
       testutil::Array({Dom(), Dom(12345678901234567890.0)})},
      {"19 significant digits", "[1.234567890123456789]", true,
       testutil::Array({Dom(1.234567890123456789)})},
      {"20 significant digits", "[1.2345678901234567891]", true,
       testutil::Array({Dom(1.2345678901234567891)})},
      {"20 digits, 19 of them significant", "[0.1234567890123456789]", true,
       testutil::Array({Dom(0.1234567890123456789)})},
      // Digits past the 19th, where a 64-bit sum of them wraps, even to 0.
      {"2^63 written as a double", "[9223372036854775808.0]", true,
       testutil::Array({Dom(9223372036854775808.0)})},
      {"2^64 and a fraction", "[18446744073709551616.5]", true,
       testutil::Array({Dom(18446744073709551616.5)})},
      {"2^64 with an exponent", "[18446744073709551616e-3]", true,
       testutil::Array({Dom(18446744073709551.616)})},
      {"4 exponent digits", "[1e0300]", true, testutil::Array({Dom(1e300)})},
      {"5 exponent digits", "[1e00300]", true, testutil::Array({Dom(1e300)})},
      {"subnormal", "[-1.5e-320]", true, testutil::Array({Dom(-1.5e-320)})},
      {"a double then -0", "[1.5,-0]", true,
       testutil::Array({Dom(1.5), Dom(0)})},
      {"a double then an overflow", "[1.5,1e400]", false, Dom()},
      {"a double then a malformed one", "[1.5,1.]", false, Dom()},
      {"surrogate pair", "[\"\\ud83d\\ude00\"]", true,
       testutil::Array({Dom("\xF0\x9F\x98\x80")})},
      {"lone surrogate", "[\"\\ud83d x\"]", false, Dom()},
      {"high then a non-surrogate escape", "[\"\\ud83d\\u0041\"]", false,
       Dom()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom doc;
    ASSERT_EQ(DomReaderJson::FromString(doc, c.text.c_str(), nullptr),
              c.accepted);
    // Refused rows hold an empty Dom as filler, so for them the verdict is the whole check.
    if (c.accepted) {
      EXPECT_EQ(doc.kind(), c.expected.kind());
      EXPECT_EQ(doc, c.expected);
    }
  }
}

// A literal one byte off, one value below the right byte, bare and inside
// containers.
TEST(JsonReaderTest, LiteralsOffByOneByteAreRefused) {
  // The words miss in different ways: the last byte one lower ("nulk", "trud"), the first byte one
  // lower ("mull"), a byte short, a byte too many, and a wrong case.
  for (const char* word : {"nulk", "trud", "falsd", "nul", "tru", "fals",
                           "nulll", "truee", "Null", "mull"}) {
    // Each word is tried as the whole text, where the end of input follows it, and inside
    // containers, where a bracket or brace does. In the rows that begin with a correct literal, a
    // reader must not let the good one vouch for the next.
    for (const std::string& text :
         {std::string(word), "[" + std::string(word) + "]",
          "[null," + std::string(word) + "]",
          "[true, " + std::string(word) + "]",
          "{\"a\":" + std::string(word) + "}",
          "{\"a\":false,\"b\":" + std::string(word) + "}"}) {
      SCOPED_TRACE(text);
      Dom doc;
      EXPECT_FALSE(DomReaderJson::FromString(doc, text.c_str(), nullptr));
    }
  }
  Dom doc;
  // The correct spellings must still pass, or a reader that refused every literal would satisfy
  // the loop above.
  ASSERT_TRUE(DomReaderJson::FromString(doc, "[null,true,false]", nullptr));
  EXPECT_EQ(doc, testutil::Array({Dom(), Dom(true), Dom(false)}));
}

// Containers of every size around the reader's layouts (one entry alone, up
// to 64 in a block, more in segments) and the object index (past 8
// members), with repeated keys on both sides of each boundary.
TEST(JsonReaderTest, ContainersOfEverySize) {
  for (int count : {0, 1, 2, 8, 9, 31, 32, 33, 63, 64, 65, 66, 96, 97, 128, 129,
                    130, 200, 1000}) {
    SCOPED_TRACE(count);
    std::string array_text = "[";
    std::string object_text = "{";
    Dom expected_array;
    // Without this and the toObject below, a count of 0 would leave the expected values null,
    // while the texts "[]" and "{}" must give empty containers.
    expected_array.toArray();
    Dom expected_object;
    expected_object.toObject();
    for (int i = 0; i < count; ++i) {
      const std::string sep = i == 0 ? "" : ",";
      array_text += sep + "[" + std::to_string(i) + "]";
      object_text +=
          sep + "\"k" + std::to_string(i) + "\":" + std::to_string(i);
      // The outer append adds the entry and the inner one makes it an array holding i, matching
      // the "[i]" in the text.
      expected_array.append().append() = Dom(i);
      expected_object["k" + std::to_string(i)] = Dom(i);
    }
    // Every earlier key once more, in reverse, with new values.
    for (int i = count - 1; i >= 0; --i) {
      // The comma can stand first because this loop runs only when the object already has members.
      // For a count of 3 the tail is "k2":-2,"k1":-1,"k0":0, so a reader that moved repeated keys
      // to the end would give the order k2, k1, k0.
      object_text += ",\"k" + std::to_string(i) + "\":" + std::to_string(-i);
      expected_object["k" + std::to_string(i)] = Dom(-i);
    }
    array_text += "]";
    object_text += "}";
    Dom array;
    Dom object;
    ASSERT_TRUE(DomReaderJson::FromString(array, array_text.c_str(), nullptr));
    ASSERT_TRUE(
        DomReaderJson::FromString(object, object_text.c_str(), nullptr));
    EXPECT_EQ(array, expected_array);
    EXPECT_EQ(object, expected_object);
    // The text holds twice `count` members, but the repeats must add none.
    ASSERT_EQ(object.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const std::string key = "k" + std::to_string(i);
      ASSERT_EQ(object.keyAt(static_cast<std::size_t>(i)), key);
      // The lookup goes through a const reference so that it cannot alter the object being
      // checked. The argument 1 can never be mistaken for a stored value, since every -i is zero
      // or less.
      ASSERT_EQ(static_cast<const Dom&>(object)[key].asInt(1), -i);
    }
    // Growth after reading keeps every entry where it was.
    const Dom* first = count > 0 ? &array[0] : nullptr;
    // One more entry takes the counts that sit right at a boundary, such as 8 or 64, across it
    // after the read has finished.
    array.append() = Dom("more");
    object["more"] = Dom(1);
    // An array that was empty had no first entry before the append, so there is no address to
    // compare.
    if (first != nullptr) {
      EXPECT_EQ(first, &array[0]);
    }
    EXPECT_EQ(array.size(), static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(object["more"].asInt(0), 1);
    EXPECT_EQ(object.has("k0"), count > 0);
  }
}

TEST(JsonReaderTest, RefusalsLeaveTheDocumentAndGiveOneLine) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Several rows sit just past an accepted neighbour. 1.7976931348623158e308 still rounds down to
  // the largest double, while the same digits ending in 9 lie beyond the halfway point and
  // overflow. Integers may reach 2^64-1 upwards but only -2^63 downwards. Rows with a NUL byte
  // give their length explicitly, since a string built from the literal alone would stop at the
  // NUL.
  const Case cases[] = {
      {"empty", ""},
      {"only whitespace", " \n"},
      {"trailing comma", "[1,]"},
      {"member without value", "{\"a\"}"},
      {"member without a name", "{\"a\":1,2}"},
      {"member without a colon", "{\"a\":1,\"b\" 2}"},
      {"member without a name, long string before",
       "{\"a\":\"" + std::string(100, 'x') + "\\n\",2}"},
      {"single quotes", "['a']"},
      {"two values", "1 2"},
      {"trailing garbage", "{} x"},
      {"leading zero", "01"},
      {"bare minus", "-"},
      {"NaN", "NaN"},
      {"integer past 64 bits", "18446744073709551616"},
      {"integer below int64", "-9223372036854775809"},
      {"double overflow", "1e400"},
      {"double overflow, negative", "[-1e400]"},
      {"just past the largest double", "1.7976931348623159e308"},
      {"integer of 30 digits", "123456789012345678901234567890"},
      {"fraction without digits", "1."},
      {"fraction without digits before an exponent", "1.e5"},
      {"fraction without integer part", ".5"},
      {"exponent without digits", "1e"},
      {"exponent sign without digits", "[1e+]"},
      {"leading zero before a fraction", "01.5"},
      {"two fractions", "1.5.5"},
      {"two exponents", "1e5e5"},
      {"plus sign", "+1.5"},
      {"letter after a double", "[1.5x]"},
      {"hexadecimal", "0x1p3"},
      {"infinity", "[Infinity]"},
      {"raw control character", "\"a\x01\""},
      {"invalid escape", "\"\\x\""},
      {"lone high surrogate", "\"\\ud800\""},
      {"lone low surrogate", "\"\\udc00\""},
      {"invalid UTF-8", "\"\xFF\""},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\""},
      {"unterminated string", "\"abc"},
      {"unclosed array", "[1"},
      {"NUL after value", std::string("[1]\0", 4)},
      {"NUL inside string", std::string("\"a\0b\"", 5)},
      {"NUL between values", std::string("[1,\0 2]", 7)},
      {"only NUL", std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom doc;
    // The document starts with a member of its own, so clearing it or leaving a half-read tree
    // behind would both show up against `before`.
    doc["kept"] = Dom("as it was");
    const Dom before = doc;
    // A starting text that is not a valid reason shows that the reader replaces it and does not
    // merely leave it or add to it.
    std::string error = "old";
    EXPECT_FALSE(
        DomReaderJson::FromString(doc, c.text.data(), c.text.size(), &error));
    EXPECT_EQ(doc, before);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "old");
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // rfind with position 0 can match only at the very start, so this tests for the prefix.
    EXPECT_EQ(error.rfind("expected ", 0), 0u) << error;
    // Asking for no reason must not change the verdict, nor touch the document, which is compared
    // once more at the end.
    EXPECT_FALSE(
        DomReaderJson::FromString(doc, c.text.data(), c.text.size(), nullptr));
    // The form without a length takes the text to end at its first NUL: "[1]" followed by a NUL
    // would then be plain "[1]" and be accepted. Such rows are meaningful only with an explicit
    // size.
    if (c.text.find('\0') == std::string::npos) {
      EXPECT_FALSE(DomReaderJson::FromString(doc, c.text.c_str(), nullptr));
    }
    EXPECT_EQ(doc, before);
  }
}

// The reason names what was expected and the byte where it was not found.
TEST(JsonReaderTest, ReasonsNameWhatWasExpectedAndWhere) {
  struct Case {
    std::string text;
    const char* error;
  };
  // Bytes count from 0 and whitespace is skipped before the fault is placed: in {"type" 1} the
  // name ends at byte 6, the space is byte 7, and the missing colon is reported at 8. A misspelt
  // literal or a malformed number points at the first byte that does not fit. A bad escape,
  // ill-formed UTF-8 or a number out of range points at its start, so "[1e400]" gives 1. For 1025
  // arrays it is the 1025th bracket, byte 1024.
  const Case cases[] = {
      {"", "expected a value at byte 0"},
      {"{\"type\" 1}", "expected ':' at byte 8"},
      {"[1}", "expected ',' or ']' at byte 2"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' at byte 7"},
      {"{\"a\":1,2}", "expected a member name at byte 7"},
      {"[1] 2", "expected the end of the text at byte 4"},
      {"-x", "expected a digit at byte 1"},
      {"[nul]", "expected the literal null at byte 4"},
      {"\"ab", "expected the closing quote at byte 3"},
      {"[\"a\x01\"]", "expected a control character escaped at byte 3"},
      {"\"\\x\"",
       "expected an escape: \\\" \\\\ \\/ \\b \\f \\n \\r \\t or \\u at byte "
       "1"},
      {"\"\\u12\"", "expected four hex digits after \\u at byte 1"},
      {"\"\\udc00\"",
       "expected a surrogate pair of \\u escapes, high then low at byte 1"},
      {"[\"\xC3\"]", "expected well-formed UTF-8 at byte 2"},
      {"[1,18446744073709551616]",
       "expected an integer from -2^63 to 2^64-1 at byte 3"},
      {"[1e400]", "expected a number within the range of a double at byte 1"},
      {Nested(1025, ""),
       "expected a value nested at most 1024 levels deep at "
       "byte 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Dom doc;
    std::string error;
    EXPECT_FALSE(
        DomReaderJson::FromString(doc, c.text.data(), c.text.size(), &error));
    EXPECT_EQ(error, c.error);
  }
  Dom doc;
  std::string error;
  // A null text is refused like any other fault, but its reason carries no byte, as there is no
  // text to count in.
  EXPECT_FALSE(DomReaderJson::FromString(doc, nullptr, &error));
  EXPECT_EQ(error, "expected a text, given none");
}

TEST(JsonReaderTest, SuccessReplacesTheDocument) {
  Dom doc;
  // The old content is an object and the new text an array, so a reader that merged into the
  // document could not give the expected result.
  doc["old"] = Dom(1);
  std::string error = "untouched";
  ASSERT_TRUE(DomReaderJson::FromString(doc, "[2]", &error));
  EXPECT_EQ(doc, Array({Dom(2)}));
  // On success the reason is not cleared, so callers must go by the return value and not by
  // whether the string is empty.
  EXPECT_EQ(error, "untouched");
}

TEST(JsonReaderTest, LengthBoundsTheText) {
  // The bytes after `length` are neither read as JSON nor required.
  const char text[] = {'[', '1', ',', '2', ']', 'x', 'x'};
  Dom doc;
  // The array has no terminating NUL, so the length is the only end the reader can go by. Five
  // bytes are exactly "[1,2]"; reading on into the first 'x' would make it trailing garbage.
  ASSERT_TRUE(DomReaderJson::FromString(doc, text, 5, nullptr));
  EXPECT_EQ(doc, Array({Dom(1), Dom(2)}));
  // Four bytes stop just before the bracket, so the array is unclosed even though a ']' follows in
  // memory. A length of zero is an empty text, which is no value.
  EXPECT_FALSE(DomReaderJson::FromString(doc, text, 4, nullptr));
  EXPECT_FALSE(DomReaderJson::FromString(doc, text, 0, nullptr));
}

}  // namespace
}  // namespace quarn

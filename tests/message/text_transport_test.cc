// Tests of the text transport: toString and fromString.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::Quote;
using testutil::RecordingVisitor;
using testutil::W;

// The whole text is compared, so line ends (\r\n), the tab before a member, the space after a
// colon and the order of members are all pinned: `type` comes first, then the fields of the kind.
// A change to any of these fails here.
TEST(TextTransportTest, ToStringWritesTheExactLayout) {
  WideString text;
  CancelMessage().toString(text);
  EXPECT_EQ(Quote(text), Quote(W(TERVANE_WIDE("{\r\n\t\"type\": 4\r\n}"))));

  // `toString` appends, so the first message has to be cleared away before the second is compared
  // whole.
  text.clear();
  MessageMessage(MessageMessage::kError, W(TERVANE_WIDE("\u00e9\U0001F600")))
      .toString(text);
  EXPECT_EQ(
      Quote(text),
      Quote(W(TERVANE_WIDE("{\r\n\t\"type\": 3,\r\n\t\"severity\": 2,\r\n")
                  TERVANE_WIDE("\t\"body\": \"\u00e9\U0001F600\"\r\n}"))));
}

TEST(TextTransportTest, ToStringAppends) {
  // The prefix has a NUL unit in its middle. Appending must go by the string's size: a writer that
  // looked for the end at the first NUL would overwrite the space behind it.
  WideString text = W(TERVANE_WIDE("kept\0 "));
  CancelMessage().toString(text);
  CancelMessage().toString(text);
  const WideString one = W(TERVANE_WIDE("{\r\n\t\"type\": 4\r\n}"));
  EXPECT_EQ(Quote(text), Quote(W(TERVANE_WIDE("kept\0 ")) + one + one));
}

// A high surrogate with no low one after it is written as a single U+FFFD. The closing quote is
// part of the searched text, so a second replacement or a leftover unit after it would not match.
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
  // A kind code is taken modulo 2^32: 4294967297 is 2^32 + 1, so it is read as 1 and delivered as
  // a Finish. A field that is missing or is no usable integer does not refuse the text but leaves
  // the default, which is why status=1 appears for a Finish without a status, with a 20-digit one
  // and with -0.0, while -0 gives 0. Broken JSON refuses the text even when it comes after a valid
  // `type`.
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
      {"null next to a 20-digit integer",
       W(TERVANE_WIDE("{\"type\": 4, \"x\": [null,12345678901234567890]}")),
       "Cancel[4]\n"},
      {"a 20-digit integer as a field is no integer",
       W(TERVANE_WIDE("{\"type\": 1, \"status\": 12345678901234567890}")),
       "Finish[1](status=1)\n"},
      {"-0 is the integer 0", W(TERVANE_WIDE("{\"type\": 1, \"status\": -0}")),
       "Finish[1](status=0)\n"},
      {"-0.0 is no integer", W(TERVANE_WIDE("{\"type\": 1, \"status\": -0.0}")),
       "Finish[1](status=1)\n"},
      {"member without a name", W(TERVANE_WIDE("{\"type\": 4, \"a\": 1, 2}")),
       ""},
      {"member without a colon",
       W(TERVANE_WIDE("{\"type\": 4, \"a\": 1, \"b\" 2}")), ""},
      {"U+001F in a text", W(TERVANE_WIDE("{\"type\": 4, \"a\": \"\x1F\"}")),
       ""},
      {"U+0001 in a key", W(TERVANE_WIDE("{\"type\": 4, \"\x01\": 1}")), ""},
      {"backslash before U+00E9",
       W(TERVANE_WIDE("{\"type\": 4, \"a\": \"\\\u00e9\"}")), ""},
      {"\\u with a G", W(TERVANE_WIDE("{\"type\": 4, \"a\": \"\\u00G0\"}")),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingVisitor visitor;
    // The expected log also gives the expected result: an empty one stands for a refusal, so a
    // refused text must return false and must not have called the visitor at all.
    EXPECT_EQ(Message::fromString(c.text.c_str(), visitor),
              !c.delivered.empty());
    EXPECT_EQ(visitor.log(), c.delivered);
    // The view form, on every unit of the text, NUL units included.
    RecordingVisitor view_visitor;
    // Here the units behind a NUL are within the view's length, such as the "garbage" after
    // {"type": 4}, and must still be ignored.
    EXPECT_EQ(Message::fromString(WideStringView(c.text), view_visitor),
              !c.delivered.empty());
    EXPECT_EQ(view_visitor.log(), c.delivered);
  }
}

void ExpectSameExamination(const Message::Examination& seen,
                           const Message::Examination& expected) {
  EXPECT_EQ(seen.verdict, expected.verdict);
  EXPECT_EQ(seen.kind, expected.kind);
  EXPECT_EQ(seen.offset, expected.offset);
  EXPECT_EQ(seen.reader_message, expected.reader_message);
  EXPECT_EQ(seen.text, expected.text);
  EXPECT_EQ(seen.problem_limit, expected.problem_limit);
  EXPECT_EQ(seen.unlisted_problems, expected.unlisted_problems);
  // The sizes are asserted, not just expected, because the loop indexes both lists by the size of
  // `seen`. A failed ASSERT leaves only this helper, so the calling test goes on with its next
  // text.
  ASSERT_EQ(seen.problems.size(), expected.problems.size());
  // Of each listed problem only the text is compared; a difference in its other fields shows here
  // only if the text tells of it.
  for (std::size_t i = 0; i < seen.problems.size(); ++i) {
    EXPECT_EQ(seen.problems[i].text, expected.problems[i].text);
  }
}

// The careful `fromString` delivers what the plain one delivers and fills
// the examination as `examineString` does, replacing what it held; with a
// null examination it is the plain one.
TEST(TextTransportTest, CarefulFromStringDeliversAndExaminesInOnePass) {
  // The list mixes texts that are delivered with ones that are refused as JSON, for their `type`
  // or for not being an object, so that filling the examination is checked on each of these ways
  // out.
  const WideString texts[] = {
      W(TERVANE_WIDE("{\"type\": 2, \"stage\": 1, \"count\": 3}")),
      W(TERVANE_WIDE("{\"type\": 2, \"stage\": 9, \"count\": 3}")),
      W(TERVANE_WIDE("{\"type\": 3, \"severity\": 1, \"body\": \"a\\nb\", "
                     "\"colour\": \"red\", \"colour\": 1}")),
      W(TERVANE_WIDE("{\"type\": 0, \"yalFile\": \"a\\u0000b\", \"body\": 5}")),
      W(TERVANE_WIDE("{\"type\": 4294967297, \"status\": 4294967298}")),
      W(TERVANE_WIDE("{\"type\": 7}")),
      W(TERVANE_WIDE("{\"stage\": 1}")),
      W(TERVANE_WIDE("{\"type\": true}")),
      W(TERVANE_WIDE("[{\"type\": 4}]")),
      W(TERVANE_WIDE("{\"type\": 4,}")),
      W(TERVANE_WIDE("")),
  };
  for (const WideString& text : texts) {
    SCOPED_TRACE(Quote(text));
    RecordingVisitor plain;
    const bool delivered = Message::fromString(text.c_str(), plain);
    const Message::Examination expected = Message::examineString(text.c_str());
    for (const bool view : {false, true}) {
      RecordingVisitor careful;
      Message::Examination seen;
      // Values that no text here should produce are put in first. If `fromString` added to the
      // examination or left a field alone, they would survive and differ from the fresh one of
      // `examineString`.
      seen.text = "stale";
      seen.problems.resize(3);
      seen.unlisted_problems = 9;
      EXPECT_EQ(view ? Message::fromString(WideStringView(text), careful, &seen)
                     : Message::fromString(text.c_str(), careful, &seen),
                delivered);
      EXPECT_EQ(careful.log(), plain.log());
      ExpectSameExamination(seen, expected);
      EXPECT_EQ(seen.Delivered(), delivered);
      RecordingVisitor unexamined;
      EXPECT_EQ(
          view ? Message::fromString(WideStringView(text), unexamined, nullptr)
               : Message::fromString(text.c_str(), unexamined, nullptr),
          delivered);
      EXPECT_EQ(unexamined.log(), plain.log());
    }
  }
  // One examination filled by every text in turn, twice over (a kind after
  // itself, after another kind and after a refusal): nothing one text
  // leaves in it shows in the next one's.
  Message::Examination reused;
  // The second round is what puts the first text right after the last one, the empty text that is
  // refused.
  for (int round = 0; round < 2; ++round) {
    for (const WideString& text : texts) {
      SCOPED_TRACE(Quote(text));
      RecordingVisitor careful;
      (void)Message::fromString(WideStringView(text), careful, &reused);
      ExpectSameExamination(reused, Message::examineString(text.c_str()));
    }
  }
  RecordingVisitor none;
  Message::Examination seen;
  EXPECT_FALSE(Message::fromString(nullptr, none, &seen));
  // A null text still has to replace what the examination holds with the same text that
  // `examineString` gives for null.
  EXPECT_EQ(seen.text, Message::examineString(nullptr).text);
  EXPECT_EQ(none.log(), "");
}

// Where a refused text stops being JSON, in UTF-16 units, just after a
// character of each width: at the edges of the UTF-8 lengths and of the
// surrogate ranges.
TEST(TextTransportTest, RefusedOffsetsAreExactAfterCharactersOfEveryWidth) {
  const WideString characters[] = {
      W(TERVANE_WIDE("\u007F")),     W(TERVANE_WIDE("\u0080")),
      W(TERVANE_WIDE("\u07FF")),     W(TERVANE_WIDE("\u0800")),
      W(TERVANE_WIDE("\uFFFF")),     W(TERVANE_WIDE("\U00010000")),
      W(TERVANE_WIDE("\U000103FF")), W(TERVANE_WIDE("\U0010FFFF")),
  };
  for (const WideString& character : characters) {
    for (const WideString& fault :
         {W(TERVANE_WIDE("\x1F\"}")), W(TERVANE_WIDE("\\q\"}")),
          W(TERVANE_WIDE("\" x}"))}) {
      const WideString before = W(TERVANE_WIDE("{\"type\": 4, \"a\": \""));
      const WideString text = before + character + character + fault;
      SCOPED_TRACE(Quote(text));
      // The first two faults are wrong at their first unit, the control character or the
      // backslash; in the third the quote and the space are still valid JSON and the x is wrong,
      // hence the 2. `before` has 18 units, so after two U+10000 (2 units each) the offset is 22,
      // or 24 for the third fault. Counted in UTF-8 bytes it would be 26 or 28, so an offset that
      // was not converted back to units fails.
      const std::size_t expected =
          before.size() + 2 * character.size() + (fault[0] == '"' ? 2 : 0);
      const Message::Examination seen = Message::examineString(text.c_str());
      EXPECT_EQ(seen.verdict, Message::Examination::kNotJson);
      EXPECT_EQ(seen.offset, expected);
      RecordingVisitor careful;
      Message::Examination one_pass;
      EXPECT_FALSE(Message::fromString(text.c_str(), careful, &one_pass));
      EXPECT_EQ(one_pass.offset, expected);
      EXPECT_EQ(careful.log(), "");
    }
  }
}

TEST(TextTransportTest, ViewFormReadsWhatThePointerFormReadsOfTheSameUnits) {
  struct Case {
    const char* name;
    WideString backing;  // the view covers its first `units` units
    std::size_t units;
    std::string delivered;  // empty: refused
  };
  const WideString two = W(TERVANE_WIDE("{\"type\": 1}{\"type\": 4}"));
  const WideString nul = W(TERVANE_WIDE("{\"type\": 4}\0{\"type\": 1}"));
  // The units behind a view would often change the result if they were read. The first 10 units of
  // {"type": 12} are {"type": 1, and the reader must neither find the 2 nor the closing brace that
  // follow. In the last case 21 units lead up to the emoji, so a view of 22 ends on its high
  // surrogate.
  const std::vector<Case> cases = {
      {"first of two objects", two, 11, "Finish[1](status=1)\n"},
      {"both objects", two, two.size(), ""},
      {"number cut short", W(TERVANE_WIDE("{\"type\": 12}")), 10, ""},
      {"number cut to a kind", W(TERVANE_WIDE("{\"type\": 3}")), 9, ""},
      {"NUL right after the view", nul, 11, "Cancel[4]\n"},
      {"NUL inside the view", nul, nul.size(), "Cancel[4]\n"},
      {"view of the NUL alone", nul.substr(11), 1, ""},
      {"empty view", nul, 0, ""},
      {"view without the closer", W(TERVANE_WIDE("{\"type\": 4}")), 10, ""},
      {"view ends inside a pair",
       W(TERVANE_WIDE("{\"type\": 3, \"body\": \"\U0001F600\"}")), 22, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a wrong count in the table would make a view that reaches past its backing
    // string.
    ASSERT_LE(c.units, c.backing.size());
    const WideStringView view(c.backing.data(), c.units);
    // The pointer form needs a copy, since `backing.c_str()` would run on past the end of the
    // view.
    const WideString terminated(view);  // the same units, with a terminator
    RecordingVisitor by_pointer;
    RecordingVisitor by_view;
    const bool pointer_result =
        Message::fromString(terminated.c_str(), by_pointer);
    EXPECT_EQ(Message::fromString(view, by_view), pointer_result);
    EXPECT_EQ(by_view.log(), by_pointer.log());
    // Agreement of the two forms is not enough, as both could be wrong in the same way, so each
    // case also states its own result.
    EXPECT_EQ(pointer_result, !c.delivered.empty());
    EXPECT_EQ(by_view.log(), c.delivered);
  }
  RecordingVisitor visitor;
  EXPECT_FALSE(Message::fromString(WideStringView(), visitor));
  EXPECT_EQ(visitor.log(), "");
}

// A null pointer is no text at all, as DomReaderJson::FromString takes it.
TEST(TextTransportTest, FromStringOfANullTextCallsNothing) {
  RecordingVisitor visitor;
  EXPECT_FALSE(Message::fromString(nullptr, visitor));
  EXPECT_EQ(visitor.log(), "");
}

TEST(TextTransportTest, BothFormsStopAtANulInEveryPosition) {
  // A NUL unit at each position of a padded object, seen through views of
  // every length: the scan tests units in steps of 8 and then one by one.
  const WideString object = W(TERVANE_WIDE("{\"type\":4}"));  // 10 units
  for (std::size_t nul = 0; nul <= 26; ++nul) {
    WideString backing = object + WideString(16, TERVANE_WIDE(' '));
    if (nul < backing.size()) backing[nul] = 0;  // else only the terminator
    for (std::size_t units = 0; units <= 26; ++units) {
      SCOPED_TRACE("NUL at " + std::to_string(nul) + ", view of " +
                   std::to_string(units));
      // The object is read whole only if its 10 units lie before both the NUL and the end of the
      // view; what follows is spaces, which do no harm. A NUL at 10 with a view of 26 delivers, a
      // NUL at 12 with a view of 9 does not.
      const bool whole = std::min(nul, units) >= object.size();
      RecordingVisitor visitor;
      EXPECT_EQ(
          Message::fromString(WideStringView(backing.data(), units), visitor),
          whole);
      // The pointer form knows no length, so it is run once for each NUL position, where the view
      // covers the whole backing string and `whole` depends on the NUL alone.
      if (units == 26) {
        EXPECT_EQ(Message::fromString(backing.c_str(), visitor), whole);
      }
    }
  }
}

TEST(TextTransportTest, IllFormedUtf16InAFieldArrivesAsReplacement) {
  RecordingVisitor visitor;
  // The literal is split after \xDC00 because b is a hex digit: in one literal the escape would
  // take it in as \xDC00b. The temporary string lives until the end of the full expression, so its
  // `c_str()` is valid throughout the call.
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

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

// Checks the round trip between messages and UTF-16 JSON text. toString appends a message's text
// to a WideString. fromString parses such text, makes the matching visitor call and returns
// whether it delivered anything. Its pointer and view forms must agree, and both stop at the first
// NUL unit. The tests compare the returned verdict with the RecordingVisitor log, where an empty
// log stands for refused text.
TEST(TextTransportTest, ToStringWritesTheExactLayout) {
  WideString text;
  CancelMessage().toString(text);
  EXPECT_EQ(Quote(text), Quote(W(TERVANE_WIDE("{\r\n\t\"type\": 4\r\n}"))));

  // toString appends, so without this the cancel text would still stand in front.
  text.clear();
  MessageMessage(MessageMessage::kError, W(TERVANE_WIDE("\u00e9\U0001F600")))
      .toString(text);
  EXPECT_EQ(
      Quote(text),
      Quote(W(TERVANE_WIDE("{\r\n\t\"type\": 3,\r\n\t\"severity\": 2,\r\n")
                  TERVANE_WIDE("\t\"body\": \"\u00e9\U0001F600\"\r\n}"))));
}

// The kept text holds a NUL unit followed by a space. Both must survive, so appending has to go by
// the string's length and not by its first NUL.
TEST(TextTransportTest, ToStringAppends) {
  WideString text = W(TERVANE_WIDE("kept\0 "));
  CancelMessage().toString(text);
  CancelMessage().toString(text);
  const WideString one = W(TERVANE_WIDE("{\r\n\t\"type\": 4\r\n}"));
  EXPECT_EQ(Quote(text), Quote(W(TERVANE_WIDE("kept\0 ")) + one + one));
}

// The high surrogate D800 ends the body with no low half after it, so it is written as the single
// unit FFFD.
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
  // The type must be a whole number in the text: 4.0 is refused although it equals 4. A large
  // whole number is cut to its low 32 bits, so 4294967297, which is 2^32 + 1, becomes 1 and reads
  // as Finish. A NUL before the closing brace leaves an unclosed object, which is refused.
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
    // The view form, on every unit of the text, NUL units included.
    RecordingVisitor view_visitor;
    EXPECT_EQ(Message::fromString(WideStringView(c.text), view_visitor),
              !c.delivered.empty());
    EXPECT_EQ(view_visitor.log(), c.delivered);
  }
}

TEST(TextTransportTest, ViewFormReadsWhatThePointerFormReadsOfTheSameUnits) {
  struct Case {
    const char* name;
    WideString backing;  // the view covers its first `units` units
    std::size_t units;
    std::string delivered;  // empty: refused
  };
  // Each single object here is 11 units long. A view of 11 units over `two` therefore ends right
  // before the second object, and over `nul` right before the NUL unit at index 11.
  const WideString two = W(TERVANE_WIDE("{\"type\": 1}{\"type\": 4}"));
  const WideString nul = W(TERVANE_WIDE("{\"type\": 4}\0{\"type\": 1}"));
  // The units behind a view are still in memory, so reading too far would change the result. Ten
  // units of the type 12 text end after the digit 1, and the 2 and the brace behind them must not
  // be seen. Twenty-two units of the body text end after the high half of the pair.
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
    // A length beyond the backing string would make the view itself read out of bounds.
    ASSERT_LE(c.units, c.backing.size());
    const WideStringView view(c.backing.data(), c.units);
    const WideString terminated(view);  // the same units, with a terminator
    RecordingVisitor by_pointer;
    RecordingVisitor by_view;
    const bool pointer_result =
        Message::fromString(terminated.c_str(), by_pointer);
    EXPECT_EQ(Message::fromString(view, by_view), pointer_result);
    EXPECT_EQ(by_view.log(), by_pointer.log());
    // Agreement alone would also pass if both forms were wrong in the same way, so the shared
    // result is checked against the table too.
    EXPECT_EQ(pointer_result, !c.delivered.empty());
    EXPECT_EQ(by_view.log(), c.delivered);
  }
  RecordingVisitor visitor;
  // A default view has a null data pointer and length 0, and counts as empty text.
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
  // The object's 10 units and 16 spaces make 26, so positions 0 to 25 overwrite a unit and 26
  // leaves the backing intact.
  for (std::size_t nul = 0; nul <= 26; ++nul) {
    WideString backing = object + WideString(16, TERVANE_WIDE(' '));
    if (nul < backing.size()) backing[nul] = 0;  // else only the terminator
    for (std::size_t units = 0; units <= 26; ++units) {
      SCOPED_TRACE("NUL at " + std::to_string(nul) + ", view of " +
                   std::to_string(units));
      // Reading ends at the NUL or at the end of the view, whichever comes first, and the spaces
      // after the object do no harm. With the NUL at 9 the closing brace is gone and the text is
      // refused; with the NUL at 10 and a view of 12 the object is complete.
      const bool whole = std::min(nul, units) >= object.size();
      RecordingVisitor visitor;
      EXPECT_EQ(
          Message::fromString(WideStringView(backing.data(), units), visitor),
          whole);
      // The pointer form has no view length, so one run for each NUL position is enough. It
      // belongs at 26 units, where `whole` depends on the NUL alone.
      if (units == 26) {
        EXPECT_EQ(Message::fromString(backing.c_str(), visitor), whole);
      }
    }
  }
}

TEST(TextTransportTest, IllFormedUtf16InAFieldArrivesAsReplacement) {
  RecordingVisitor visitor;
  // The literal is split before the b because a hex escape takes every hex digit that follows, and
  // b is one. Joined, it would no longer be the lone low surrogate DC00 followed by a letter.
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

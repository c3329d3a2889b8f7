// Tests of MessageMessage: its members, reading rules, round trip and moves.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::ExpectArrivesUnchanged;
using testutil::ExpectMovedFrom;
using testutil::Json;
using testutil::Quote;
using testutil::RecordingVisitor;
using testutil::Render;
using testutil::W;

// Checked while compiling, so a broken guarantee stops the build of this test binary instead of
// failing one test. The non-throwing moves matter to containers: std::vector moves its elements on
// growth only if that cannot throw, and copies them otherwise.
static_assert(std::is_copy_constructible<MessageMessage>::value, "");
static_assert(std::is_copy_assignable<MessageMessage>::value, "");
static_assert(std::is_nothrow_move_constructible<MessageMessage>::value, "");
static_assert(std::is_nothrow_move_assignable<MessageMessage>::value, "");
static_assert(std::is_base_of<Message, MessageMessage>::value, "");
static_assert(
    std::is_nothrow_constructible<MessageMessage, MessageMessage::MsgSeverity,
                                  WideString&&>::value,
    "");

// Added to a small number, this gives a value too wide for 32 bits whose low 32 bits are that
// number: 4294967296 + 3 is 4294967299, which reads back as 3.
constexpr long long kTwo32 = 4294967296LL;

// Casts without a range check, so tests can hold severities that no enumerator names, such as -7
// or 9.
MessageMessage::MsgSeverity Severity(int value) {
  return static_cast<MessageMessage::MsgSeverity>(value);
}

// Long enough that the body owns heap storage.
WideString LongBody(const WideChar* tag) {
  // The tag is measured up to its first NUL, whereas W keeps embedded ones. Tests that compare
  // data pointers or capacities need the heap storage: a string held in its own short buffer has
  // nothing to hand over.
  return W(TERVANE_WIDE(
             "a log line long enough to leave the short string buffer: ")) +
         WideString(tag, tag + std::char_traits<WideChar>::length(tag));
}

// The member set beforehand shows that `to` adds to the document without clearing it, and severity
// 0 and the empty body are written out, not left out as defaults.
TEST(MessageMessageTest, DefaultWritesEveryMemberAndKeepsOthers) {
  const MessageMessage message;
  EXPECT_EQ(message.Type(), Message::kMessage);
  Dom document;
  document["other"] = Dom(1);
  message.to(document);
  EXPECT_EQ(Json(document),
            "{ \"other\": 1, \"type\": 3, \"severity\": 0, \"body\": \"\" }");
}

// Writing does not check the range, while `from` returns false for a negative severity, so a
// message can be written that its own reader refuses.
TEST(MessageMessageTest, ToWritesASeverityAsGiven) {
  Dom document;
  MessageMessage(Severity(-2), W(TERVANE_WIDE("x"))).to(document);
  EXPECT_EQ(Json(document),
            "{ \"type\": 3, \"severity\": -2, \"body\": \"x\" }");
}

// Every way to build a line from values stores the severity as given and
// the body; the UTF-8 form converts the body as ToUtf16 does.
TEST(MessageMessageTest, EveryFormFromValuesKeepsSeverityAndBody) {
  // The two non-ASCII characters are the ones the "UTF-8" case spells as bytes C3 A9 and E6 96 87,
  // so that case can expect this same body.
  const WideString body = W(TERVANE_WIDE("caf\u00e9 \u6587"));
  struct Case {
    const char* name;
    MessageMessage message;
    std::string expected;
  };
  // The "braces" case also has to compile, that is, `{}` must pick one constructor without
  // ambiguity. In the ill-formed case C3 announces a second byte that never comes and turns into
  // one U+FFFD. The NUL case passes the length 3, without which the std::string would end after
  // "a".
  const Case cases[] = {
      {"copy", MessageMessage(MessageMessage::kError, body),
       "Message[3](severity=2 body=" + Quote(body) + ")"},
      {"rvalue", MessageMessage(MessageMessage::kError, WideString(body)),
       "Message[3](severity=2 body=" + Quote(body) + ")"},
      {"literal", MessageMessage(MessageMessage::kInfo, TERVANE_WIDE("x")),
       "Message[3](severity=0 body=\"x\")"},
      {"braces", MessageMessage{MessageMessage::kWarning, {}},
       "Message[3](severity=1 body=\"\")"},
      {"severity out of range", MessageMessage(Severity(-7), body),
       "Message[3](severity=-7 body=" + Quote(body) + ")"},
      {"UTF-8",
       MessageMessage::FromUtf8(MessageMessage::kFatal,
                                "caf\xC3\xA9 \xE6\x96\x87"),
       "Message[3](severity=3 body=" + Quote(body) + ")"},
      {"ill-formed UTF-8",
       MessageMessage::FromUtf8(MessageMessage::kInfo, "ok\xC3"),
       "Message[3](severity=0 body=" + Quote(W(TERVANE_WIDE("ok\uFFFD"))) +
           ")"},
      {"UTF-8 with NUL",
       MessageMessage::FromUtf8(Severity(9), std::string("a\0b", 3)),
       "Message[3](severity=9 body=" + Quote(W(TERVANE_WIDE("a\0b"))) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.message), c.expected);
  }
}

// The rvalue form takes the caller's storage over instead of copying it.
TEST(MessageMessageTest, RvalueFormTakesTheBodyOver) {
  WideString body = LongBody(TERVANE_WIDE("moved"));
  const WideString copy = body;
  // Taken before the move: finding the same address in the message afterwards proves that the
  // buffer changed hands.
  const WideChar* const storage = body.data();
  const MessageMessage message(MessageMessage::kWarning, std::move(body));
  EXPECT_EQ(message.Body(), copy);
  EXPECT_EQ(message.Body().data(), storage);
  EXPECT_TRUE(body.empty());
}

// The cases pin down the order of reading. A severity that is absent or no integer changes
// nothing; an integer is stored first and then checked against 0 to 3; the body is read only after
// that check passes. So 4 leaves severity 4 beside the body "old".
TEST(MessageMessageTest, FromReadsAndChecksTheMembers) {
  struct Case {
    const char* name;
    // Because null stands for absence, this table cannot express a member that is present and
    // null.
    Dom severity, body;  // null: member absent
    bool ok;
    std::string expected;
  };
  const Dom kAbsent;
  // Every case starts from severity 1, body "old".
  const std::vector<Case> cases = {
      {"severity and body", Dom(2), Dom("new"), true,
       "Message[3](severity=2 body=\"new\")"},
      {"severity 3 is the last", Dom(3), Dom("new"), true,
       "Message[3](severity=3 body=\"new\")"},
      {"no body keeps the old", Dom(0), kAbsent, true,
       "Message[3](severity=0 body=\"old\")"},
      {"body of another type reads empty", Dom(0), Dom(12), true,
       "Message[3](severity=0 body=\"\")"},
      {"no severity", kAbsent, Dom("new"), false,
       "Message[3](severity=1 body=\"old\")"},
      {"severity as string", Dom("2"), Dom("new"), false,
       "Message[3](severity=1 body=\"old\")"},
      {"severity 4 stored, body unread", Dom(4), Dom("new"), false,
       "Message[3](severity=4 body=\"old\")"},
      {"severity -1 stored", Dom(-1), Dom("new"), false,
       "Message[3](severity=-1 body=\"old\")"},
      {"2^32 + 3 is 3", Dom(kTwo32 + 3), Dom("new"), true,
       "Message[3](severity=3 body=\"new\")"},
      {"2^32 + 4 is 4", Dom(kTwo32 + 4), Dom("new"), false,
       "Message[3](severity=4 body=\"old\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom document;
    document["type"] = Dom(2);  // another kind's code: not looked at
    if (!c.severity.isNull()) document["severity"] = c.severity;
    if (!c.body.isNull()) document["body"] = c.body;
    // Built anew for each case, since a failed read can leave a changed severity behind. Both
    // values differ from the defaults 0 and "", so a member reset by mistake would show.
    MessageMessage message(MessageMessage::kWarning, W(TERVANE_WIDE("old")));
    EXPECT_EQ(message.from(document), c.ok);
    EXPECT_EQ(Render(message), c.expected);
  }
}

TEST(MessageMessageTest, RoundTripsThroughText) {
  // The bodies mix plain ASCII, other scripts, a surrogate pair and characters that JSON must
  // escape: quotes, a backslash, line breaks, a tab and U+0001.
  const std::vector<MessageMessage> cases = {
      MessageMessage(),
      MessageMessage(MessageMessage::kInfo,
                     W(TERVANE_WIDE("Loaded 12 features"))),
      MessageMessage(MessageMessage::kWarning,
                     W(TERVANE_WIDE("\u00e9chec partiel \u2014 ok"))),
      MessageMessage(MessageMessage::kError,
                     W(TERVANE_WIDE("\u8BFB\u53D6\u5931\u8D25 \U0001F4A5"))),
      MessageMessage(MessageMessage::kFatal,
                     W(TERVANE_WIDE("C:\\x \"quoted\"\r\n\ttabbed \u0001"))),
  };
  for (const MessageMessage& sent : cases) ExpectArrivesUnchanged(sent);
}

TEST(MessageMessageTest, BodyTravelsOnlyUpToANul) {
  WideString text;
  // The message holds 12 units, of which the 6 before the NUL arrive. The reading still succeeds,
  // so the cut shortens the body without breaking the document around it.
  MessageMessage(MessageMessage::kError, W(TERVANE_WIDE("before\0after")))
      .toString(text);
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromString(text.c_str(), visitor));
  EXPECT_EQ(visitor.log(), "Message[3](severity=2 body=\"before\")\n");
}

TEST(MessageMessageTest, SixteenMegabyteBodyRoundTrips) {
  // Every encoding length: one, two and three bytes, and a surrogate pair.
  const WideString pattern = W(TERVANE_WIDE("a\u00e9\u20AC\U0001F600\n\""));
  WideString body;
  // Counts UTF-16 units, not bytes: 16 * 1048576 = 16777216.
  const std::size_t units = std::size_t{16} << 20;
  body.reserve(units);
  while (body.size() + pattern.size() <= units) body += pattern;
  // Only whole patterns are appended above, so no surrogate pair is split. The pattern has 7 units
  // and fits 2396745 times, which makes 16777215 and leaves one unit to fill here.
  body.append(units - body.size(), static_cast<WideChar>('z'));

  WideString text;
  MessageMessage(MessageMessage::kInfo, body).toString(text);
  struct Keeper : Message::Visitor {
    void VisitMessage(MessageMessage& message) override {
      // The visitor gets a mutable message, so the large body can be moved out instead of copied.
      // If this operation never ran, `kept` would stay empty and the size check would fail.
      kept = std::move(message);
    }
    MessageMessage kept;
  } keeper;
  EXPECT_TRUE(Message::fromString(text.c_str(), keeper));
  EXPECT_EQ(keeper.kept.Body().size(), units);
  // Compared inside EXPECT_TRUE so that a failure does not print both huge bodies.
  EXPECT_TRUE(keeper.kept.Body() == body);
}

TEST(MessageMessageTest, MovesEmptyTheSourceBody) {
  const MessageMessage original(MessageMessage::kFatal,
                                LongBody(TERVANE_WIDE("1")));
  {
    MessageMessage source = original;
    const MessageMessage target(std::move(source));
    EXPECT_EQ(Render(target), Render(original));
    ExpectMovedFrom(source, original);
  }
  {
    MessageMessage source = original;
    // The target starts with a heap buffer of its own, which the assignment must not leave in the
    // source.
    MessageMessage target(MessageMessage::kInfo, LongBody(TERVANE_WIDE("2")));
    target = std::move(source);
    EXPECT_EQ(Render(target), Render(original));
    ExpectMovedFrom(source, original);
  }
}

TEST(MessageMessageTest, CopyAndSelfAssignmentKeepTheSource) {
  const MessageMessage source(MessageMessage::kError,
                              LongBody(TERVANE_WIDE("1")));
  MessageMessage target(MessageMessage::kInfo, LongBody(TERVANE_WIDE("2")));
  target = source;
  EXPECT_EQ(Render(target), Render(source));

  // Going through a reference keeps compilers from warning about a plain self-assignment.
  MessageMessage& alias = target;
  target = alias;
  EXPECT_EQ(Render(target), Render(source));
  // A self-move must keep the value, although a move from another object empties its source. The
  // standard strings promise no particular content after a self-move, so the message cannot rely
  // on them for this.
  target = std::move(alias);
  EXPECT_EQ(Render(target), Render(source));
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

// Tests of FinishMessage: its member, reading rule and round trip.

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::Json;
using testutil::RecordingVisitor;
using testutil::Render;

// Pins what FinishMessage promises at compile time and then how its status is written, read and
// judged. `to` writes the status unchecked, while `from` first takes over an integer if there is
// one and then judges the value the message holds, whether that was read or was there before. The
// last test sends each defined status through text and the dispatch.
static_assert(std::is_nothrow_default_constructible<FinishMessage>::value, "");
static_assert(std::is_nothrow_copy_constructible<FinishMessage>::value, "");
static_assert(std::is_nothrow_copy_assignable<FinishMessage>::value, "");
static_assert(std::is_nothrow_move_constructible<FinishMessage>::value, "");
static_assert(std::is_nothrow_move_assignable<FinishMessage>::value, "");
// `is_convertible` asks for an implicit conversion, so this fails if the constructor loses
// `explicit` and a bare status code could be passed as a message.
static_assert(
    !std::is_convertible<FinishMessage::StatusCode, FinishMessage>::value,
    "the value constructor is explicit");

constexpr long long kTwo32 = 4294967296LL;

// Makes codes outside 0..2 as well, which the tests need for values that `from` refuses.
FinishMessage::StatusCode Status(int value) {
  return static_cast<FinishMessage::StatusCode>(value);
}

TEST(FinishMessageTest, ToWritesTheStatusAsGiven) {
  struct Case {
    FinishMessage message;
    std::string json;
  };
  const std::vector<Case> cases = {
      {FinishMessage(), "{ \"other\": 0, \"type\": 1, \"status\": 1 }"},
      {FinishMessage(Status(5)),
       "{ \"other\": 0, \"type\": 1, \"status\": 5 }"},
      {FinishMessage(Status(-1)),
       "{ \"other\": 0, \"type\": 1, \"status\": -1 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Dom document;
    // Present before `to` runs, to show that writing adds to the document and does not replace it.
    document["other"] = Dom(0);
    c.message.to(document);
    EXPECT_EQ(Json(document), c.json);
  }
}

TEST(FinishMessageTest, FromChecksTheStatusHeldAfterReading) {
  struct Case {
    const char* name;
    int initial;
    Dom status;  // null: member absent
    bool ok;
    int expected;
  };
  // The held value decides, not the member. Starting from 5, an absent or string status fails
  // because 5 remains, and an integer 0 repairs it. A refused integer is stored all the same: 2^32
  // - 1 has all its low 32 bits set, so it is kept as -1 and `from` returns false.
  const std::vector<Case> cases = {
      {"absent keeps the default", 1, Dom(), true, 1},
      {"0", 1, Dom(0), true, 0},
      {"2", 1, Dom(2), true, 2},
      {"3 stored and refused", 1, Dom(3), false, 3},
      {"-1 stored and refused", 1, Dom(-1), false, -1},
      {"string ignored", 1, Dom("0"), true, 1},
      {"double ignored", 1, Dom(0.0), true, 1},
      {"absent judges a constructed 5", 5, Dom(), false, 5},
      {"string judges a constructed 5", 5, Dom("0"), false, 5},
      {"0 repairs a constructed 5", 5, Dom(0), true, 0},
      {"2^32 + 2 is 2", 1, Dom(kTwo32 + 2), true, 2},
      {"2^32 - 1 is -1", 1, Dom(kTwo32 - 1), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom document;
    document["type"] = Dom(3);  // another kind's code: not looked at
    // A null in the table means that no member is written, so no row tests a status that is
    // present and null.
    if (!c.status.isNull()) document["status"] = c.status;
    FinishMessage message(Status(c.initial));
    EXPECT_EQ(message.from(document), c.ok);
    EXPECT_EQ(message.Status(), c.expected);
    EXPECT_EQ(message.Type(), Message::kFinish);
  }
}

TEST(FinishMessageTest, RoundTripsThroughText) {
  // Stays within the defined values. Since the dispatch delivers bad ones too, the log is what
  // shows that the status survived.
  for (int status = 0; status <= 2; ++status) {
    SCOPED_TRACE(status);
    WideString text;
    FinishMessage(Status(status)).toString(text);
    RecordingVisitor visitor;
    EXPECT_TRUE(Message::fromString(text.c_str(), visitor));
    EXPECT_EQ(visitor.log(),
              "Finish[1](status=" + std::to_string(status) + ")\n");
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

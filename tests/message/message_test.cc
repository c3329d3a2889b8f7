// Tests of the message envelope and the visitor.

#include <type_traits>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::Json;
using testutil::RecordingVisitor;
using testutil::TypeOnly;

// Pins at compile time which message and visitor types can be copied, moved and destroyed through
// a base pointer, then follows the kind code at run time. to() writes the code into a Dom as the
// "type" member, and fromDom reads that member back to choose the visitor call. RecordingVisitor
// logs what was called, so an empty log means that nothing was delivered.
static_assert(!std::is_default_constructible<Message>::value, "");
static_assert(std::is_copy_constructible<Message>::value, "");
static_assert(std::is_copy_assignable<Message>::value, "");
static_assert(std::has_virtual_destructor<Message>::value, "");
static_assert(std::is_copy_constructible<Message::Visitor>::value, "");
static_assert(std::is_copy_assignable<Message::Visitor>::value, "");
static_assert(std::has_virtual_destructor<Message::Visitor>::value, "");
static_assert(std::is_nothrow_default_constructible<CancelMessage>::value, "");
static_assert(std::is_copy_constructible<CancelMessage>::value, "");
static_assert(std::is_nothrow_move_constructible<CancelMessage>::value, "");
static_assert(std::is_copy_assignable<CancelMessage>::value, "");
static_assert(std::is_nothrow_move_assignable<CancelMessage>::value, "");

TEST(MessageEnvelopeTest, CancelWritesOnlyTheTypeMember) {
  Dom document;
  CancelMessage().to(document);
  EXPECT_EQ(Json(document), "{ \"type\": 4 }");
}

// The stale type 1 sits between two other members. The new 4 must take its place there, not be
// appended at the end, and both neighbours must keep their values.
TEST(MessageEnvelopeTest, ToReplacesTypeAndKeepsOtherMembers) {
  Dom document;
  document["before"] = Dom("kept");
  document["type"] = Dom(1);
  document["after"] = Dom(7);
  CancelMessage().to(document);
  EXPECT_EQ(Json(document),
            "{ \"before\": \"kept\", \"type\": 4, \"after\": 7 }");
}

// Only the number 1 is written, with no status member. Dispatch goes by that number, and the
// absent status arrives as 1.
TEST(MessageEnvelopeTest, BareMessageDispatchesAsItsCode) {
  Dom document;
  Message(Message::kFinish).to(document);
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromDom(document, visitor));
  EXPECT_EQ(visitor.log(), "Finish[1](status=1)\n");
}

// The code -7 belongs to no kind, yet it is stored and written unchanged. Only reading refuses it,
// before any visitor call.
TEST(MessageEnvelopeTest, ConstructorStoresAnyCode) {
  const Message message(static_cast<Message::MsgCode>(-7));
  EXPECT_EQ(message.Type(), -7);
  Dom document;
  message.to(document);
  EXPECT_EQ(Json(document), "{ \"type\": -7 }");
  RecordingVisitor visitor;
  EXPECT_FALSE(Message::fromDom(document, visitor));
  EXPECT_EQ(visitor.log(), "");
}

// from() returns true even for a null Dom, so its result does not show that the kinds match.
TEST(MessageEnvelopeTest, FromNeverChangesTheKindCode) {
  Message message(Message::kImport);
  EXPECT_TRUE(message.from(TypeOnly(Dom(3))));
  EXPECT_TRUE(message.from(Dom()));
  EXPECT_EQ(message.Type(), Message::kImport);

  CancelMessage cancel;
  EXPECT_TRUE(cancel.from(TypeOnly(Dom(1))));
  EXPECT_EQ(cancel.Type(), Message::kCancel);
}

// Assigning through the base class copies the code as well, so a Message can change kind after
// construction.
TEST(MessageEnvelopeTest, BaseAssignmentCopiesTheKindCode) {
  Message message(Message::kImport);
  const CancelMessage cancel;
  message = cancel;
  EXPECT_EQ(message.Type(), Message::kCancel);
  const Message copy(message);
  EXPECT_EQ(copy.Type(), Message::kCancel);
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

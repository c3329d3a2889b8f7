// Tests of the message envelope, the visitor and the dispatch from a document.

#include <cstdint>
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
using testutil::W;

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

constexpr long long kTwo32 = 4294967296LL;

Dom TypeOnly(Dom type) {
  Dom document;
  document["type"] = std::move(type);
  return document;
}

TEST(MessageDispatchTest, DeliversEachKindByItsLow32BitCode) {
  struct Case {
    const char* name;
    Dom document;
    std::string delivered;  // empty: refused
  };
  Dom progress_stage9 = TypeOnly(Dom(2));
  progress_stage9["stage"] = Dom(9LL);
  Dom array;
  array.append() = Dom(4);
  Dom object_type = TypeOnly(Dom());
  object_type["type"]["type"] = Dom(4);
  Dom no_type;
  no_type["stage"] = Dom(1);

  const std::vector<Case> cases = {
      {"cancel", TypeOnly(Dom(4)), "Cancel[4]\n"},
      {"finish, default status", TypeOnly(Dom(1)), "Finish[1](status=1)\n"},
      {"import, no names", TypeOnly(Dom(0)),
       "Import[0](yal=\"\" project=\"\" template=\"\")\n"},
      // The stage fails its check; the report is still delivered as read.
      {"progress, stage 9", progress_stage9,
       "Progress[2](stage=9 count=0 total=-1)\n"},
      // The severity is missing; the default line is delivered.
      {"log, no severity", TypeOnly(Dom(3)),
       "Message[3](severity=0 body=\"\")\n"},
      {"2^32 + 1 is finish", TypeOnly(Dom(kTwo32 + 1)),
       "Finish[1](status=1)\n"},
      {"2^32 is import", TypeOnly(Dom(kTwo32)),
       "Import[0](yal=\"\" project=\"\" template=\"\")\n"},
      {"-2^32 + 4 is cancel", TypeOnly(Dom(-kTwo32 + 4)), "Cancel[4]\n"},
      {"5", TypeOnly(Dom(5)), ""},
      {"-1", TypeOnly(Dom(-1)), ""},
      {"2^32 + 5", TypeOnly(Dom(kTwo32 + 5)), ""},
      {"INT32_MIN", TypeOnly(Dom(static_cast<long long>(INT32_MIN))), ""},
      {"digit as string", TypeOnly(Dom("1")), ""},
      {"whole double", TypeOnly(Dom(1.0)), ""},
      {"boolean", TypeOnly(Dom(true)), ""},
      {"null", TypeOnly(Dom()), ""},
      {"object", object_type, ""},
      {"no type member", no_type, ""},
      {"document is an array", array, ""},
      {"document is a number", Dom(4), ""},
      {"document is null", Dom(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingVisitor visitor;
    EXPECT_EQ(Message::fromDom(c.document, visitor), !c.delivered.empty());
    EXPECT_EQ(visitor.log(), c.delivered);
  }
}

TEST(MessageDispatchTest, PlainVisitorAcceptsEveryKind) {
  for (int code = Message::kImport; code <= Message::kCancel; ++code) {
    SCOPED_TRACE(code);
    Message::Visitor visitor;
    EXPECT_TRUE(Message::fromDom(TypeOnly(Dom(code)), visitor));
  }
}

TEST(MessageDispatchTest, EveryKindWrittenByToReachesItsOperation) {
  const ImportMessage import(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("p")),
                             W(TERVANE_WIDE("t")));
  const FinishMessage finish(FinishMessage::kSucceeded);
  const ProgressMessage progress(ProgressMessage::kSavingProject, 3, 4);
  const MessageMessage log(MessageMessage::kWarning, W(TERVANE_WIDE("w")));
  const CancelMessage cancel;
  const std::vector<const Message*> sent = {&import, &finish, &progress, &log,
                                            &cancel};
  const std::vector<std::string> expected = {
      "Import[0](yal=\"y\" project=\"p\" template=\"t\")\n",
      "Finish[1](status=0)\n",
      "Progress[2](stage=2 count=3 total=4)\n",
      "Message[3](severity=1 body=\"w\")\n",
      "Cancel[4]\n",
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    Dom document;
    sent[i]->to(document);
    RecordingVisitor visitor;
    EXPECT_TRUE(Message::fromDom(document, visitor));
    EXPECT_EQ(visitor.log(), expected[i]);
  }
}

TEST(MessageDispatchTest, VisitorMayDispatchAgainFromInside) {
  struct Nested : RecordingVisitor {
    void VisitCancel(CancelMessage& m) override {
      RecordingVisitor::VisitCancel(m);
      EXPECT_TRUE(Message::fromDom(TypeOnly(Dom(1)), *this));
    }
  } visitor;
  EXPECT_TRUE(Message::fromDom(TypeOnly(Dom(4)), visitor));
  EXPECT_EQ(visitor.log(), "Cancel[4]\nFinish[1](status=1)\n");
}

TEST(MessageEnvelopeTest, CancelWritesOnlyTheTypeMember) {
  Dom document;
  CancelMessage().to(document);
  EXPECT_EQ(Json(document), "{ \"type\": 4 }");
}

TEST(MessageEnvelopeTest, ToReplacesTypeAndKeepsOtherMembers) {
  Dom document;
  document["before"] = Dom("kept");
  document["type"] = Dom(1);
  document["after"] = Dom(7);
  CancelMessage().to(document);
  EXPECT_EQ(Json(document),
            "{ \"before\": \"kept\", \"type\": 4, \"after\": 7 }");
}

TEST(MessageEnvelopeTest, BareMessageDispatchesAsItsCode) {
  Dom document;
  Message(Message::kFinish).to(document);
  RecordingVisitor visitor;
  EXPECT_TRUE(Message::fromDom(document, visitor));
  EXPECT_EQ(visitor.log(), "Finish[1](status=1)\n");
}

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

TEST(MessageEnvelopeTest, FromNeverChangesTheKindCode) {
  Message message(Message::kImport);
  EXPECT_TRUE(message.from(TypeOnly(Dom(3))));
  EXPECT_TRUE(message.from(Dom()));
  EXPECT_EQ(message.Type(), Message::kImport);

  CancelMessage cancel;
  EXPECT_TRUE(cancel.from(TypeOnly(Dom(1))));
  EXPECT_EQ(cancel.Type(), Message::kCancel);
}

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

// Tests of the dispatch from a document: which visitor operation runs, for
// which kind codes, and which documents it refuses.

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

using testutil::RecordingVisitor;
using testutil::Render;
using testutil::TypeOnly;
using testutil::W;

// Adding or subtracting this leaves the low 32 bits of a code as they were, so `kTwo32 + 1` still
// ends in 1. It needs a 64-bit type, as 2^32 does not fit in 32 bits.
constexpr long long kTwo32 = 4294967296LL;

// Each case goes to a fresh visitor, and both the return value and the log are compared, so a
// refusal that had still called an operation would fail as well.
TEST(MessageDispatchTest, DeliversEachKindByItsLow32BitCode) {
  struct Case {
    const char* name;
    Dom document;
    std::string delivered;  // empty: refused
  };
  Dom progress_stage9 = TypeOnly(Dom(2));
  progress_stage9["stage"] = Dom(9LL);
  // The one element is 4, the code of cancel, but it sits at an index and not under "type".
  Dom array;
  array.append() = Dom(4);
  // The null placed under "type" is turned into an object by the next line, giving
  // {"type":{"type":4}}. The valid code one level down must not be found.
  Dom object_type = TypeOnly(Dom());
  object_type["type"]["type"] = Dom(4);
  // Were a missing code read as 0, this document would arrive as an import.
  Dom no_type;
  no_type["stage"] = Dom(1);

  // Only the low 32 bits choose the kind: -2^32 + 4 leaves 4 and is cancel, while 2^32 + 5 leaves
  // 5 and is refused just as a plain 5 is. The code must also be an integer: "1", 1.0 and true are
  // refused, not converted to 1, which would be finish.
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
    // The expected log doubles as the expected result. Stage 9 therefore has to return true, since
    // its log is not empty.
    EXPECT_EQ(Message::fromDom(c.document, visitor), !c.delivered.empty());
    EXPECT_EQ(visitor.log(), c.delivered);
  }
}

// The result tells that a message was delivered, not that anything was done with it: the base
// visitor overrides nothing and still yields true. The loop relies on the codes running without a
// gap from `kImport` to `kCancel`, so a kind numbered above `kCancel` would need a new upper
// bound.
TEST(MessageDispatchTest, PlainVisitorAcceptsEveryKind) {
  for (int code = Message::kImport; code <= Message::kCancel; ++code) {
    SCOPED_TRACE(code);
    Message::Visitor visitor;
    EXPECT_TRUE(Message::fromDom(TypeOnly(Dom(code)), visitor));
  }
}

// Checked at compile time. `RefusesAll` below can be created with the hook as its only override,
// so the hook is all that a derived visitor must supply.
static_assert(std::is_abstract<Message::StrictVisitor>::value,
              "a strict visitor must say what it does with the unexpected");

// A host's visitor: the kinds a worker sends reach their operations, the
// others `VisitUnexpected`, and nothing is dropped in silence.
struct Host : Message::StrictVisitor {
  void VisitProgress(ProgressMessage& m) override { log += Render(m) + "\n"; }
  void VisitMessage(MessageMessage& m) override { log += Render(m) + "\n"; }
  void VisitFinish(FinishMessage& m) override { log += Render(m) + "\n"; }
  // Import and cancel end up here, having no override above. The hook gets the base type, so only
  // the kind code is logged, as in "unexpected[0]".
  void VisitUnexpected(Message& m) override {
    log += "unexpected" + testutil::Code(m) + "\n";
  }
  std::string log;
};

// Overrides nothing but the hook.
struct RefusesAll : Message::StrictVisitor {
  void VisitUnexpected(Message& m) override {
    log += "unexpected" + testutil::Code(m) + "\n";
  }
  std::string log;
};

// The same text is read by both visitors, so each row sets a kind's own operation beside the
// fallback for that kind.
TEST(MessageDispatchTest, StrictVisitorHandsWhatItDoesNotExpectToOneHook) {
  struct Case {
    const char* text;
    std::string host;
    std::string refuses_all;
  };
  const Case cases[] = {
      {"{\"type\":0,\"yalFile\":\"y\"}", "unexpected[0]\n", "unexpected[0]\n"},
      {"{\"type\":1,\"status\":0}", "Finish[1](status=0)\n", "unexpected[1]\n"},
      {"{\"type\":2,\"stage\":1,\"count\":3}",
       "Progress[2](stage=1 count=3 total=-1)\n", "unexpected[2]\n"},
      {"{\"type\":3,\"severity\":1,\"body\":\"w\"}",
       "Message[3](severity=1 body=\"w\")\n", "unexpected[3]\n"},
      {"{\"type\":4}", "unexpected[4]\n", "unexpected[4]\n"},
      // Refused by the dispatch: neither hears of it.
      {"{\"type\":5}", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WideString text = ToUtf16(c.text);
    Host host;
    RefusesAll refuses_all;
    // A message handed to `VisitUnexpected` still counts as delivered and returns true. Only code
    // 5, with both logs empty, returns false.
    EXPECT_EQ(Message::fromString(text.c_str(), host), !c.host.empty());
    EXPECT_EQ(Message::fromString(text.c_str(), refuses_all),
              !c.refuses_all.empty());
    EXPECT_EQ(host.log, c.host);
    EXPECT_EQ(refuses_all.log, c.refuses_all);
  }
}

// A round trip through a document, without text. `sent` and `expected` are matched by index, so a
// kind added to one needs its line at the same place in the other.
TEST(MessageDispatchTest, EveryKindWrittenByToReachesItsOperation) {
  const ImportMessage import(W(TERVANE_WIDE("y")), W(TERVANE_WIDE("p")),
                             W(TERVANE_WIDE("t")));
  const FinishMessage finish(FinishMessage::kSucceeded);
  const ProgressMessage progress(ProgressMessage::kSavingProject, 3, 4);
  const MessageMessage log(MessageMessage::kWarning, W(TERVANE_WIDE("w")));
  const CancelMessage cancel;
  // Base pointers let one loop write every kind. They point at the locals above and own nothing.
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
    // A new document for each pass keeps the members of one kind out of the next.
    Dom document;
    sent[i]->to(document);
    RecordingVisitor visitor;
    EXPECT_TRUE(Message::fromDom(document, visitor));
    EXPECT_EQ(visitor.log(), expected[i]);
  }
}

// The inner dispatch runs on the same visitor while the outer one is still in progress, and both
// must succeed.
TEST(MessageDispatchTest, VisitorMayDispatchAgainFromInside) {
  struct Nested : RecordingVisitor {
    void VisitCancel(CancelMessage& m) override {
      // Logging before dispatching again puts the cancel line ahead of the finish line in the
      // expected log.
      RecordingVisitor::VisitCancel(m);
      // Code 1 leads to the finish operation, not back to this one, so the nesting stops after one
      // level.
      EXPECT_TRUE(Message::fromDom(TypeOnly(Dom(1)), *this));
    }
  } visitor;
  EXPECT_TRUE(Message::fromDom(TypeOnly(Dom(4)), visitor));
  EXPECT_EQ(visitor.log(), "Cancel[4]\nFinish[1](status=1)\n");
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

// Failures that pass through the transport: an allocation that fails at each
// point in turn, and an exception thrown by a visitor. Each must reach the
// caller unchanged, leave the caller's string as it was and leak nothing.
//
// This binary replaces the global operator new (allocation_control.cc), so
// it holds these tests alone.

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/text/direct_text.h"
#include "tests/kinds/recording_visitor.h"
#include "tests/message/allocation_control.h"

namespace quarn {
namespace Tervane {
namespace {

using quarn::testutil::AllocationFailed;
using quarn::testutil::FailingAllocation;
using quarn::testutil::LiveAllocations;
using testutil::Quote;
using testutil::RecordingVisitor;
using testutil::W;

// Texts long enough to live on the heap, in every encoding length; the long
// body takes the heap path of the conversion's scratch room too.
WideString Long(const WideString& seed, std::size_t units) {
  WideString text;
  while (text.size() < units) text += seed;
  return text;
}

struct Sent {
  const char* name;
  const Message* message;
};

// The text of `sent` with a nested member in front, which the kinds ignore:
// the same message arrives.
WideString ThroughTheTree(const Message& sent) {
  WideString own;
  sent.toString(own);
  WideString text = own;
  text.insert(1, TERVANE_WIDE("\"ignored\": [[1]], "));
  RecordingVisitor expected;
  RecordingVisitor through_tree;
  EXPECT_TRUE(Message::fromString(own.c_str(), expected));
  EXPECT_TRUE(Message::fromString(text.c_str(), through_tree));
  EXPECT_EQ(through_tree.log(), expected.log());
  return text;
}

class TransportFailureTest : public ::testing::Test {
 protected:
  const ImportMessage import_{Long(W(TERVANE_WIDE("C:\\donn\u00e9es\\")), 40),
                              Long(W(TERVANE_WIDE("\u6587\u4EF6/")), 30),
                              Long(W(TERVANE_WIDE("\U0001F5FA.tpl")), 30)};
  const ProgressMessage progress_{ProgressMessage::kImportingFeatures, 40, 100};
  const MessageMessage log_{
      MessageMessage::kWarning,
      Long(W(TERVANE_WIDE("a\u00e9\u20AC\U0001F600")), 3000)};
  const FinishMessage finish_{FinishMessage::kCancelled};
  const CancelMessage cancel_;
  // A subclass of the user's, whose text goes through the tree.
  struct TreeLog : MessageMessage {
    using MessageMessage::MessageMessage;
    void to(Dom& document) const override { MessageMessage::to(document); }
  };
  const TreeLog tree_log_{MessageMessage::kError,
                          Long(W(TERVANE_WIDE("tree \u00e9\u4e2d")), 300)};
  const std::vector<Sent> sent_ = {
      {"import", &import_}, {"progress", &progress_},
      {"log", &log_},       {"finish", &finish_},
      {"cancel", &cancel_}, {"log through the tree", &tree_log_}};
};

// Runs `call` with the allocation after `k` successes failing, for k = 0, 1,
// ... until a run needs fewer allocations. After each failing run, expects
// the failure to have reached the caller as std::bad_alloc and no block to
// be left behind, and calls `after_failure`. Returns the number of
// allocations of the run that succeeded.
template <typename Call, typename AfterFailure>
long AtEachAllocation(Call call, AfterFailure after_failure) {
  for (long k = 0;; ++k) {
    const long live = LiveAllocations();
    bool threw = false;
    {
      FailingAllocation failing(k);
      try {
        call();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    if (!AllocationFailed()) return k;
    EXPECT_TRUE(threw) << "allocation " << k << " failed unreported";
    EXPECT_EQ(LiveAllocations(), live) << "after allocation " << k;
    after_failure();
    if (k > 100000) {
      ADD_FAILURE() << "no end to the allocations";
      return k;
    }
  }
}

TEST_F(TransportFailureTest, FailedAllocationInToStringLeavesOutAsItWas) {
  for (const Sent& s : sent_) {
    SCOPED_TRACE(s.name);
    WideString text;
    s.message->toString(text);
    // Without spare room `out` must grow; with it, the conversion runs in
    // the room it has.
    for (const bool room : {false, true}) {
      SCOPED_TRACE(room ? "room" : "no room");
      WideString out = Long(W(TERVANE_WIDE("kept \u00e9 ")), 40);
      if (room) {
        out.reserve(out.size() + 4 * text.size());
      } else {
        out.shrink_to_fit();
      }
      const WideString before = out;
      const WideChar* const storage = out.data();
      const long points = AtEachAllocation([&] { s.message->toString(out); },
                                           [&] {
                                             EXPECT_TRUE(out == before)
                                                 << Quote(out);
                                             EXPECT_EQ(out.data(), storage);
                                           });
      // With room, the library's own kinds write their text without
      // allocating at all; the tree path always allocates.
      if (!room || s.message == &tree_log_) {
        EXPECT_GT(points, 0);
      }
      EXPECT_TRUE(out == before + text);
    }
  }
}

TEST_F(TransportFailureTest, FailedAllocationInFromStringLeaksNothing) {
  for (const Sent& s : sent_) {
    SCOPED_TRACE(s.name);
    WideString own;
    s.message->toString(own);
    const WideString tree = ThroughTheTree(*s.message);
    RecordingVisitor expected;
    ASSERT_TRUE(Message::fromString(own.c_str(), expected));
    for (const bool through_tree : {false, true}) {
      SCOPED_TRACE(through_tree ? "through the tree" : "without a tree");
      const WideString& text = through_tree ? tree : own;
      for (const bool view : {false, true}) {
        RecordingVisitor visitor;
        const long points = AtEachAllocation(
            [&] {
              visitor = RecordingVisitor();
              if (view) {
                EXPECT_TRUE(Message::fromString(WideStringView(text), visitor));
              } else {
                EXPECT_TRUE(Message::fromString(text.c_str(), visitor));
              }
            },
            [] {});
        // A cancel request allocates nothing at all (the visitor's short
        // log line included), nested members or not; everything else
        // allocates, for its texts or the visitor's longer log line.
        if (s.message != &cancel_) {
          EXPECT_GT(points, 0);
        } else {
          EXPECT_EQ(points, 0);
        }
        EXPECT_EQ(visitor.log(), expected.log());
      }
    }
  }
}

TEST_F(TransportFailureTest, FailedAllocationInTheConversionsLeavesOutAsItWas) {
  const WideString wide =
      Long(W(TERVANE_WIDE("a\u00e9\u20AC\U0001F600")), 3000);
  const std::string narrow = ToUtf8(wide);
  for (const bool room : {false, true}) {
    SCOPED_TRACE(room ? "room" : "no room");
    std::string out8(40, 'k');
    WideString out16(40, TERVANE_WIDE('k'));
    if (room) {
      out8.reserve(out8.size() + 3 * wide.size());
      out16.reserve(out16.size() + narrow.size());
    } else {
      out8.shrink_to_fit();
      out16.shrink_to_fit();
    }
    const std::string before8 = out8;
    const WideString before16 = out16;
    AtEachAllocation([&] { AppendUtf8(wide, out8); },
                     [&] { EXPECT_EQ(out8, before8); });
    AtEachAllocation([&] { AppendUtf16(narrow, out16); },
                     [&] { EXPECT_TRUE(out16 == before16); });
    EXPECT_EQ(out8, before8 + narrow);
    EXPECT_TRUE(out16 == before16 + wide);
  }
  EXPECT_GT(AtEachAllocation([&] { (void)ToUtf8(wide); }, [] {}), 0);
  EXPECT_GT(AtEachAllocation([&] { (void)ToUtf16(narrow); }, [] {}), 0);
}

// What a visitor throws, with the kind it was thrown for.
struct VisitorError {
  Message::MsgCode kind;
};

// Throws from every operation; first moves the texts out into storage of its
// own, which the unwinding must release as well.
class ThrowingVisitor : public Message::Visitor {
 public:
  void VisitImport(ImportMessage& m) override {
    const ImportMessage kept(std::move(m));
    throw VisitorError{kept.Type()};
  }
  void VisitFinish(FinishMessage& m) override { throw VisitorError{m.Type()}; }
  void VisitProgress(ProgressMessage& m) override {
    throw VisitorError{m.Type()};
  }
  void VisitMessage(MessageMessage& m) override {
    const MessageMessage kept(std::move(m));
    throw VisitorError{kept.Type()};
  }
  void VisitCancel(CancelMessage& m) override { throw VisitorError{m.Type()}; }
};

TEST_F(TransportFailureTest, VisitorExceptionPassesThroughAndLeaksNothing) {
  for (const Sent& s : sent_) {
    SCOPED_TRACE(s.name);
    WideString text;
    s.message->toString(text);
    const WideString tree = ThroughTheTree(*s.message);
    Dom document;
    s.message->to(document);
    ThrowingVisitor visitor;
    // fromDom; fromString of the pointer and the view, of the text read
    // without a tree and of the one read through it.
    for (int form = 0; form < 5; ++form) {
      SCOPED_TRACE(form);
      const long live = LiveAllocations();
      Message::MsgCode thrown_for = static_cast<Message::MsgCode>(-1);
      try {
        if (form == 0) (void)Message::fromDom(document, visitor);
        if (form == 1) (void)Message::fromString(text.c_str(), visitor);
        if (form == 2) (void)Message::fromString(WideStringView(text), visitor);
        if (form == 3) (void)Message::fromString(tree.c_str(), visitor);
        if (form == 4) (void)Message::fromString(WideStringView(tree), visitor);
      } catch (const VisitorError& error) {
        thrown_for = error.kind;
      }
      EXPECT_EQ(thrown_for, s.message->Type());
      EXPECT_EQ(LiveAllocations(), live);
    }
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

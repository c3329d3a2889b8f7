// A whole import job carried through text: every message the sender writes
// arrives at the receiver's visitor as it was sent, in order.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::RecordingVisitor;
using testutil::Render;
using testutil::W;

TEST(ConversationTest, WholeJobArrivesAsSent) {
  std::vector<WideString> channel;  // one text per message
  std::string sent;
  auto send = [&](const auto& message) {
    WideString text =
        W(TERVANE_WIDE("stale"));  // whatever the sender's string held
    message.toString(text);
    channel.push_back(text.substr(5));
    sent += Render(message) + "\n";
  };

  send(ImportMessage(W(TERVANE_WIDE("C:\\survey\\\u6E2C\u91CF.yal")),
                     W(TERVANE_WIDE("D:\\p\\city.prj")), W(TERVANE_WIDE(""))));
  send(ProgressMessage(ProgressMessage::kLoadingProject, 0, -1));
  send(ProgressMessage(ProgressMessage::kImportingFeatures, 1, 3));
  send(MessageMessage(MessageMessage::kInfo,
                      W(TERVANE_WIDE("layer \u00ab roads \u00bb"))));
  send(MessageMessage(MessageMessage::kWarning,
                      W(TERVANE_WIDE("12 features skipped"))));
  send(ProgressMessage(ProgressMessage::kImportingFeatures, 3, 3));
  send(MessageMessage(MessageMessage::kError,
                      W(TERVANE_WIDE("\U0001F6A7 bad geometry"))));
  send(CancelMessage());
  send(MessageMessage(MessageMessage::kFatal, W(TERVANE_WIDE("stopping"))));
  send(ProgressMessage(ProgressMessage::kSavingProject, 0, 1));
  send(FinishMessage(FinishMessage::kCancelled));

  RecordingVisitor receiver;
  for (const WideString& text : channel) {
    EXPECT_TRUE(Message::fromString(text.c_str(), receiver));
  }
  EXPECT_EQ(receiver.log(), sent);
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

#include "quarn/tervane/message_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quarn/tervane/frame.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::RecordingVisitor;

// The frames of a short conversation, one after another on one stream.
std::string Conversation() {
  std::string wire = "kept";
  WideString scratch;
  AppendMessageFrame(ProgressMessage(ProgressMessage::kImportingFeatures, 4, 9),
                     wire, scratch);
  AppendMessageFrame(
      MessageMessage(MessageMessage::kWarning, TERVANE_WIDE("caf\u00e9")), wire,
      scratch);
  AppendMessageFrame(FinishMessage(FinishMessage::kSucceeded), wire);
  return wire.substr(4);
}

constexpr char kConversationLog[] =
    "Progress[2](stage=1 count=4 total=9)\n"
    "Message[3](severity=1 body=\"caf\\u00E9\")\n"
    "Finish[1](status=0)\n";

TEST(MessageFramesTest, AppendsAfterWhatTheOutputHeld) {
  std::string wire = "kept";
  AppendMessageFrame(CancelMessage(), wire);
  WideString text;
  CancelMessage().toString(text);
  std::string expected = "kept";
  AppendFrame(text, expected);
  EXPECT_EQ(wire, expected);
}

// Whole frames are delivered in order however the stream is cut; a part
// of a frame waits for the rest.
TEST(MessageFramesTest, DeliversEveryWholeFrameAtAnyChunkSize) {
  const std::string wire = Conversation();
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{13}, wire.size()}) {
    SCOPED_TRACE(chunk);
    FrameDecoder decoder;
    RecordingVisitor receiver;
    std::string refusals;
    WideString text;
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
      ASSERT_TRUE(decoder.Feed(std::string_view(wire).substr(at, chunk)));
      ASSERT_TRUE(DeliverFrames(
          decoder, receiver,
          [&](const FrameRefusal& r) {
            refusals += std::string(r.reason) + "\n";
          },
          [](const Message::Examination&) {}, text));
    }
    EXPECT_TRUE(decoder.Finish());
    EXPECT_TRUE(DeliverFrames(decoder, receiver, [&](const FrameRefusal& r) {
      refusals += std::string(r.reason) + "\n";
    }));
    EXPECT_EQ(receiver.log(), kConversationLog);
    EXPECT_EQ(refusals, "");
  }
}

// A refused text and a frame the decoder skips are reported with their
// reasons, and the texts around them still arrive; delivered texts come
// with their examination.
TEST(MessageFramesTest, ReportsRefusalsAndGoesOn) {
  std::string wire;
  AppendFrame(TERVANE_WIDE("{\"type\": 7}"), wire);
  AppendMessageFrame(CancelMessage(), wire);
  AppendFrame(TERVANE_WIDE("{\"type\": 2, \"stage\": 1, \"hue\": 3}"), wire);
  std::string odd = wire.substr(0, kFrameHeaderSize);  // an odd count
  odd[4] = 3;
  for (int i = 5; i < 12; ++i) odd[static_cast<std::size_t>(i)] = 0;
  wire += odd + "abc";
  AppendMessageFrame(FinishMessage(FinishMessage::kCancelled), wire);

  FrameDecoder decoder;
  ASSERT_TRUE(decoder.Feed(wire));
  RecordingVisitor receiver;
  std::string seen;
  WideString text;
  EXPECT_TRUE(DeliverFrames(
      decoder, receiver,
      [&](const FrameRefusal& r) {
        seen += (r.frame_error != nullptr ? "frame: " : "text: ") +
                std::string(r.reason) + "\n";
        EXPECT_NE(r.frame_error == nullptr, r.examination == nullptr);
      },
      [&](const Message::Examination& e) {
        for (const auto& problem : e.problems) seen += problem.text + "\n";
      },
      text));
  EXPECT_EQ(receiver.log(),
            "Cancel[4]\n"
            "Progress[2](stage=1 count=0 total=-1)\n"
            "Finish[1](status=2)\n");
  EXPECT_EQ(seen,
            "text: unknown kind 7\n"
            "member \"hue\" ignored\n"
            "frame: " +
                decoder.Error().reason + "\n");
}

// An error the decoder cannot go past is reported once, and nothing after
// it is delivered.
TEST(MessageFramesTest, StopsAtAnErrorThatCannotGoOn) {
  std::string wire;
  AppendMessageFrame(CancelMessage(), wire);
  wire += "XXXX and more";
  AppendMessageFrame(CancelMessage(), wire);
  FrameDecoder decoder;
  (void)decoder.Feed(wire);
  RecordingVisitor receiver;
  int refusals = 0;
  EXPECT_FALSE(DeliverFrames(decoder, receiver, [&](const FrameRefusal& r) {
    ++refusals;
    ASSERT_NE(r.frame_error, nullptr);
    EXPECT_EQ(r.frame_error->kind, FrameError::kBadHeader);
  }));
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(receiver.log(), "Cancel[4]\n");
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

// A program that sends messages as frames and receives them from the bytes
// in chunks, built and run by every consumer project against the libraries
// as it finds them (the installed tervane::frame, tervane-frame.pc, the
// subproject's target): the exported surface and the header-only bridge are
// enough for it. The README quotes it.

#include <iostream>
#include <string>
#include <string_view>

#include "quarn/tervane/frame.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/message_frames.h"

namespace tv = quarn::Tervane;

int main() {
  // Sending side: each message becomes one frame of the byte stream.
  std::string wire;
  tv::AppendMessageFrame(
      tv::ProgressMessage(tv::ProgressMessage::kImportingFeatures, 40, 100),
      wire);
  tv::AppendFrame(TERVANE_WIDE("{\"type\": 2, \"stage\": 1,}"), wire);
  tv::AppendMessageFrame(tv::FinishMessage(tv::FinishMessage::kSucceeded),
                         wire);

  // Receiving side: feed the bytes as they arrive (here 16 at a time), then
  // deliver every whole frame.
  struct Receiver : tv::Message::Visitor {
    void VisitProgress(tv::ProgressMessage& m) override {
      std::cout << "progress: " << m.Count() << " of " << m.Total() << "\n";
    }
    void VisitFinish(tv::FinishMessage& m) override {
      std::cout << "finished: " << tv::NameOf(m.Status()) << "\n";
      finished = true;
    }
    bool finished = false;
  } receiver;
  tv::FrameDecoder decoder;
  const auto refused = [](const tv::FrameRefusal& refusal) {
    std::cout << "refused: " << refusal.reason << "\n";
  };
  for (std::size_t at = 0; at < wire.size(); at += 16) {
    decoder.Feed(std::string_view(wire).substr(at, 16));
    if (!tv::DeliverFrames(decoder, receiver, refused)) return 1;
  }
  const bool clean_end = decoder.Finish();
  return clean_end && receiver.finished ? 0 : 1;
}

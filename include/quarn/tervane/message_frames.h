// Messages over frames: the few lines that join the message library
// (`tervane::tervane`) and the frame codec (`tervane::frame`), written once.
//
// The two libraries stay independent of each other; this header uses only
// what each declares, and defines everything inline, so a program that
// includes it links both targets and nothing else.
//
// Sending: `AppendMessageFrame` appends the frame of a message's text to the
// bytes a caller is about to write.
//
//   std::string wire;
//   quarn::Tervane::AppendMessageFrame(progress, wire);
//   // ... write `wire` to the pipe
//
// Receiving: after each `Feed` (and after `Finish`), `DeliverFrames` takes
// every whole frame the decoder holds, in stream order. Each text is read
// carefully, in one reading: a text the library delivers reaches the
// visitor, exactly as `Message::fromString` delivers it; a frame the decoder
// refuses, or a text the library refuses, reaches the refusal callback with
// its reason.
//
//   quarn::Tervane::FrameDecoder decoder;
//   decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
//   const bool going = quarn::Tervane::DeliverFrames(
//       decoder, receiver, [](const quarn::Tervane::FrameRefusal& refusal) {
//         std::cerr << refusal.reason << "\n";
//       });
//
// Plain functions: they keep no state, take no lock and run on the caller's
// thread. Out of memory throws `std::bad_alloc`.

#ifndef QUARN_TERVANE_MESSAGE_FRAMES_H_
#define QUARN_TERVANE_MESSAGE_FRAMES_H_

#include <string>
#include <string_view>
#include <utility>

#include "quarn/tervane/frame.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {

// Appends one frame holding `message`'s text, as `toString` writes it, to
// `out`; what `out` held stays in front of it. `scratch` is replaced by the
// text; a caller that sends many messages keeps one `scratch` for all of
// them, so that its room is reused.
inline void AppendMessageFrame(const Message& message, std::string& out,
                               WideString& scratch) {
  scratch.clear();
  message.toString(scratch);
  AppendFrame(scratch, out);
}

// The same with a text string of its own.
inline void AppendMessageFrame(const Message& message, std::string& out) {
  WideString text;
  AppendMessageFrame(message, out, text);
}

// Why a frame or the text it carried was not delivered.
struct FrameRefusal {
  // The decoder's error when the frame itself was refused (`Error()` of the
  // decoder); null when the frame was whole and its text was refused.
  const FrameError* frame_error = nullptr;
  // The examination of the refused text; null when the frame was refused.
  const Message::Examination* examination = nullptr;
  // One line in English saying why: the decoder's reason, or the
  // examination's text. Valid during the callback only.
  std::string_view reason;
};

// Takes everything `decoder` holds, in the order of the stream, until it
// needs more bytes or has stopped: each complete text is read carefully, in
// one reading (`Message::fromString` with an examination): a text the
// library delivers reaches `receiver` as `fromString` hands it, and then
// `on_delivered` (any callable taking `const Message::Examination&`), whose
// problems say what was odd about the message; each refused frame or text
// is handed to `refused` (any callable taking `const FrameRefusal&`). `text`
// is the string each text is taken into: a caller keeps one for the whole
// stream.
//
// Returns false once the decoder has stopped on an error it cannot go past
// (the refusal has then been reported once); true while the stream can go
// on, including after a clean `Finish`.
template <typename OnRefused, typename OnDelivered>
bool DeliverFrames(FrameDecoder& decoder, Message::Visitor& receiver,
                   OnRefused&& refused, OnDelivered&& on_delivered,
                   WideString& text) {
  Message::Examination seen;
  for (;;) {
    const FrameDecoder::Result result = decoder.Next(text);
    if (result == FrameDecoder::kNeedMore) return true;
    if (result == FrameDecoder::kError) {
      const FrameError& error = decoder.Error();
      FrameRefusal refusal;
      refusal.frame_error = &error;
      refusal.reason = error.reason;
      refused(static_cast<const FrameRefusal&>(refusal));
      if (!error.can_go_on) return false;
      continue;
    }
    if (Message::fromString(WideStringView(text), receiver, &seen)) {
      on_delivered(static_cast<const Message::Examination&>(seen));
      continue;
    }
    FrameRefusal refusal;
    refusal.examination = &seen;
    refusal.reason = seen.text;
    refused(static_cast<const FrameRefusal&>(refusal));
  }
}

// The same, for a caller that wants only the refusals.
template <typename OnRefused>
bool DeliverFrames(FrameDecoder& decoder, Message::Visitor& receiver,
                   OnRefused&& refused) {
  WideString text;
  return DeliverFrames(
      decoder, receiver, std::forward<OnRefused>(refused),
      [](const Message::Examination&) {}, text);
}

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_MESSAGE_FRAMES_H_

// A program that frames a message text and reads it back, built and run by
// every consumer project against the frame codec as it finds it (the
// installed tervane::frame, tervane-frame.pc, the subproject's target): the
// codec's exported surface is enough for it.

#include <string>

#include "quarn/tervane/frame.h"
#include "quarn/tervane/message.h"

int main() {
  quarn::Tervane::WideString text;
  quarn::Tervane::CancelMessage().toString(text);
  std::string wire;
  quarn::Tervane::AppendFrame(text, wire);
  quarn::Tervane::FrameDecoder decoder;
  decoder.Feed(wire);
  quarn::Tervane::WideString back;
  const bool whole = decoder.Next(back) == quarn::Tervane::FrameDecoder::kText;
  return whole && back == text && decoder.Finish() ? 0 : 1;
}

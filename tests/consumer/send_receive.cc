// Sends two messages through their text form and reads them back: the
// program the README quotes, and the one every consumer project builds.
// Prints what the receiver saw and exits 0 when it matches what was sent.

#include <iostream>

#include "quarn/tervane/message.h"

namespace tv = quarn::Tervane;

int main() {
  // Sending side: append each message's UTF-16 text to a string of ours.
  tv::WideString text;
  tv::ProgressMessage(tv::ProgressMessage::kImportingFeatures, 40, 100)
      .toString(text);
  std::cout << "progress text: " << text.size() << " UTF-16 units\n";

  // Receiving side: a visitor overrides the kinds it cares about.
  struct Receiver : tv::Message::Visitor {
    void VisitProgress(tv::ProgressMessage& m) override {
      std::cout << "progress: stage " << m.Stage() << ", " << m.Count()
                << " of " << m.Total() << "\n";
      ok = m.Stage() == tv::ProgressMessage::kImportingFeatures &&
           m.Count() == 40 && m.Total() == 100;
    }
    void VisitMessage(tv::MessageMessage& m) override {
      std::cout << "log: severity " << m.Severity() << ", " << m.Body().size()
                << " units\n";
      ok = m.Severity() == tv::MessageMessage::kWarning &&
           m.Body() == TERVANE_WIDE("caf\u00e9 \U0001F600");
    }
    bool ok = false;
  } receiver;
  if (!tv::Message::fromString(text.c_str(), receiver) || !receiver.ok) {
    return 1;
  }

  // One message per text: the channel must keep texts apart.
  text.clear();
  tv::MessageMessage(tv::MessageMessage::kWarning,
                     TERVANE_WIDE("caf\u00e9 \U0001F600"))
      .toString(text);
  receiver.ok = false;
  if (!tv::Message::fromString(text.c_str(), receiver) || !receiver.ok) {
    return 1;
  }
  return 0;
}

// Receives three texts the way a careful receiver does: it has the library
// tell what it made of each, in the reading that delivers it. The README's
// "Receiving carefully" section quotes this program; ctest runs it and
// compares what it prints.

#include <iostream>

#include "quarn/tervane/message.h"

namespace tv = quarn::Tervane;

struct Printer : tv::Message::Visitor {
  void VisitProgress(tv::ProgressMessage& m) override {
    std::cout << "progress: stage " << m.Stage() << " ("
              << (tv::IsDefined(m.Stage()) ? tv::NameOf(m.Stage()) : "?")
              << "), " << m.Count() << " of " << m.Total() << "\n";
  }
};

// Delivers a text and says, from the same reading, why it was refused or
// what is odd about the message it carried. The examination's verdict is
// the dispatch's own.
bool Receive(const tv::WideString& text, tv::Message::Visitor& visitor) {
  tv::Message::Examination seen;
  const bool delivered = tv::Message::fromString(text.c_str(), visitor, &seen);
  if (!delivered) std::cout << "refused: " << seen.text << "\n";
  for (const tv::Message::Examination::Problem& problem : seen.problems) {
    std::cout << (problem.fails ? "invalid: " : "note: ") << problem.text
              << "\n";
  }
  return delivered;
}

int main() {
  Printer printer;
  const bool delivered[] = {
      Receive(TERVANE_WIDE("{\"type\": 2, \"stage\": 9, \"count\": 5}"),
              printer),
      Receive(TERVANE_WIDE("{\"type\": 2, \"stage\": 1, \"colour\": 3}"),
              printer),
      Receive(TERVANE_WIDE("{\"type\": 2, \"stage\": 1,}"), printer),
  };
  return delivered[0] && delivered[1] && !delivered[2] ? 0 : 1;
}

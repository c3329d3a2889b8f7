// What a kind's own `from` makes of a document, for the tests and the fuzz
// target that hold the examination to it.

#ifndef QUARN_TESTS_KINDS_KIND_ACCEPTS_H_
#define QUARN_TESTS_KINDS_KIND_ACCEPTS_H_

#include "quarn/dom.h"
#include "quarn/tervane/message.h"

namespace quarn {
namespace testutil {

// What the kind's own `from` returns on `document`, read into a default
// message as the dispatch does.
inline bool KindAccepts(const Dom& document, Tervane::Message::MsgCode kind) {
  using Tervane::Message;
  switch (kind) {
    case Message::kImport:
      return Tervane::ImportMessage().from(document);
    case Message::kFinish:
      return Tervane::FinishMessage().from(document);
    case Message::kProgress:
      return Tervane::ProgressMessage().from(document);
    case Message::kMessage:
      return Tervane::MessageMessage().from(document);
    case Message::kCancel:
      return true;
  }
  return false;
}

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_KINDS_KIND_ACCEPTS_H_

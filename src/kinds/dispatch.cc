// The dispatch of received documents: `Message::fromDom`, the one place that
// knows every kind.
//
// A message's document is one flat JSON object whose member "type"
// (`JsonTag::kTypeTag`) holds the kind code as an integer. `fromDom` reads
// that member, builds a default message of the kind on its own stack, lets
// it read the document and hands it to the visitor. What the kind's `from`
// returns is not consulted: a message that failed its checks is delivered as
// read.
//
//   member  type     written by     read by
//   "type"  integer  Message::to    Message::fromDom (low 32 bits)

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "src/platform/int_field.h"

namespace quarn {
namespace Tervane {

bool Message::fromDom(const Dom& document, Visitor& receiver) {
  // The kind code is the low 32 bits of the member: 2^32 + 1 names kind 1.
  const auto code = quarn::internal::Int32Member(document, JsonTag::kTypeTag);
  if (!code) return false;
  switch (*code) {
    case kImport: {
      ImportMessage message;
      (void)message.from(document);  // delivered as read, valid or not
      receiver.VisitImport(message);
      return true;
    }
    case kFinish: {
      FinishMessage message;
      (void)message.from(document);
      receiver.VisitFinish(message);
      return true;
    }
    case kProgress: {
      ProgressMessage message;
      (void)message.from(document);
      receiver.VisitProgress(message);
      return true;
    }
    case kMessage: {
      MessageMessage message;
      (void)message.from(document);
      receiver.VisitMessage(message);
      return true;
    }
    case kCancel: {
      CancelMessage message;  // nothing to read
      receiver.VisitCancel(message);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace Tervane
}  // namespace quarn

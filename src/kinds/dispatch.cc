// The dispatch of received documents: `Message::fromDom`.
//
// A message's document is one flat JSON object whose member "type"
// (`JsonTag::kTypeTag`) holds the kind code as an integer. `fromDom` gathers
// the members the kinds read and delivers them (kind_rules.h): it builds a
// default message of the kind on its own stack, applies the kind's rules and
// hands it to the visitor. Whether the rules pass is not consulted: a
// message that failed its checks is delivered as read.
//
//   member  type     written by     read by
//   "type"  integer  Message::to    Message::fromDom (low 32 bits)

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace Tervane {

bool Message::fromDom(const Dom& document, Visitor& receiver) {
  internal::Found found;
  internal::Gather(document, found);
  return internal::Deliver(found, receiver);
}

}  // namespace Tervane
}  // namespace quarn

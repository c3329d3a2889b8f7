// What a kind's own `from` makes of a document, for the tests and the fuzz
// target that hold the examination to it.

#ifndef QUARN_TESTS_KINDS_KIND_ACCEPTS_H_
#define QUARN_TESTS_KINDS_KIND_ACCEPTS_H_

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace testutil {

// What the kind's own `from` returns on `document`, read into a default
// message as the dispatch does; false for a code that is no kind.
inline bool KindAccepts(const Dom& document, Tervane::Message::MsgCode kind) {
  const Tervane::internal::KindRules* const rules =
      Tervane::internal::KindOf(kind);
  if (rules == nullptr) return false;
  struct Context {
    const Dom& document;
    bool accepted;
  } context{document, false};
  rules->with_default(
      [](Tervane::Message& message, void* pointer) {
        Context& c = *static_cast<Context*>(pointer);
        c.accepted = message.from(c.document);
      },
      &context);
  return context.accepted;
}

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_KINDS_KIND_ACCEPTS_H_

// Text members of a document as message fields.
//
// A message keeps its texts as UTF-16 (`WideString`); a `Dom` keeps text as
// UTF-8. The kinds that carry text read and write their members with these
// two functions, which convert with `ToUtf16` and `ToUtf8` of
// quarn/tervane/wide_string.h.
//
// A field's text is measured up to its first NUL unit or byte: what follows
// it is neither stored nor read. Ill-formed input is not refused: each
// ill-formed part becomes U+FFFD.
//
// The functions keep no state and may run on any number of threads at once.

#ifndef QUARN_SRC_PLATFORM_WIDE_FIELD_H_
#define QUARN_SRC_PLATFORM_WIDE_FIELD_H_

#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace internal {

// Returns the text of `member`, a member node of a document, as UTF-16, up to
// its first NUL byte. A member that is not a string reads as the empty text.
// The result holds the text alone, without a trailing NUL unit. This is how
// every kind reads a text member from a document (src/kinds/kind_rules.cc).
Tervane::WideString readWideField(const Dom& member);

// Sets the member `key` of `object` to a string node holding `value` as
// UTF-8, replacing an earlier value; an `object` that is not an object (a
// null one included) first becomes an empty object, and other members are
// left alone. `value` is taken up to its first NUL unit; an empty text is
// stored as an empty string. The member holds no more room than its text.
void writeWideField(Dom& object, const char* key,
                    const Tervane::WideString& value);

// Moves `source`'s text into `target`, releasing `target`'s old storage and
// leaving `source` empty and owning no heap storage. (A plain move assignment
// may hand the target's old buffer to the source instead.) Safe when both are
// the same string.
inline void TakeText(Tervane::WideString& target,
                     Tervane::WideString& source) noexcept {
  Tervane::WideString taken(std::move(source));
  target.swap(taken);
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_WIDE_FIELD_H_

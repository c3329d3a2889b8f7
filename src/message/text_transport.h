// Moving text between message objects and their documents.
//
// Message fields keep their texts as UTF-16 (`WideString`); a `Dom` keeps
// text as UTF-8. Every change of encoding in the library goes through the
// two conversions here, and the kinds that carry text read and write their
// members with the two field functions.
//
// Texts are measured up to their first NUL unit or byte: what follows it is
// neither converted nor stored. Ill-formed input (an unpaired surrogate,
// malformed UTF-8) is not refused: each ill-formed part becomes U+FFFD, as
// the converter in src/platform/utf_convert.h does. Sizes are 64-bit, so any
// text that fits in memory converts.
//
// The functions keep no state and may run on any number of threads at once.

#ifndef QUARN_SRC_MESSAGE_TEXT_TRANSPORT_H_
#define QUARN_SRC_MESSAGE_TEXT_TRANSPORT_H_

#include <string>
#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {
namespace internal {

// Returns the member `key` of `object`, which the caller has found present
// with `has`, as UTF-16. A member that is not a string reads as the empty
// text. The result holds the text alone, without a trailing NUL unit.
WideString readWideField(const Dom& object, const char* key);

// Sets the member `key` of `object` to a string node holding `value` as
// UTF-8, replacing an earlier value; an `object` that is not an object (a
// null one included) first becomes an empty object, and other members are
// left alone. `value` is taken up to its
// first NUL unit; an empty text is stored as an empty string.
void writeWideField(Dom& object, const char* key, const WideString& value);

// Moves `source`'s text into `target`, releasing `target`'s old storage and
// leaving `source` empty and owning no heap storage. (A plain move assignment
// may hand the target's old buffer to the source instead.) Safe when both are
// the same string.
inline void TakeText(WideString& target, WideString& source) noexcept {
  WideString taken(std::move(source));
  target.swap(taken);
}

// Returns the UTF-8 form of the NUL-terminated UTF-16 text `input`, without
// its terminator.
std::string utf16ToUtf8(const WideChar* input);

// Returns the UTF-16 form of the NUL-terminated UTF-8 text `input`, without
// its terminator.
WideString utf8ToUtf16(const char* input);

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_MESSAGE_TEXT_TRANSPORT_H_

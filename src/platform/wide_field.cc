// Text members of a document as message fields: UTF-8 in the document,
// UTF-16 in the message, each measured up to its first NUL.

#include "src/platform/wide_field.h"

#include <string>
#include <string_view>

#include "quarn/dom.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace internal {

Tervane::WideString readWideField(const Dom& member) {
  // The member's own text, read in place: a member that is not a string
  // reads as the empty text.
  const std::string* text = member.stringValue();
  if (text == nullptr) return Tervane::WideString();
  const std::string_view whole(*text);
  return Tervane::ToUtf16(whole.substr(0, whole.find('\0')));
}

void writeWideField(Dom& object, const char* key,
                    const Tervane::WideString& value) {
  Dom& member = object[key];
  // `value` is taken up to its first NUL unit, not by its stored length.
  const Tervane::WideStringView whole(value);
  member =
      Dom(Tervane::ToUtf8(whole.substr(0, whole.find(Tervane::WideChar{0}))));
}

}  // namespace internal
}  // namespace quarn

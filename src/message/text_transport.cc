// The text form of messages: `Message::toString` and `Message::fromString`,
// and the UTF-16/UTF-8 conversions behind every text member.
//
// A message's text is the JSON text that `DomWriterJson` makes of the
// message's document with a tab per level and "\r\n" line breaks, converted
// to UTF-16. Nothing is added around it: no length, separator or terminator.

#include "src/message/text_transport.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/platform/utf_convert.h"

namespace quarn {
namespace Tervane {
namespace internal {

std::string utf16ToUtf8(const WideChar* input) {
  const std::size_t units = std::char_traits<WideChar>::length(input);
  // UTF-8 needs at most 3 bytes per UTF-16 unit: a BMP character takes up to
  // 3 bytes for its one unit, a surrogate pair 4 bytes for its two. The one
  // byte more keeps the buffer non-empty for an empty text.
  std::string text;
  if (units > (text.max_size() - 1) / 3) {
    throw std::length_error("utf16ToUtf8: text too long");
  }
  const std::size_t size = 3 * units + 1;
  text.assign(size, '\0');
  const std::int64_t written = platform::ut_utf8_from_unicode(
      input, static_cast<std::uint64_t>(units), &text[0],
      static_cast<std::uint64_t>(size));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

WideString utf8ToUtf16(const char* input) {
  const std::size_t bytes = std::strlen(input);
  // One UTF-16 unit per UTF-8 byte at most, and one for the terminator,
  // which is converted too.
  const std::size_t units = bytes + 1;
  WideString text(units, WideChar{0});
  const std::int64_t written = platform::ut_utf8_to_unicode(
      input, static_cast<std::uint64_t>(units), &text[0],
      static_cast<std::uint64_t>(units));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  // The source holds no NUL before its terminator, so a NUL unit can only be
  // the converted terminator at the end; the result holds the text alone.
  if (!text.empty() && text.back() == WideChar{0}) text.pop_back();
  return text;
}

WideString readWideField(const Dom& object, const char* key) {
  const Dom& member = object[key];
  const std::string text = member.asString(std::string());
  return utf8ToUtf16(text.c_str());
}

void writeWideField(Dom& object, const char* key, const WideString& value) {
  Dom& member = object[key];
  member = Dom(utf16ToUtf8(value.c_str()));
}

}  // namespace internal

void Message::toString(WideString& out) const {
  Dom document;
  to(document);
  const DomWriterJson::Settings settings{"\t", "\r\n"};
  std::string utf8;
  if (!DomWriterJson::ToString(utf8, document, settings)) return;
  const WideString wide = internal::utf8ToUtf16(utf8.c_str());
  out.append(wide);
}

bool Message::fromString(const WideChar* input, Visitor& receiver) {
  Dom document;
  {
    const std::string utf8 = internal::utf16ToUtf8(input);
    // A text the reader refuses leaves the document null, which the dispatch
    // refuses in turn; the reader's own verdict adds nothing.
    (void)DomReaderJson::FromString(document, utf8.c_str(), nullptr);
  }
  return fromDom(document, receiver);
}

}  // namespace Tervane
}  // namespace quarn

// The text form of messages: `Message::toString` and `Message::fromString`,
// and the UTF-16/UTF-8 conversions behind every text member.
//
// A message's text is the JSON text that `DomWriterJson` makes of the
// message's document with a tab per level and "\r\n" line breaks, converted
// to UTF-16. Nothing is added around it: no length, separator or terminator.

#include "src/message/text_transport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/platform/utf_convert.h"

namespace quarn {
namespace Tervane {
namespace internal {

namespace {

// Converts the `units` units at `input` into a fresh buffer of 3 bytes per
// unit and one more (UTF-8 needs at most 3 bytes per UTF-16 unit: a BMP
// character takes up to 3 bytes for its one unit, a surrogate pair 4 bytes
// for its two). The buffer is not filled before: the converter writes every
// byte that counts. Returns the number of bytes written, 0 when nothing was
// converted.
std::size_t ConvertToUtf8(const WideChar* input, std::size_t units,
                          std::unique_ptr<char[]>& buffer) {
  if (units > (std::string().max_size() - 1) / 3) {
    throw std::length_error("utf16ToUtf8: text too long");
  }
  const std::size_t size = 3 * units + 1;
  buffer.reset(new char[size]);
  const std::int64_t written = quarn::internal::ut_utf8_from_unicode(
      input, static_cast<std::uint64_t>(units), buffer.get(),
      static_cast<std::uint64_t>(size));
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// Returns the UTF-8 form of the `units` units at `input`, in a string that
// holds no more room than its text: a 3-byte-per-unit string would keep
// three times the room of an ASCII text for as long as it lives.
std::string Utf8Of(const WideChar* input, std::size_t units) {
  std::unique_ptr<char[]> buffer;
  const std::size_t length = ConvertToUtf8(input, units, buffer);
  return std::string(buffer.get(), length);
}

// Returns the number of units before the first NUL unit of `input`. Texts
// run to megabytes, so the units are tested 8 to a step, in order, never
// past the NUL.
std::size_t UnitsBeforeNul(const WideChar* input) noexcept {
  std::size_t n = 0;
  for (;; n += 8) {
    if (input[n] == 0) return n;
    if (input[n + 1] == 0) return n + 1;
    if (input[n + 2] == 0) return n + 2;
    if (input[n + 3] == 0) return n + 3;
    if (input[n + 4] == 0) return n + 4;
    if (input[n + 5] == 0) return n + 5;
    if (input[n + 6] == 0) return n + 6;
    if (input[n + 7] == 0) return n + 7;
  }
}

}  // namespace

std::string utf16ToUtf8(const WideChar* input) {
  return Utf8Of(input, UnitsBeforeNul(input));
}

WideString utf8ToUtf16(const char* input) {
  const std::size_t bytes = std::strlen(input);
  // One UTF-16 unit per UTF-8 byte at most, and one for the terminator,
  // which is converted too.
  const std::size_t units = bytes + 1;
  WideString text(units, WideChar{0});
  const std::int64_t written = quarn::internal::ut_utf8_to_unicode(
      input, static_cast<std::uint64_t>(units), &text[0],
      static_cast<std::uint64_t>(units));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  // The source holds no NUL before its terminator, so a NUL unit can only be
  // the converted terminator at the end; the result holds the text alone.
  if (!text.empty() && text.back() == WideChar{0}) text.pop_back();
  return text;
}

WideString readWideField(const Dom& object, const char* key) {
  // The member's own text, read in place: a member that is not a string
  // reads as the empty text.
  const std::string* text = object[key].stringValue();
  return utf8ToUtf16(text != nullptr ? text->c_str() : "");
}

void writeWideField(Dom& object, const char* key, const WideString& value) {
  Dom& member = object[key];
  // `value` is taken up to its first NUL unit, not by its stored length.
  const std::size_t units = std::min(value.find(WideChar{0}), value.size());
  member = Dom(Utf8Of(value.data(), units));
}

}  // namespace internal

void Message::toString(WideString& out) const {
  std::string utf8;
  // Room for the text of a small message, so that the writer does not grow
  // the string step by step.
  utf8.reserve(256);
  {
    Dom document;
    to(document);
    const DomWriterJson::Settings settings{"\t", "\r\n"};
    if (!DomWriterJson::ToString(utf8, document, settings)) return;
  }  // the document is gone before the conversion needs room
  // The text is measured up to its first NUL byte (the writer escapes every
  // NUL, so that is all of it) and converted straight into the end of `out`,
  // one unit per byte at most. Growing `out` either succeeds or throws with
  // `out` unchanged; nothing after it can fail.
  const std::size_t bytes = std::strlen(utf8.c_str());
  const std::size_t old_size = out.size();
  out.resize(old_size + bytes);
  const std::int64_t written = quarn::internal::ut_utf8_to_unicode(
      utf8.data(), static_cast<std::uint64_t>(bytes), &out[0] + old_size,
      static_cast<std::uint64_t>(bytes));
  out.resize(old_size + (written > 0 ? static_cast<std::size_t>(written) : 0));
}

bool Message::fromString(const WideChar* input, Visitor& receiver) {
  Dom document;
  {
    // The UTF-8 text lives in a buffer of its own, which the reader reads in
    // place and which is released before the dispatch.
    std::unique_ptr<char[]> utf8;
    const std::size_t length =
        internal::ConvertToUtf8(input, internal::UnitsBeforeNul(input), utf8);
    // A text the reader refuses leaves the document null, which the dispatch
    // refuses in turn; the reader's own verdict adds nothing.
    (void)DomReaderJson::FromString(document, utf8.get(), length, nullptr);
  }
  return fromDom(document, receiver);
}

}  // namespace Tervane
}  // namespace quarn

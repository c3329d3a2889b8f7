// The text form of messages: `Message::toString` and `Message::fromString`.
//
// A message's text is the JSON text that `DomWriterJson` makes of the
// message's document with a tab per level and "\r\n" line breaks, converted
// to UTF-16. Nothing is added around it: no length, separator or terminator.

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_scan.h"
#include "src/text/direct_text.h"
#include "src/text/tree_text_for_test.h"

namespace quarn {
namespace Tervane {
namespace {

// Returns the number of units before the first NUL unit among the first
// `limit` units at `input`, for a view (a NUL-terminated text is measured by
// the aligned scan of json_scan.h).
// The units are tested 8 to a step, in order, never past the NUL or the
// limit: the plain form (`std::char_traits<WideChar>::length`, `find`) tests
// one unit a step under gcc and clang and takes twice as long on long texts.
std::size_t UnitsBeforeNul(const WideChar* input, std::size_t limit) noexcept {
  std::size_t n = 0;
  for (; limit - n >= 8; n += 8) {
    if (input[n] == 0) return n;
    if (input[n + 1] == 0) return n + 1;
    if (input[n + 2] == 0) return n + 2;
    if (input[n + 3] == 0) return n + 3;
    if (input[n + 4] == 0) return n + 4;
    if (input[n + 5] == 0) return n + 5;
    if (input[n + 6] == 0) return n + 6;
    if (input[n + 7] == 0) return n + 7;
  }
  for (; n < limit; ++n) {
    if (input[n] == 0) return n;
  }
  return limit;
}

// Parses `text`, which holds no NUL unit, and dispatches it: the library's
// own texts without a tree (direct_text.h), every other text through one.
bool FromUnits(WideStringView text, Message::Visitor& receiver) {
  bool delivered = false;
  if (internal::ReadOwnText(text, receiver, delivered)) return delivered;
  return internal::ReadTreeText(text, receiver);
}

}  // namespace

namespace internal {

bool ReadTreeText(WideStringView text, Message::Visitor& receiver) {
  Dom document;
  {
    // The UTF-8 text is released before the dispatch.
    std::string utf8;
    AppendUtf8(text, utf8);
    // A text the reader refuses leaves the document null, which the dispatch
    // refuses in turn; the reader's own verdict adds nothing.
    (void)DomReaderJson::FromString(document, utf8.data(), utf8.size(),
                                    nullptr);
  }
  return Message::fromDom(document, receiver);
}

void AppendTreeText(const Message& message, WideString& out) {
  std::string utf8;
  // Room for the text of a small message, so that the writer does not grow
  // the string step by step.
  utf8.reserve(256);
  {
    Dom document;
    message.to(document);
    const DomWriterJson::Settings settings{"\t", "\r\n"};
    if (!DomWriterJson::ToString(utf8, document, settings)) return;
  }  // the document is gone before the conversion needs room
  // The writer escapes every NUL, so the text holds none. Appending either
  // succeeds or throws with `out` unchanged; nothing after it can fail.
  AppendUtf16(utf8, out);
}

}  // namespace internal

void Message::toString(WideString& out) const {
  // The library's own kinds write their text without a tree
  // (direct_text.h); a user's subclass may write other members in its `to`.
  if (internal::AppendOwnText(*this, out)) return;
  internal::AppendTreeText(*this, out);
}

bool Message::fromString(const WideChar* input, Visitor& receiver) {
  if (input == nullptr) return false;  // no text: nothing to deliver
  return FromUnits(
      WideStringView(input, quarn::internal::UnitsBeforeNul(input)), receiver);
}

bool Message::fromString(WideStringView input, Visitor& receiver) {
  const std::size_t units = UnitsBeforeNul(input.data(), input.size());
  return FromUnits(WideStringView(input.data(), units), receiver);
}

}  // namespace Tervane
}  // namespace quarn

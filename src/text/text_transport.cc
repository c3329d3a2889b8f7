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
#include "src/kinds/kind_rules.h"
#include "src/platform/json_lexer.h"
#include "src/platform/json_scan.h"
#include "src/text/direct_text.h"
#include "src/text/text_reader.h"
#include "src/text/tree_text_for_test.h"

namespace quarn {
namespace Tervane {
namespace {

// Reads `text`, which holds no NUL unit, straight into the members' values
// (text_reader.h) and delivers them; tells `*examination`, unless null,
// what `examineString` would.
bool FromUnits(WideStringView text, Message::Visitor& receiver,
               Message::Examination* examination) {
  internal::Found found;
  if (examination != nullptr) {
    found.unknown.keep = Message::Examination::kProblemLimit;
  }
  quarn::internal::JsonRefusal refusal;
  const internal::TextShape shape =
      internal::ReadText(text, /*decode_texts=*/true, found, refusal);
  // Examined before delivering, which moves the texts out of `found`.
  if (examination != nullptr) {
    internal::ExamineRead(shape, found, refusal, *examination);
  }
  return shape == internal::TextShape::kObject &&
         internal::Deliver(found, receiver);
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
  return fromString(input, receiver, nullptr);
}

bool Message::fromString(WideStringView input, Visitor& receiver) {
  return fromString(input, receiver, nullptr);
}

bool Message::fromString(const WideChar* input, Visitor& receiver,
                         Examination* examination) {
  if (input == nullptr) {
    // No text: nothing to deliver.
    if (examination != nullptr) *examination = examineString(nullptr);
    return false;
  }
  return FromUnits(
      WideStringView(input, quarn::internal::UnitsBeforeNul(input)), receiver,
      examination);
}

bool Message::fromString(WideStringView input, Visitor& receiver,
                         Examination* examination) {
  const std::size_t units =
      quarn::internal::UnitsBeforeNul(input.data(), input.size());
  return FromUnits(WideStringView(input.data(), units), receiver, examination);
}

}  // namespace Tervane
}  // namespace quarn

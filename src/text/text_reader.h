// The reading of a message's text: the JSON lexer on the UTF-16 units,
// filling the values of the object's members straight into a `Found`
// (kind_rules.h), with no tree and no UTF-8 copy of the text. `fromString`
// delivers what it found, `examineString` examines it, and the careful
// `fromString` does both from the one reading.
//
// What is found is what `Gather` finds in the `Dom` that `DomReaderJson`
// would build of the same text in UTF-8: the same members in the same
// places (a repeated key keeps its first place and its last value), the same
// JSON types (an integer of more than 64 bits is a double, "-0" the integer
// 0), the same texts (an unpaired surrogate read as U+FFFD).

#ifndef QUARN_SRC_TEXT_TEXT_READER_H_
#define QUARN_SRC_TEXT_TEXT_READER_H_

#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/kinds/kind_rules.h"
#include "src/platform/json_lexer.h"

namespace quarn {
namespace Tervane {
namespace internal {

enum class TextShape {
  kNotJson,    // refused by the JSON reader
  kNotObject,  // JSON, but its value is not an object
  kObject,     // an object, whose members are in the `Found`
};

// Reads `text` (which holds no NUL unit) and fills `found` with the members
// of the object it holds. With `decode_texts` the strings of text slots are
// decoded into their values; without, they are only checked. Unknown keys
// are kept and counted (each key once, as a document holds it) only when
// `found.unknown.keep` is above 0. For kNotJson, `refusal` tells why and at
// which unit.
TextShape ReadText(WideStringView text, bool decode_texts, Found& found,
                   quarn::internal::JsonRefusal& refusal);

// Fills `seen` as `examineString` does for a text whose reading gave
// `shape`, `found` and `refusal`.
void ExamineRead(TextShape shape, const Found& found,
                 const quarn::internal::JsonRefusal& refusal,
                 Message::Examination& seen);

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_TEXT_TEXT_READER_H_

// The tree path of the text transport, for the tests and the fuzz targets
// that hold the library's own ways to it: `toString` through a `Dom` and
// the JSON writer (against direct_text.h), and `fromString` through the
// UTF-8 text, `DomReaderJson` and `fromDom` (against text_reader.h).
// Nothing in the library but text_transport.cc, which defines them, uses
// these declarations.

#ifndef QUARN_SRC_TEXT_TREE_TEXT_FOR_TEST_H_
#define QUARN_SRC_TEXT_TREE_TEXT_FOR_TEST_H_

#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace Tervane {
namespace internal {

// `toString` and `fromString` through a `Dom`, on a text without NUL.
void AppendTreeText(const Message& message, WideString& out);
bool ReadTreeText(WideStringView text, Message::Visitor& receiver);

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_TEXT_TREE_TEXT_FOR_TEST_H_

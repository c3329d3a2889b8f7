// The JSON reader behind `DomReaderJson`, for the library's callers that
// want to know where a refused text stops being JSON.

#ifndef QUARN_SRC_PLATFORM_JSON_READER_H_
#define QUARN_SRC_PLATFORM_JSON_READER_H_

#include <cstddef>

#include "quarn/dom.h"
#include "src/platform/json_lexer.h"

namespace quarn {
namespace internal {

// Reads the `length` bytes of UTF-8 JSON text at `text` (not null) into
// `document`, as `DomReaderJson::FromString` does, and returns true. On
// failure returns false, leaves `document` as it was and sets `*refusal` to
// what was expected and at which byte.
[[nodiscard]] bool ReadJsonText(Dom& document, const char* text,
                                std::size_t length, JsonRefusal& refusal);

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_READER_H_

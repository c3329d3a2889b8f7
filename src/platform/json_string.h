// The JSON writer's escaping of a string, for the library's own texts that
// quote a string as the writer does (the examination's member names).
//
// Keeps no state; may run on any number of threads at once.

#ifndef QUARN_SRC_PLATFORM_JSON_STRING_H_
#define QUARN_SRC_PLATFORM_JSON_STRING_H_

#include <string>
#include <string_view>

namespace quarn {
namespace internal {

// Appends `text` to `out` as a JSON string, between quotes: the quote, the
// backslash and the bytes below 0x20 escaped (the short escapes where JSON
// has them, \u00xx for the others), every other byte as it is. `text` is
// not checked for UTF-8 (the writer checks before it calls this). Throws
// std::bad_alloc, with `out` perhaps grown by part of the text.
void AppendJsonString(std::string_view text, std::string& out);

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_STRING_H_

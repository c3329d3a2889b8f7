// Where a JSON text stops being one the reader accepts.
//
// `DomReaderJson` says why it refused a text but not where. This scan walks
// the text once, left to right, by the same rules as the reader (RFC 8259
// grammar, UTF-8, no NUL byte, integers in [-2^63, 2^64), doubles within
// range, no value nested more than 1024 levels deep, the outermost value
// being level 1) and finds the first byte at which the text can no longer
// be the start of such a text. It builds nothing and allocates nothing.
//
// The scan keeps no state and may run on any number of threads at once.

#ifndef QUARN_SRC_PLATFORM_JSON_ERROR_OFFSET_H_
#define QUARN_SRC_PLATFORM_JSON_ERROR_OFFSET_H_

#include <cstddef>

namespace quarn {
namespace internal {

// Returns true when the `length` bytes at `text` are not a JSON text the
// reader accepts, and sets `*offset` to the number of bytes before the
// point of failure: the first byte that cannot follow what precedes it, the
// first byte of a number, string escape or UTF-8 sequence that is out of
// range or ill-formed, the first byte of a value nested too deeply, or
// `length` when the text ends too early. Returns false, leaving `*offset`
// alone, for a text the reader accepts.
[[nodiscard]] bool FindJsonError(const char* text, std::size_t length,
                                 std::size_t* offset) noexcept;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_ERROR_OFFSET_H_

// Conversion between UTF-16 and UTF-8.
//
// Both functions convert every unit of the source, NUL units included, into
// the destination and return the number of units they wrote there; a result
// of 0 means nothing was converted. Sizes are 64-bit throughout, so no text
// that fits in memory is refused.
//
// Ill-formed input is not refused: each maximal ill-formed subpart (an
// unpaired surrogate; a malformed, truncated or overlong UTF-8 sequence; an
// encoded surrogate; a code point above U+10FFFF) becomes one U+FFFD, as the
// Unicode Standard recommends (chapter 3, "U+FFFD Substitution of Maximal
// Subparts"), and conversion goes on after it. The results are therefore
// always well-formed.
//
// A destination too small for the whole result receives the longest prefix
// of whole characters that fits. A UTF-8 result never needs more than 3 bytes
// per UTF-16 unit, and a UTF-16 result never more than 1 unit per UTF-8 byte.
//
// A null `source` or `destination` converts nothing.
//
// The functions keep no state and may run on any number of threads at once.

#ifndef QUARN_SRC_PLATFORM_UTF_CONVERT_H_
#define QUARN_SRC_PLATFORM_UTF_CONVERT_H_

#include <cstdint>

#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace internal {

// Converts `source_units` UTF-16 units at `source` to UTF-8 at
// `destination`, which holds `destination_size` bytes. Returns the number of
// bytes written.
std::int64_t ut_utf8_from_unicode(const Tervane::WideChar* source,
                                  std::uint64_t source_units, char* destination,
                                  std::uint64_t destination_size) noexcept;

// Converts `source_bytes` UTF-8 bytes at `source` to UTF-16 at
// `destination`, which holds `destination_units` units. Returns the number
// of units written.
std::int64_t ut_utf8_to_unicode(const char* source, std::uint64_t source_bytes,
                                Tervane::WideChar* destination,
                                std::uint64_t destination_units) noexcept;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_UTF_CONVERT_H_

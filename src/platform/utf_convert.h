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
#include "src/platform/utf_progress.h"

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

// Converts as `ut_utf8_to_unicode` does, and also tells how much of the
// source it converted: all of it, or the bytes before the first character
// that did not fit.
UtfProgress Utf8ToUnicodePrefix(const char* source, std::uint64_t source_bytes,
                                Tervane::WideChar* destination,
                                std::uint64_t destination_units) noexcept;

// The number of units `ut_utf8_to_unicode` writes for `source` when it is
// well-formed UTF-8, found by counting bytes (each byte that is no
// continuation byte starts one unit, a lead of a four-byte character two):
// much faster than converting. For ill-formed text the count may be more or
// less than what conversion writes; `Utf16Length` is exact for every text.
std::uint64_t Utf16LengthIfWellFormed(const char* source,
                                      std::uint64_t source_bytes) noexcept;

// The number of units `ut_utf8_to_unicode` writes for `source`, given room
// for all of them. Costs a conversion into scratch room on the stack.
std::uint64_t Utf16Length(const char* source,
                          std::uint64_t source_bytes) noexcept;

// The number of bytes `ut_utf8_from_unicode` writes for `source` when it is
// well-formed UTF-16, found by counting units (each surrogate as half of a
// pair), 32 a step where the CPU has AVX2: much faster than converting.
// Each unpaired surrogate, which becomes the 3 bytes of U+FFFD, takes one
// byte more than counted.
std::uint64_t Utf8LengthIfWellFormed(const Tervane::WideChar* source,
                                     std::uint64_t source_units) noexcept;

// The number of bytes `ut_utf8_from_unicode` writes for `source`, for every
// text.
std::uint64_t Utf8Length(const Tervane::WideChar* source,
                         std::uint64_t source_units) noexcept;

// Converts as `ut_utf8_from_unicode` does the longest prefix of `source`
// that holds no unpaired surrogate into `destination`, which holds
// `Utf8LengthIfWellFormed(source, source_units)` bytes, and returns what it
// read and wrote: all of `source` and all of that room exactly when the
// text is well-formed. Nothing is written past that room.
UtfProgress Utf8FromUnicodeWellFormedPrefix(const Tervane::WideChar* source,
                                            std::uint64_t source_units,
                                            char* destination) noexcept;

// Converts as `ut_utf8_from_unicode` does into `destination`, which holds
// exactly `Utf8Length(source, source_units)` bytes: fast, as with room for
// the worst case, and nothing is written past them.
void Utf8FromUnicodeExact(const Tervane::WideChar* source,
                          std::uint64_t source_units,
                          char* destination) noexcept;

// The length of the longest prefix of `source` that holds no unpaired
// surrogate: all of `source` exactly when it is well-formed UTF-16, which
// `ut_utf8_from_unicode` converts with no replacement.
std::uint64_t Utf16WellFormedPrefix(const Tervane::WideChar* source,
                                    std::uint64_t source_units) noexcept;

// The forms of the conversion loops, in the order of the CPU features they
// need: kScalar runs everywhere, kSse2 on every x86-64 CPU, kSsse3 and kAvx2
// where the CPU has those. Every path gives the same results; the two
// functions above take the fastest the CPU runs.
enum class UtfPath { kScalar, kSse2, kSsse3, kAvx2 };

// The fastest path this CPU and build run, as the C library reports the
// CPU's features (or, where it cannot tell, as the build targets).
UtfPath BestUtfPath() noexcept;
// True when `path` is BestUtfPath() or slower.
bool CanRunUtfPath(UtfPath path) noexcept;

// The two conversions on `path` (or on BestUtfPath() when the CPU does not
// run `path`), for the tests that compare the paths.
std::int64_t Utf8FromUnicodeOn(UtfPath path, const Tervane::WideChar* source,
                               std::uint64_t source_units, char* destination,
                               std::uint64_t destination_size) noexcept;
std::int64_t Utf8ToUnicodeOn(UtfPath path, const char* source,
                             std::uint64_t source_bytes,
                             Tervane::WideChar* destination,
                             std::uint64_t destination_units) noexcept;
UtfProgress Utf8ToUnicodePrefixOn(UtfPath path, const char* source,
                                  std::uint64_t source_bytes,
                                  Tervane::WideChar* destination,
                                  std::uint64_t destination_units) noexcept;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_UTF_CONVERT_H_

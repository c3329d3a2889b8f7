// Byte scans shared by the JSON reader and writer: finding the end of a run
// of string bytes that stand as they are, and telling all-ASCII text (which
// is valid UTF-8 as it stands) from the rest. Where SSE2 is there, both look
// at 16 bytes per step; the scalar loops give the same answers.

#ifndef QUARN_SRC_PLATFORM_JSON_SCAN_H_
#define QUARN_SRC_PLATFORM_JSON_SCAN_H_

#include <cstddef>

#include "src/platform/simd.h"

namespace quarn {
namespace internal {

// Returns true for the bytes that end a run of plain string bytes, which a
// JSON string holds only escaped: the quote, the backslash and the control
// bytes below 0x20.
constexpr bool IsSpecial(unsigned char byte) noexcept {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

#if QUARN_HAVE_SSE2
// One bit for each of the 16 bytes that is special.
inline unsigned SpecialMask(__m128i bytes) noexcept {
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// Returns the first special byte in [p, end), or `end`.
inline const char* FindSpecial(const char* p, const char* end) noexcept {
#if QUARN_HAVE_SSE2
  while (end - p >= 16) {
    const unsigned mask =
        SpecialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + LowestBit(mask);
    p += 16;
  }
#endif
  while (p != end && !IsSpecial(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Returns true when the `size` bytes at `text` are all ASCII, which is valid
// UTF-8 as it stands. Most strings are, and testing for it is much cheaper
// than the full UTF-8 check, above all for short strings.
inline bool IsAscii(const char* text, std::size_t size) noexcept {
  std::size_t i = 0;
#if QUARN_HAVE_SSE2
  for (; size - i >= 16; i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(bytes) != 0) return false;
  }
#endif
  unsigned char high = 0;
  for (; i < size; ++i) high |= static_cast<unsigned char>(text[i]);
  return high < 0x80;
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_SCAN_H_

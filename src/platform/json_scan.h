// Byte scans shared by the JSON reader and writer: finding the end of a run
// of string bytes that stand as they are, and telling all-ASCII text (which
// is valid UTF-8 as it stands) from the rest. Where SSE2 is there, both look
// at 16 bytes per step; the scalar loops give the same answers.
//
// The same for UTF-16 text, which the text transport of messages reads and
// writes without a tree: the end of a run of units that stand as they are,
// 16 units per step, and the one search for a NUL unit, in a NUL-terminated
// text and in a view.

#ifndef QUARN_SRC_PLATFORM_JSON_SCAN_H_
#define QUARN_SRC_PLATFORM_JSON_SCAN_H_

#include <cstddef>
#include <cstdint>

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

// Returns true for the UTF-16 units that end a run of units standing as they
// are in a JSON string of a message's text: those JSON holds only escaped
// (the quote, the backslash, units below 0x20, NUL among them) and the
// surrogates, whose pairing decides what they stand for.
template <typename Unit>
constexpr bool IsSpecialUnit(Unit unit) noexcept {
  return unit < 0x20 || unit == '"' || unit == '\\' ||
         (static_cast<std::uint32_t>(unit) & 0xF800) == 0xD800;
}

#if QUARN_HAVE_SSE2
// All ones in each of the 8 16-bit lanes whose unit is special.
inline __m128i SpecialUnits(__m128i units) noexcept {
  // Units below 0x20 compared as signed after moving 0 to the bottom.
  const __m128i flipped = _mm_xor_si128(units, _mm_set1_epi16(-0x8000));
  const __m128i control =
      _mm_cmplt_epi16(flipped, _mm_set1_epi16(-0x8000 + 0x20));
  const __m128i surrogate = _mm_cmpeq_epi16(
      _mm_and_si128(units, _mm_set1_epi16(-0x800)), _mm_set1_epi16(-0x2800));
  return _mm_or_si128(
      _mm_or_si128(control, surrogate),
      _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                   _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))));
}

// One bit (two mask bits, the low one set) for each of the 8 units that is
// special.
inline unsigned SpecialUnitMask(__m128i units) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(SpecialUnits(units)));
}
#endif

// Returns the first special unit in [p, end), or `end`.
template <typename Unit>
inline const Unit* FindSpecialUnit(const Unit* p, const Unit* end) noexcept {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
#if QUARN_HAVE_SSE2
  while (end - p >= 16) {
    const unsigned mask =
        SpecialUnitMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) |
        SpecialUnitMask(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)))
            << 16;
    if (mask != 0) return p + LowestBit(mask) / 2;
    p += 16;
  }
#endif
  while (p != end && !IsSpecialUnit(*p)) ++p;
  return p;
}

#if QUARN_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__))
// The aligned loads below read the rest of the 16 bytes that hold the
// terminator: memory the text does not own, but which lies on the same page
// (an aligned block never crosses one), so the read cannot fault. The
// address and thread sanitizers would report it (as a read past the block
// or of a neighbour's freed bytes); the bytes after the terminator never
// decide anything.
#define QUARN_READS_WHOLE_BLOCKS \
  __attribute__((no_sanitize("address", "thread")))
#else
#define QUARN_READS_WHOLE_BLOCKS
#endif

// Returns the number of units before the first NUL unit of `text`. Looks at
// the 16-byte blocks that hold the text, aligned, 32 bytes per step once
// the first block is done.
template <typename Unit>
QUARN_READS_WHOLE_BLOCKS inline std::size_t UnitsBeforeNul(
    const Unit* text) noexcept {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
#if QUARN_HAVE_SSE2
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  if (address % 2 == 0) {
    const __m128i zero = _mm_setzero_si128();
    // The aligned block that holds `text`: `text` moved back by its offset
    // in the block, so no pointer is made from an integer.
    const auto* block = reinterpret_cast<const __m128i*>(
        reinterpret_cast<const unsigned char*>(text) - (address & 15));
    // The first block: the mask bits of the units before `text` dropped.
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_cmpeq_epi16(_mm_load_si128(block), zero))) >>
                    (address & 15);
    if (mask != 0) return static_cast<std::size_t>(LowestBit(mask)) / 2;
    for (++block;; block += 2) {
      mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), zero)));
      if (mask != 0) break;
      mask = static_cast<unsigned>(_mm_movemask_epi8(
                 _mm_cmpeq_epi16(_mm_load_si128(block + 1), zero)))
             << 16;
      if (mask != 0) break;
    }
    const auto* found =
        reinterpret_cast<const unsigned char*>(block) + LowestBit(mask);
    return static_cast<std::size_t>(
               found - reinterpret_cast<const unsigned char*>(text)) /
           2;
  }
#endif
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Returns the number of units before the first NUL unit among the `limit`
// units at `text`, or `limit` when they hold none: the measure of a view.
// Reads no unit past the limit; 16 units per step where SSE2 is there.
template <typename Unit>
inline std::size_t UnitsBeforeNul(const Unit* text,
                                  std::size_t limit) noexcept {
  static_assert(sizeof(Unit) == 2, "UTF-16 units");
  std::size_t n = 0;
#if QUARN_HAVE_SSE2
  const __m128i zero = _mm_setzero_si128();
  // The bits of the NUL units among the 16 at `block`.
  const auto nul_mask = [zero](const Unit* block) noexcept {
    const __m128i low = _mm_cmpeq_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), zero);
    const __m128i high = _mm_cmpeq_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8)), zero);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
  };
  if (limit >= 16) {
    for (; limit - n >= 16; n += 16) {
      const unsigned mask = nul_mask(text + n);
      if (mask != 0) return n + static_cast<std::size_t>(LowestBit(mask));
    }
    if (n == limit) return limit;
    // The last units in one step of the 16 that end at the limit: those
    // before `n` hold no NUL, so the first one found is the first of all.
    const unsigned mask = nul_mask(text + limit - 16);
    return mask != 0 ? limit - 16 + static_cast<std::size_t>(LowestBit(mask))
                     : limit;
  }
#endif
  for (; n < limit; ++n) {
    if (text[n] == 0) return n;
  }
  return limit;
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_SCAN_H_

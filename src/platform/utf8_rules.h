// Well-formed UTF-8, as the Unicode Standard's table of well-formed byte
// sequences gives it (chapter 3, table 3-7):
//
//   U+0000..U+007F     00..7F
//   U+0080..U+07FF     C2..DF  80..BF
//   U+0800..U+0FFF     E0      A0..BF  80..BF
//   U+1000..U+CFFF     E1..EC  80..BF  80..BF
//   U+D000..U+D7FF     ED      80..9F  80..BF
//   U+E000..U+FFFF     EE..EF  80..BF  80..BF
//   U+10000..U+3FFFF   F0      90..BF  80..BF  80..BF
//   U+40000..U+FFFFF   F1..F3  80..BF  80..BF  80..BF
//   U+100000..U+10FFFF F4      80..8F  80..BF  80..BF
//
// Only the second byte of a row has a range of its own; every later byte is
// 80..BF. The table below holds, for each lead byte, the row's length and
// its second byte's range; a byte that starts no row (80..C1, F5..FF) has
// length 0. The JSON reader refuses what the table refuses, and the
// converter replaces it.

#ifndef QUARN_SRC_PLATFORM_UTF8_RULES_H_
#define QUARN_SRC_PLATFORM_UTF8_RULES_H_

#include <cstddef>
#include <cstdint>

#include "src/platform/simd.h"

namespace quarn {
namespace internal {

struct Utf8Row {
  std::uint8_t length = 0;  // bytes of the sequence; 0 for no row
  std::uint8_t low = 0;     // the second byte's range
  std::uint8_t high = 0;
};

struct Utf8Rows {
  Utf8Row row[256];
  constexpr Utf8Rows() : row() {
    for (int b = 0; b < 0x80; ++b) row[b] = Utf8Row{1, 0, 0};
    for (int b = 0xC2; b <= 0xDF; ++b) row[b] = Utf8Row{2, 0x80, 0xBF};
    for (int b = 0xE0; b <= 0xEF; ++b) row[b] = Utf8Row{3, 0x80, 0xBF};
    row[0xE0].low = 0xA0;
    row[0xED].high = 0x9F;
    for (int b = 0xF0; b <= 0xF4; ++b) row[b] = Utf8Row{4, 0x80, 0xBF};
    row[0xF0].low = 0x90;
    row[0xF4].high = 0x8F;
  }
};

inline constexpr Utf8Rows kUtf8Rows;

constexpr bool IsUtf8Continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// Returns the length of the well-formed sequence at `p`, of which `left`
// bytes (at least 1) are there to read, or 0 when none starts there.
inline std::size_t WellFormedUtf8Length(const unsigned char* p,
                                        std::size_t left) noexcept {
  const Utf8Row& row = kUtf8Rows.row[p[0]];
  if (row.length <= 1) return row.length;
  if (left < row.length || p[1] < row.low || p[1] > row.high) return 0;
  for (std::size_t k = 2; k < row.length; ++k) {
    if (!IsUtf8Continuation(p[k])) return 0;
  }
  return row.length;
}

// Returns the first byte of [p, end) that starts no well-formed sequence
// there, or `end`. Runs of ASCII go 16 bytes at a time where SSE2 is there.
inline const char* FindIllFormedUtf8(const char* p, const char* end) noexcept {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  while (q != stop) {
#if QUARN_HAVE_SSE2
    while (stop - q >= 16) {
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q))));
      if (mask != 0) {
        q += LowestBit(mask);
        break;
      }
      q += 16;
    }
    if (q == stop) break;
#endif
    if (*q < 0x80) {
      ++q;
      continue;
    }
    const std::size_t length =
        WellFormedUtf8Length(q, static_cast<std::size_t>(stop - q));
    if (length == 0) return reinterpret_cast<const char*>(q);
    q += length;
  }
  return end;
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_UTF8_RULES_H_

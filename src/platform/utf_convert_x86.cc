// The x86 kernels of the UTF-16/UTF-8 converter that every x86-64 CPU runs
// (SSE2): runs of three-byte characters encoded 8 units per step, and the
// count of the units of UTF-8 text 16 bytes per step. Also the tables of the
// block kernels of utf_convert_blocks.h, built here once for both widths.
// src/platform/utf_convert_x86.h says what each kernel takes and leaves.

#include "src/platform/utf_convert_x86.h"

#include <cstddef>
#include <cstdint>

#include "src/platform/simd.h"

namespace quarn {
namespace internal {

#if QUARN_HAVE_SSE2
std::uint64_t EncodeThreeByteRun(const Utf16Unit* source, std::uint64_t limit,
                                 unsigned char* destination) noexcept {
  const __m128i bias = _mm_set1_epi16(static_cast<short>(-0x8000));
  const __m128i below = _mm_set1_epi16(static_cast<short>(0x07FF - 0x8000));
  const __m128i top5 = _mm_set1_epi16(static_cast<short>(0xF800 - 0x10000));
  const __m128i surrogates =
      _mm_set1_epi16(static_cast<short>(0xD800 - 0x10000));
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i lead = _mm_set1_epi16(0xE0);
  const __m128i trail = _mm_set1_epi16(0x80);
  const __m128i lane0 = _mm_set_epi32(0, 0, 0, 0x00FFFFFF);
  const __m128i lane1 = _mm_set_epi32(0, 0, 0x00FFFFFF, 0);
  const __m128i lane2 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0);
  const __m128i lane3 = _mm_set_epi32(0x00FFFFFF, 0, 0, 0);
  std::uint64_t k = 0;
  while (limit - k >= 8) {
    const __m128i u =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    const __m128i wide = _mm_cmpgt_epi16(_mm_xor_si128(u, bias), below);
    const __m128i surrogate =
        _mm_cmpeq_epi16(_mm_and_si128(u, top5), surrogates);
    if (_mm_movemask_epi8(_mm_andnot_si128(surrogate, wide)) != 0xFFFF) break;
    const __m128i b0 = _mm_or_si128(_mm_srli_epi16(u, 12), lead);
    const __m128i b1 =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), low6), trail);
    const __m128i b2 = _mm_or_si128(_mm_and_si128(u, low6), trail);
    const __m128i b01 = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
    const __m128i first = _mm_unpacklo_epi16(b01, b2);
    const __m128i second = _mm_unpackhi_epi16(b01, b2);
    const auto pack = [&](__m128i w) {
      return _mm_or_si128(
          _mm_or_si128(_mm_and_si128(w, lane0),
                       _mm_srli_si128(_mm_and_si128(w, lane1), 1)),
          _mm_or_si128(_mm_srli_si128(_mm_and_si128(w, lane2), 2),
                       _mm_srli_si128(_mm_and_si128(w, lane3), 3)));
    };
    unsigned char* q = destination + 3 * k;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), pack(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 12), pack(second));
    k += 8;
  }
  return k;
}

UtfProgress CountUtf16UnitsSse2(const unsigned char* source,
                                std::uint64_t bytes) noexcept {
  const __m128i zero = _mm_setzero_si128();
  // As signed bytes, those above -65 are no continuation byte (80..BF).
  const __m128i above_trail = _mm_set1_epi8(-65);
  const __m128i four = _mm_set1_epi8(static_cast<char>(0xF0));
  std::uint64_t at = 0;
  std::uint64_t units = 0;
  while (bytes - at >= 16) {
    // Each block adds at most 2 to a byte lane: 127 blocks fit in a lane.
    std::uint64_t blocks = (bytes - at) / 16;
    if (blocks > 127) blocks = 127;
    __m128i counts = zero;
    for (; blocks != 0; --blocks, at += 16) {
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
      counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(b, above_trail));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_max_epu8(b, four), b));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    units +=
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) +
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return {at, units};
}
#endif  // QUARN_HAVE_SSE2

#if QUARN_HAVE_X86_TARGETS
constexpr ShuffleTable kEncodeTable = MakeShuffleTable(
    4, 4, 1, [](int bits) constexpr {
      return (bits & 1) != 0 ? 1 : (bits & 2) != 0 ? 2 : 3;
    });
constexpr ShuffleTable kNarrowTable = MakeShuffleTable(
    8, 2, 1, [](int bit) constexpr { return 2 - bit; });
constexpr ShuffleTable kDecodeTable = MakeShuffleTable(
    8, 2, 2, [](int bit) constexpr { return 2 * bit; });
#endif

}  // namespace internal
}  // namespace quarn

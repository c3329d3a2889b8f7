// The converter's kernels for CPUs with AVX2: this unit is compiled for
// AVX2 (-mavx2), and converter code calls it only where the CPU runs those
// instructions. It includes nothing but the kernels' header
// (src/platform/utf_convert_blocks.h says why).

#include <cstdint>

#if defined(__AVX2__)
#include "src/platform/utf_convert_blocks.h"
#include "src/platform/utf_convert_x86.h"

namespace quarn {
namespace internal {

QUARN_DEFINE_BLOCK_KERNELS(Avx2, Vector256)

namespace {

// The sum of the four 64-bit lanes of `sums`.
std::uint64_t SumOfLanes(__m256i sums) noexcept {
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

}  // namespace

UtfProgress CountUtf8BytesAvx2(const Utf16Unit* source,
                               std::uint64_t units) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wide = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i surrogate_top = _mm256_set1_epi8(0x1B);  // D800..DFFF >> 11
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
  while (units - at >= 32) {
    // A unit takes 3 bytes, 1 less below U+0800 and 1 less below U+0080; a
    // surrogate takes 2, its half of a pair's 4. Each step of 32 units
    // subtracts at most 2 from a byte lane: 127 steps fit.
    std::uint64_t steps = (units - at) / 32;
    if (steps > 127) steps = 127;
    __m256i less = zero;       // minus the bytes below 3 a unit, per byte lane
    std::uint64_t narrow = 0;  // steps whose units all lie below U+0800
    for (std::uint64_t step = 0; step != steps; ++step) {
      const Utf16Unit* const p = source + at + 32 * step;
      const __m256i u0 =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i u1 =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
      // Per unit (in an order of their own): the unit's bits from bit 7 on,
      // zero below U+0080 and below 16 below U+0800 (saturated at 255).
      const __m256i above_ascii = _mm256_packus_epi16(_mm256_srli_epi16(u0, 7),
                                                      _mm256_srli_epi16(u1, 7));
      less = _mm256_add_epi8(less, _mm256_cmpeq_epi8(above_ascii, zero));
      if (_mm256_testz_si256(above_ascii, wide) != 0) {
        ++narrow;  // Latin, Greek, Cyrillic and the like: 1 byte less each
        continue;
      }
      const __m256i top5 = _mm256_packus_epi16(_mm256_srli_epi16(u0, 11),
                                               _mm256_srli_epi16(u1, 11));
      less = _mm256_add_epi8(
          less, _mm256_add_epi8(_mm256_cmpeq_epi8(top5, zero),
                                _mm256_cmpeq_epi8(top5, surrogate_top)));
    }
    bytes += 96 * steps - 32 * narrow -
             SumOfLanes(_mm256_sad_epu8(_mm256_sub_epi8(zero, less), zero));
    at += 32 * steps;
  }
  return {at, bytes};
}

UtfProgress CountUtf16UnitsAvx2(const unsigned char* source,
                                std::uint64_t bytes) noexcept {
  // The units each byte starts, by its high four bits: 1 for 0..7 (ASCII)
  // and C..E (leads), 0 for 8..B (continuation bytes), 2 for F (leads of
  // four bytes; F8..FF are no leads, and for text with them the count is
  // not exact, as for every ill-formed text).
  const __m256i table =
      _mm256_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 2, 1, 1, 1,
                       1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 2);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t at = 0;
  __m256i sums = zero;
  while (bytes - at >= 64) {
    // Each step adds at most 2 to a byte lane of each count: 127 fit.
    std::uint64_t steps = (bytes - at) / 64;
    if (steps > 127) steps = 127;
    __m256i even = zero;
    __m256i odd = zero;
    for (; steps != 0; --steps, at += 64) {
      const auto* p = reinterpret_cast<const __m256i*>(source + at);
      const __m256i high0 =
          _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(p), 4), low4);
      const __m256i high1 = _mm256_and_si256(
          _mm256_srli_epi16(_mm256_loadu_si256(p + 1), 4), low4);
      even = _mm256_add_epi8(even, _mm256_shuffle_epi8(table, high0));
      odd = _mm256_add_epi8(odd, _mm256_shuffle_epi8(table, high1));
    }
    sums = _mm256_add_epi64(sums, _mm256_add_epi64(_mm256_sad_epu8(even, zero),
                                                   _mm256_sad_epu8(odd, zero)));
  }
  return {at, SumOfLanes(sums)};
}

}  // namespace internal
}  // namespace quarn
#endif  // __AVX2__

// Vector types of 128 bits (`Vector128`, SSSE3) and 256 bits (`Vector256`,
// AVX2) with the operations the block kernels are written in, once for
// both widths: the converter's (utf_convert_blocks.h) and the reader's
// string decoding (json_unescape_blocks.h).
//
// Included only by the headers of those kernels, and so only in the units
// that build them for their instructions (the 256-bit type only with
// AVX2). Everything here is in an unnamed namespace and forced inline, so
// each unit has its own copy, compiled for its instructions; for the same
// reason the header includes nothing but <immintrin.h>, <cstdint> and
// src/platform/utf_convert_x86.h, which define no function. Each operation
// stands for one instruction or a few, on all lanes of the vector.

#ifndef QUARN_SRC_PLATFORM_SIMD_VECTORS_H_
#define QUARN_SRC_PLATFORM_SIMD_VECTORS_H_

#include <immintrin.h>

#include <cstdint>

#include "src/platform/utf_convert_x86.h"

#define QUARN_VECTOR_OP inline __attribute__((always_inline))

namespace quarn {
namespace internal {
namespace {

// The members of a vector type `T` of `B` bits, whose intrinsics are named
// _mm<W>_..._si<B> (W empty for 128 bits): its value and how to load or
// make one.
#define QUARN_VECTOR_MEMBERS(T, W, B)                                \
  __m##B##i raw;                                                     \
  static QUARN_VECTOR_OP T Load(const void* p) noexcept {            \
    return {_mm##W##_loadu_si##B(static_cast<const __m##B##i*>(p))}; \
  }                                                                  \
  static QUARN_VECTOR_OP T Zero() noexcept {                         \
    return {_mm##W##_setzero_si##B()};                               \
  }                                                                  \
  static QUARN_VECTOR_OP T Set16(int value) noexcept {               \
    return {_mm##W##_set1_epi16(static_cast<short>(value))};         \
  }                                                                  \
  static QUARN_VECTOR_OP T Set8(int value) noexcept {                \
    return {_mm##W##_set1_epi8(static_cast<char>(value))};           \
  }

// The operations that both widths have alike, each on all lanes: bitwise
// (AndNot(a, b) is ~a & b), compares (all ones where true; Greater8 of
// signed bytes), lane arithmetic (Min8 of unsigned bytes), shifts of each
// 16-bit lane, the interleaving of the low or high halves of each 128-bit
// half (a0 b0 a1 b1 ...), the narrowing of the 16-bit lanes of two vectors
// into bytes with signed or unsigned saturation (within each 128-bit half:
// a's lanes, then b's), a byte shuffle within each 128-bit half (index
// 0x80: a zero), and the top bit of each byte, one bit a lane (Mask).
#define QUARN_VECTOR_BINARY(T, name, intrinsic) \
  QUARN_VECTOR_OP T name(T a, T b) noexcept {   \
    return {intrinsic(a.raw, b.raw)};           \
  }
#define QUARN_VECTOR_SHIFT(T, name, intrinsic) \
  template <int kBits>                         \
  QUARN_VECTOR_OP T name(T a) noexcept {       \
    return {intrinsic(a.raw, kBits)};          \
  }
#define QUARN_VECTOR_OPERATIONS(T, W, B)                         \
  QUARN_VECTOR_BINARY(T, operator&, _mm##W##_and_si##B)          \
  QUARN_VECTOR_BINARY(T, operator|, _mm##W##_or_si##B)           \
  QUARN_VECTOR_BINARY(T, operator^, _mm##W##_xor_si##B)          \
  QUARN_VECTOR_BINARY(T, AndNot, _mm##W##_andnot_si##B)          \
  QUARN_VECTOR_BINARY(T, Equal16, _mm##W##_cmpeq_epi16)          \
  QUARN_VECTOR_BINARY(T, Equal8, _mm##W##_cmpeq_epi8)            \
  QUARN_VECTOR_BINARY(T, Greater8, _mm##W##_cmpgt_epi8)          \
  QUARN_VECTOR_BINARY(T, Add16, _mm##W##_add_epi16)              \
  QUARN_VECTOR_BINARY(T, Sub8, _mm##W##_sub_epi8)                \
  QUARN_VECTOR_BINARY(T, Min8, _mm##W##_min_epu8)                \
  QUARN_VECTOR_BINARY(T, UnpackLow16, _mm##W##_unpacklo_epi16)   \
  QUARN_VECTOR_BINARY(T, UnpackHigh16, _mm##W##_unpackhi_epi16)  \
  QUARN_VECTOR_BINARY(T, UnpackLow8, _mm##W##_unpacklo_epi8)     \
  QUARN_VECTOR_BINARY(T, UnpackHigh8, _mm##W##_unpackhi_epi8)    \
  QUARN_VECTOR_BINARY(T, Shuffle, _mm##W##_shuffle_epi8)         \
  QUARN_VECTOR_BINARY(T, PackSigned16, _mm##W##_packs_epi16)     \
  QUARN_VECTOR_BINARY(T, PackUnsigned16, _mm##W##_packus_epi16)  \
  QUARN_VECTOR_SHIFT(T, ShiftRight16, _mm##W##_srli_epi16)       \
  QUARN_VECTOR_SHIFT(T, ShiftLeft16, _mm##W##_slli_epi16)        \
  QUARN_VECTOR_OP unsigned Mask(T a) noexcept {                  \
    return static_cast<unsigned>(_mm##W##_movemask_epi8(a.raw)); \
  }

// 16 lanes of bytes or 8 of 16 bits.
struct Vector128 {
  static constexpr int kHalves = 1;  // of 128 bits
  static constexpr unsigned kAllLanes = 0xFFFFu;
  // The blocks go on while this many units (bytes) are left: a block reads
  // one unit (byte) past itself, and what it writes past its own result is
  // overwritten by what the rest of the source makes.
  static constexpr std::uint64_t kEncodeLeft = 24;
  static constexpr std::uint64_t kDecodeLeft = 40;
  QUARN_VECTOR_MEMBERS(Vector128, , 128)
  // A vector of the 128-bit rows `row(0)` (and, wider, `row(1)`).
  template <typename Row>
  static QUARN_VECTOR_OP Vector128 FromRows(Row row) noexcept {
    return {row(0)};
  }
};
QUARN_VECTOR_OPERATIONS(Vector128, , 128)

// The lanes of `mask` (all ones or zero) take `a`, the others `b`.
QUARN_VECTOR_OP Vector128 Select(Vector128 mask, Vector128 a,
                                 Vector128 b) noexcept {
  return (mask & a) | AndNot(mask, b);
}
// The bytes moved up by `kBytes` (1 to 3) places, across the halves, with
// zeros before the first: lane i takes lane i - kBytes.
template <int kBytes>
QUARN_VECTOR_OP Vector128 BytesUp(Vector128 a) noexcept {
  return {_mm_slli_si128(a.raw, kBytes)};
}
// The bytes moved down by one place, across the halves, with a zero after
// the last: lane i takes lane i + 1.
QUARN_VECTOR_OP Vector128 BytesDown1(Vector128 a) noexcept {
  return {_mm_srli_si128(a.raw, 1)};
}
// Half `kHalf` of the vector.
template <int kHalf>
QUARN_VECTOR_OP __m128i Half(Vector128 a) noexcept {
  static_assert(kHalf == 0, "a vector of 128 bits is one half");
  return a.raw;
}
// True when every bit of `a` is zero.
QUARN_VECTOR_OP bool AllZero(Vector128 a) noexcept {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a.raw, _mm_setzero_si128())) ==
         0xFFFF;
}
// Stores the units of `u`, each below U+0080, as bytes.
QUARN_VECTOR_OP void StoreNarrowed(Vector128 u, unsigned char* p) noexcept {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p),
                   _mm_packus_epi16(u.raw, u.raw));
}
// Stores the bytes of `b` as units.
QUARN_VECTOR_OP void StoreWidened(Vector128 b, Utf16Unit* p) noexcept {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_unpacklo_epi8(b.raw, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8),
                   _mm_unpackhi_epi8(b.raw, zero));
}

#if defined(__AVX2__)

// 32 lanes of bytes or 16 of 16 bits, in two halves of 128 bits.
struct Vector256 {
  static constexpr int kHalves = 2;
  static constexpr unsigned kAllLanes = 0xFFFFFFFFu;
  static constexpr std::uint64_t kEncodeLeft = 40;
  static constexpr std::uint64_t kDecodeLeft = 64;
  QUARN_VECTOR_MEMBERS(Vector256, 256, 256)
  template <typename Row>
  static QUARN_VECTOR_OP Vector256 FromRows(Row row) noexcept {
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(row(0)), row(1), 1)};
  }
};
QUARN_VECTOR_OPERATIONS(Vector256, 256, 256)

// As for Vector128 above.
QUARN_VECTOR_OP Vector256 Select(Vector256 mask, Vector256 a,
                                 Vector256 b) noexcept {
  return {_mm256_blendv_epi8(b.raw, a.raw, mask.raw)};
}
template <int kBytes>
QUARN_VECTOR_OP Vector256 BytesUp(Vector256 a) noexcept {
  return {_mm256_alignr_epi8(
      a.raw, _mm256_permute2x128_si256(a.raw, a.raw, 0x08), 16 - kBytes)};
}
QUARN_VECTOR_OP Vector256 BytesDown1(Vector256 a) noexcept {
  return {_mm256_alignr_epi8(_mm256_permute2x128_si256(a.raw, a.raw, 0x81),
                             a.raw, 1)};
}
template <int kHalf>
QUARN_VECTOR_OP __m128i Half(Vector256 a) noexcept {
  return kHalf == 0 ? _mm256_castsi256_si128(a.raw)
                    : _mm256_extracti128_si256(a.raw, kHalf);
}
QUARN_VECTOR_OP bool AllZero(Vector256 a) noexcept {
  return _mm256_testz_si256(a.raw, a.raw) != 0;
}
QUARN_VECTOR_OP void StoreNarrowed(Vector256 u, unsigned char* p) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   _mm_packus_epi16(_mm256_castsi256_si128(u.raw),
                                    _mm256_extracti128_si256(u.raw, 1)));
}
QUARN_VECTOR_OP void StoreWidened(Vector256 b, Utf16Unit* p) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b.raw)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16),
                      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b.raw, 1)));
}

#endif  // __AVX2__

// A row of 16 bytes of a table, aligned to 16.
QUARN_VECTOR_OP __m128i LoadRow(const unsigned char* row) noexcept {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
}
// Stores the 16 bytes of `a` at `p`.
QUARN_VECTOR_OP void Store128(void* p, __m128i a) noexcept {
  _mm_storeu_si128(static_cast<__m128i*>(p), a);
}

}  // namespace
}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_SIMD_VECTORS_H_

// UTF-16 to UTF-8 and back.
//
// Each direction is one loop over the source. Runs of ASCII go through a fast
// path that tests and copies 16 units (or bytes) at a time with SSE2, or 4
// units (8 bytes) at a time with 64-bit word tests where SSE2 is missing.
// Runs of three-byte characters, most of the text in scripts from India
// eastwards, have a path of their own: 8 units per step with SSE2 when
// encoding, a tight scalar loop when decoding. Every other character takes
// the scalar path, one character per step.
//
// Each loop comes in two forms. Callers almost always hand over a destination
// sized for the worst case (3 bytes per UTF-16 unit, 1 unit per UTF-8 byte);
// then no character can overflow it and the loop never tests for room. Only a
// smaller destination gets the form that tests for room before each
// character and stops at the first one that does not fit.
//
// UTF-8 decoding follows the Unicode Standard's table of well-formed byte
// sequences (chapter 3, table 3-7):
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
// A maximal subpart is the longest prefix of a row that the bytes follow
// before they stop following it; it becomes one U+FFFD and decoding goes on
// at the byte that broke the row. A byte that starts no row (80..C1, F5..FF)
// is a subpart of its own.

#include "src/platform/utf_convert.h"

#include <cstdint>
#include <cstring>

#include "src/platform/simd.h"

namespace quarn {
namespace internal {

namespace {

using Tervane::WideChar;

constexpr std::uint32_t kReplacement = 0xFFFD;

// Copies the ASCII units at the start of `source`, at most `limit` of them,
// to `destination` as bytes, and returns how many it copied.
std::uint64_t CopyAsciiUnits(const WideChar* source, std::uint64_t limit,
                             unsigned char* destination) noexcept {
  std::uint64_t k = 0;
#if QUARN_HAVE_SSE2
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(-0x80));
  const __m128i zero = _mm_setzero_si128();
  while (limit - k >= 16) {
    const __m128i low =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k + 8));
    const __m128i bits = _mm_and_si128(_mm_or_si128(low, high), non_ascii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(bits, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k),
                     _mm_packus_epi16(low, high));
    k += 16;
  }
#else
  while (limit - k >= 4) {
    std::uint64_t word;
    std::memcpy(&word, source + k, sizeof word);
    if ((word & 0xFF80FF80FF80FF80u) != 0) break;
    destination[k] = static_cast<unsigned char>(source[k]);
    destination[k + 1] = static_cast<unsigned char>(source[k + 1]);
    destination[k + 2] = static_cast<unsigned char>(source[k + 2]);
    destination[k + 3] = static_cast<unsigned char>(source[k + 3]);
    k += 4;
  }
#endif
  while (k < limit && source[k] < 0x80) {
    destination[k] = static_cast<unsigned char>(source[k]);
    ++k;
  }
  return k;
}

// Copies the ASCII bytes at the start of `source`, at most `limit` of them,
// to `destination` as units, and returns how many it copied.
std::uint64_t CopyAsciiBytes(const unsigned char* source, std::uint64_t limit,
                             WideChar* destination) noexcept {
  std::uint64_t k = 0;
#if QUARN_HAVE_SSE2
  const __m128i zero = _mm_setzero_si128();
  while (limit - k >= 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k),
                     _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k + 8),
                     _mm_unpackhi_epi8(bytes, zero));
    k += 16;
  }
#else
  while (limit - k >= 8) {
    std::uint64_t word;
    std::memcpy(&word, source + k, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    for (int j = 0; j < 8; ++j) {
      destination[k + j] = static_cast<WideChar>(source[k + j]);
    }
    k += 8;
  }
#endif
  while (k < limit && source[k] < 0x80) {
    destination[k] = static_cast<WideChar>(source[k]);
    ++k;
  }
  return k;
}

#if QUARN_HAVE_SSE2
// Encodes blocks of 8 units that all take three bytes, while at least 8
// units are left of `limit`, and returns how many units it encoded. Each
// block writes 4 bytes past its 24; the caller keeps 4 more units of source
// behind `limit`, whose bytes overwrite them.
std::uint64_t EncodeThreeByteRun(const WideChar* source, std::uint64_t limit,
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
#endif

constexpr bool IsContinuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

constexpr bool InRange(unsigned char byte, unsigned lowest,
                       unsigned highest) noexcept {
  return static_cast<unsigned>(byte - lowest) <= highest - lowest;
}

// Decodes the well-formed three-byte characters at the start of `source`,
// which holds `bytes` bytes, and returns how many it decoded.
std::uint64_t DecodeThreeByteRun(const unsigned char* source,
                                 std::uint64_t bytes,
                                 WideChar* destination) noexcept {
  std::uint64_t k = 0;
  for (std::uint64_t at = 0; bytes - at >= 3; at += 3, ++k) {
    const unsigned b0 = source[at];
    const unsigned b1 = source[at + 1];
    const unsigned b2 = source[at + 2];
    if ((((b0 & 0xF0) ^ 0xE0) | ((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) !=
        0) {
      break;
    }
    const std::uint32_t c =
        ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (c < 0x800 || (c & 0xF800) == 0xD800) break;
    destination[k] = static_cast<WideChar>(c);
  }
  return k;
}

// Converts UTF-16 to UTF-8 and returns the number of bytes written. Without
// `kCheckRoom`, `destination` must hold 3 bytes for each unit of `source`.
template <bool kCheckRoom>
std::uint64_t EncodeUtf8(const WideChar* source, std::uint64_t units,
                         unsigned char* destination,
                         std::uint64_t size) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (in < units) {
    const std::uint32_t c = source[in];
    if (c < 0x80) {
      std::uint64_t limit = units - in;
      if (kCheckRoom && size - out < limit) limit = size - out;
      if (limit == 0) break;
      const std::uint64_t copied =
          CopyAsciiUnits(source + in, limit, destination + out);
      in += copied;
      out += copied;
    } else if (c < 0x800) {
      if (kCheckRoom && size - out < 2) break;
      destination[out] = static_cast<unsigned char>(0xC0 | (c >> 6));
      destination[out + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      out += 2;
      in += 1;
    } else if ((c & 0xF800) != 0xD800) {
      if (kCheckRoom && size - out < 3) break;
#if QUARN_HAVE_SSE2
      if (!kCheckRoom && units - in >= 12) {
        const std::uint64_t done =
            EncodeThreeByteRun(source + in, units - in - 4, destination + out);
        if (done != 0) {
          in += done;
          out += 3 * done;
          continue;
        }
      }
#endif
      destination[out] = static_cast<unsigned char>(0xE0 | (c >> 12));
      destination[out + 1] =
          static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      destination[out + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      out += 3;
      in += 1;
    } else if (c < 0xDC00 && units - in >= 2 &&
               (source[in + 1] & 0xFC00) == 0xDC00) {
      if (kCheckRoom && size - out < 4) break;
      const std::uint32_t code_point =
          0x10000 + ((c - 0xD800) << 10) +
          (static_cast<std::uint32_t>(source[in + 1]) - 0xDC00);
      destination[out] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
      destination[out + 1] =
          static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
      destination[out + 2] =
          static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
      destination[out + 3] =
          static_cast<unsigned char>(0x80 | (code_point & 0x3F));
      out += 4;
      in += 2;
    } else {
      // An unpaired surrogate.
      if (kCheckRoom && size - out < 3) break;
      destination[out] = 0xEF;
      destination[out + 1] = 0xBF;
      destination[out + 2] = 0xBD;
      out += 3;
      in += 1;
    }
  }
  return out;
}

// Converts UTF-8 to UTF-16 and returns the number of units written. Without
// `kCheckRoom`, `destination` must hold 1 unit for each byte of `source`.
template <bool kCheckRoom>
std::uint64_t DecodeUtf8(const unsigned char* source, std::uint64_t bytes,
                         WideChar* destination, std::uint64_t units) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (in < bytes) {
    const unsigned char lead = source[in];
    const std::uint64_t left = bytes - in;
    // The bytes of the maximal ill-formed subpart starting at `in`, for the
    // paths that fall through to the replacement below.
    std::uint64_t bad = 1;
    if (lead < 0x80) {
      std::uint64_t limit = left;
      if (kCheckRoom && units - out < limit) limit = units - out;
      if (limit == 0) break;
      const std::uint64_t copied =
          CopyAsciiBytes(source + in, limit, destination + out);
      in += copied;
      out += copied;
      continue;
    }
    if (lead < 0xE0) {
      if (lead >= 0xC2 && left >= 2 && IsContinuation(source[in + 1])) {
        if (kCheckRoom && units - out < 1) break;
        destination[out] = static_cast<WideChar>(((lead & 0x1Fu) << 6) |
                                                 (source[in + 1] & 0x3Fu));
        out += 1;
        in += 2;
        continue;
      }
    } else if (lead < 0xF0) {
      if (left >= 3 && IsContinuation(source[in + 1]) &&
          IsContinuation(source[in + 2])) {
        const std::uint32_t c = ((lead & 0x0Fu) << 12) |
                                ((source[in + 1] & 0x3Fu) << 6) |
                                (source[in + 2] & 0x3Fu);
        if (c >= 0x800 && (c & 0xF800) != 0xD800) {
          if (kCheckRoom && units - out < 1) break;
          destination[out] = static_cast<WideChar>(c);
          out += 1;
          in += 3;
          // Go on through a run of three-byte characters without going back
          // to the top for each.
          if (!kCheckRoom) {
            const std::uint64_t done =
                DecodeThreeByteRun(source + in, bytes - in, destination + out);
            in += 3 * done;
            out += done;
          }
          continue;
        }
      }
      // Ill-formed: E0 needs A0..BF second, ED needs 80..9F. A well-formed
      // second byte followed by a continuation byte would have been taken
      // above, so the subpart ends at the second byte.
      const unsigned lowest = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned highest = lead == 0xED ? 0x9F : 0xBF;
      if (left >= 2 && InRange(source[in + 1], lowest, highest)) bad = 2;
    } else if (lead < 0xF5) {
      if (left >= 4 && IsContinuation(source[in + 1]) &&
          IsContinuation(source[in + 2]) && IsContinuation(source[in + 3])) {
        const std::uint32_t c =
            ((lead & 0x07u) << 18) | ((source[in + 1] & 0x3Fu) << 12) |
            ((source[in + 2] & 0x3Fu) << 6) | (source[in + 3] & 0x3Fu);
        if (c >= 0x10000 && c <= 0x10FFFF) {
          if (kCheckRoom && units - out < 2) break;
          destination[out] = static_cast<WideChar>(0xD7C0 + (c >> 10));
          destination[out + 1] = static_cast<WideChar>(0xDC00 | (c & 0x3FF));
          out += 2;
          in += 4;
          continue;
        }
      }
      // Ill-formed: F0 needs 90..BF second, F4 needs 80..8F.
      const unsigned lowest = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned highest = lead == 0xF4 ? 0x8F : 0xBF;
      if (left >= 2 && InRange(source[in + 1], lowest, highest)) {
        bad = left >= 3 && IsContinuation(source[in + 2]) ? 3 : 2;
      }
    }
    // 80..C1, F5..FF, or a sequence that stops following its row.
    if (kCheckRoom && units - out < 1) break;
    destination[out] = static_cast<WideChar>(kReplacement);
    out += 1;
    in += bad;
  }
  return out;
}

}  // namespace

std::int64_t ut_utf8_from_unicode(const Tervane::WideChar* source,
                                  std::uint64_t source_units, char* destination,
                                  std::uint64_t destination_size) noexcept {
  if (source == nullptr || destination == nullptr) return 0;
  auto* bytes = reinterpret_cast<unsigned char*>(destination);
  const std::uint64_t written =
      destination_size / 3 >= source_units
          ? EncodeUtf8<false>(source, source_units, bytes, destination_size)
          : EncodeUtf8<true>(source, source_units, bytes, destination_size);
  return static_cast<std::int64_t>(written);
}

std::int64_t ut_utf8_to_unicode(const char* source, std::uint64_t source_bytes,
                                Tervane::WideChar* destination,
                                std::uint64_t destination_units) noexcept {
  if (source == nullptr || destination == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  const std::uint64_t written =
      destination_units >= source_bytes
          ? DecodeUtf8<false>(bytes, source_bytes, destination,
                              destination_units)
          : DecodeUtf8<true>(bytes, source_bytes, destination,
                             destination_units);
  return static_cast<std::int64_t>(written);
}

}  // namespace internal
}  // namespace quarn

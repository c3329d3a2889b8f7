// UTF-16 to UTF-8 and back: the per-character loops, the choice of path,
// and the counts built on the same rules.
//
// Each direction is one loop over the source, in one of four forms (paths),
// which give the same results:
//
// - scalar: one character per step, with runs of ASCII tested and copied a
//   64-bit word at a time;
// - SSE2 (every x86-64 CPU): runs of ASCII 16 units (or bytes) at a time,
//   and runs of three-byte characters 8 units per step when encoding;
// - SSSE3 and AVX2: blocks of mixed text, 8 or 16 UTF-16 units and 16 or 32
//   UTF-8 bytes per step, every width at once (the kernels of
//   utf_convert_blocks.h). A block that holds anything else (an unpaired
//   surrogate, an ill-formed UTF-8 sequence) is left to the SSE2 step for one
//   character, and the blocks go on after it.
//
// The path is chosen at each call from what the CPU offers
// (src/platform/simd.h): the library keeps no state of its own for it and
// runs no code when it is loaded. Tests run every path the CPU has through
// the *On functions of the header.
//
// Each loop comes in two forms. Callers mostly hand over a destination sized
// for the worst case (3 bytes per UTF-16 unit, 1 unit per UTF-8 byte); then
// no character can overflow it and the loop never tests for room. A smaller
// destination gets the form that tests for room before each character (and
// each decoding block) and stops at the first one that does not fit.
//
// UTF-8 decoding follows the rows of well-formed byte sequences of
// src/platform/utf8_rules.h, the table the JSON reader checks with too. A
// maximal subpart is the longest prefix of a row that the bytes follow
// before they stop following it; it becomes one U+FFFD and decoding goes on
// at the byte that broke the row. A byte that starts no row (80..C1, F5..FF)
// is a subpart of its own.

#include "src/platform/utf_convert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "src/platform/simd.h"
#include "src/platform/utf8_rules.h"
#include "src/platform/utf_convert_x86.h"

namespace quarn {
namespace internal {

namespace {

using Tervane::WideChar;

constexpr std::uint32_t kReplacement = 0xFFFD;

// Copies the ASCII units at the start of `source`, at most `limit` of them,
// to `destination` as bytes, and returns how many it copied.
template <UtfPath kPath>
std::uint64_t CopyAsciiUnits(const WideChar* source, std::uint64_t limit,
                             unsigned char* destination) noexcept {
  std::uint64_t k = 0;
#if QUARN_HAVE_SSE2
  if (kPath != UtfPath::kScalar) {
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
  }
#endif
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
  while (k < limit && source[k] < 0x80) {
    destination[k] = static_cast<unsigned char>(source[k]);
    ++k;
  }
  return k;
}

// Copies the ASCII bytes at the start of `source`, at most `limit` of them,
// to `destination` as units, and returns how many it copied.
template <UtfPath kPath>
std::uint64_t CopyAsciiBytes(const unsigned char* source, std::uint64_t limit,
                             WideChar* destination) noexcept {
  std::uint64_t k = 0;
#if QUARN_HAVE_SSE2
  if (kPath != UtfPath::kScalar) {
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
  }
#endif
  while (limit - k >= 8) {
    std::uint64_t word;
    std::memcpy(&word, source + k, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
    for (int j = 0; j < 8; ++j) {
      destination[k + j] = static_cast<WideChar>(source[k + j]);
    }
    k += 8;
  }
  while (k < limit && source[k] < 0x80) {
    destination[k] = static_cast<WideChar>(source[k]);
    ++k;
  }
  return k;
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

// Converts UTF-16 to UTF-8 and returns what it read and wrote. Without
// `kCheckRoom`, `destination` must hold 3 bytes for each unit of `source`,
// or exactly the bytes of the result. With `kStopAtUnpaired`, conversion
// stops at the first unpaired surrogate, before writing anything for it.
template <bool kCheckRoom, UtfPath kPath, bool kStopAtUnpaired = false>
UtfProgress EncodeUtf8(const WideChar* source, std::uint64_t units,
                       unsigned char* destination,
                       std::uint64_t size) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (in < units) {
#if QUARN_HAVE_X86_TARGETS
    if (!kCheckRoom && (kPath == UtfPath::kSsse3 || kPath == UtfPath::kAvx2) &&
        units - in >= 40) {
      const auto* const from = reinterpret_cast<const Utf16Unit*>(source + in);
      const UtfProgress done =
          kPath == UtfPath::kAvx2
              ? EncodeBlocksAvx2(from, units - in, destination + out)
              : EncodeBlocksSsse3(from, units - in, destination + out);
      in += done.read;
      out += done.written;
      if (in == units) break;
    }
#endif
    const std::uint32_t c = source[in];
    if (c < 0x80) {
      std::uint64_t limit = units - in;
      if (kCheckRoom && size - out < limit) limit = size - out;
      if (limit == 0) break;
      const std::uint64_t copied =
          CopyAsciiUnits<kPath>(source + in, limit, destination + out);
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
      if (!kCheckRoom && kPath != UtfPath::kScalar && units - in >= 12) {
        const std::uint64_t done =
            EncodeThreeByteRun(reinterpret_cast<const Utf16Unit*>(source + in),
                               units - in - 4, destination + out);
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
      if (kStopAtUnpaired || (kCheckRoom && size - out < 3)) break;
      destination[out] = 0xEF;
      destination[out + 1] = 0xBF;
      destination[out + 2] = 0xBD;
      out += 3;
      in += 1;
    }
  }
  return {in, out};
}

// What the bytes at the start of a text make by the table above, when the
// first of them is not ASCII: a character, its code point and length; or
// the maximal ill-formed subpart they start, its length, with U+FFFD to
// stand for it.
struct Utf8Sequence {
  std::uint32_t code_point;
  std::uint32_t length;
  bool well_formed;
};

// Reads the sequence at `source`, which holds `left` bytes (at least one,
// the first in 80..FF), by the rows of src/platform/utf8_rules.h.
inline Utf8Sequence ReadSequence(const unsigned char* source,
                                 std::uint64_t left) noexcept {
  const Utf8Row& row = kUtf8Rows.row[source[0]];
  if (row.length == 0 || left < 2 || source[1] < row.low ||
      source[1] > row.high) {
    // A byte that starts no row, or a lead whose second byte breaks it: a
    // subpart of its own.
    return {kReplacement, 1, false};
  }
  const std::uint32_t c1 = source[1] & 0x3Fu;
  if (row.length == 2) return {((source[0] & 0x1Fu) << 6) | c1, 2, true};
  // A subpart ends at the first byte that does not continue the row.
  if (left < 3 || !IsUtf8Continuation(source[2])) {
    return {kReplacement, 2, false};
  }
  const std::uint32_t c2 = source[2] & 0x3Fu;
  if (row.length == 3) {
    return {((source[0] & 0x0Fu) << 12) | (c1 << 6) | c2, 3, true};
  }
  if (left < 4 || !IsUtf8Continuation(source[3])) {
    return {kReplacement, 3, false};
  }
  return {((source[0] & 0x07u) << 18) | (c1 << 12) | (c2 << 6) |
              (source[3] & 0x3Fu),
          4, true};
}

// Converts UTF-8 to UTF-16 into `destination`, which holds `units` units,
// and returns what it read and wrote. Without `kCheckRoom`, `destination`
// must hold 1 unit for each byte of `source`; with it, conversion stops at
// the first character that does not fit.
template <bool kCheckRoom, UtfPath kPath>
UtfProgress DecodeUtf8(const unsigned char* source, std::uint64_t bytes,
                       WideChar* destination, std::uint64_t units) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (in < bytes) {
#if QUARN_HAVE_X86_TARGETS
    // With room to check, the blocks see no more bytes than units are left:
    // as no byte makes more than one unit, what they write then stays
    // within the room.
    std::uint64_t block_bytes = bytes - in;
    if (kCheckRoom && units - out < block_bytes) block_bytes = units - out;
    if ((kPath == UtfPath::kSsse3 || kPath == UtfPath::kAvx2) &&
        block_bytes >= 48) {
      auto* const to = reinterpret_cast<Utf16Unit*>(destination + out);
      const UtfProgress done =
          kPath == UtfPath::kAvx2
              ? DecodeBlocksAvx2(source + in, block_bytes, to)
              : DecodeBlocksSsse3(source + in, block_bytes, to);
      in += done.read;
      out += done.written;
      if (in == bytes) break;
    }
#endif
    if (source[in] < 0x80) {
      std::uint64_t limit = bytes - in;
      if (kCheckRoom && units - out < limit) limit = units - out;
      if (limit == 0) break;
      const std::uint64_t copied =
          CopyAsciiBytes<kPath>(source + in, limit, destination + out);
      in += copied;
      out += copied;
      continue;
    }
    const Utf8Sequence sequence = ReadSequence(source + in, bytes - in);
    if (sequence.code_point >= 0x10000) {
      if (kCheckRoom && units - out < 2) break;
      destination[out] =
          static_cast<WideChar>(0xD7C0 + (sequence.code_point >> 10));
      destination[out + 1] =
          static_cast<WideChar>(0xDC00 | (sequence.code_point & 0x3FF));
      out += 2;
      in += 4;
      continue;
    }
    // A character of two or three bytes, or U+FFFD for an ill-formed
    // subpart.
    if (kCheckRoom && units - out < 1) break;
    destination[out] = static_cast<WideChar>(sequence.code_point);
    out += 1;
    in += sequence.length;
    if (sequence.length == 3) {
      // Go on through a run of three-byte characters without going back to
      // the top for each.
      std::uint64_t limit = bytes - in;
      if (kCheckRoom && (units - out) < limit / 3) limit = 3 * (units - out);
      const std::uint64_t done =
          DecodeThreeByteRun(source + in, limit, destination + out);
      in += 3 * done;
      out += done;
    }
  }
  return {in, out};
}

// Returns what `run` returns when called with `path` as a constant of its
// type (a `std::integral_constant`), so that each loop is compiled once per
// path and the path is chosen once per call.
template <typename Run>
auto OnPath(UtfPath path, Run run) noexcept {
  using P = UtfPath;
  switch (path) {
    case P::kScalar:
      return run(std::integral_constant<P, P::kScalar>());
    case P::kSse2:
      return run(std::integral_constant<P, P::kSse2>());
    case P::kSsse3:
      return run(std::integral_constant<P, P::kSsse3>());
    case P::kAvx2:
      break;
  }
  return run(std::integral_constant<P, P::kAvx2>());
}

template <bool kCheckRoom, bool kStopAtUnpaired = false>
UtfProgress EncodeOn(UtfPath path, const WideChar* source, std::uint64_t units,
                     unsigned char* destination, std::uint64_t size) noexcept {
  return OnPath(path, [&](auto on) noexcept {
    return EncodeUtf8<kCheckRoom, decltype(on)::value, kStopAtUnpaired>(
        source, units, destination, size);
  });
}

template <bool kCheckRoom>
UtfProgress DecodeOn(UtfPath path, const unsigned char* source,
                     std::uint64_t bytes, WideChar* destination,
                     std::uint64_t units) noexcept {
  return OnPath(path, [&](auto on) noexcept {
    return DecodeUtf8<kCheckRoom, decltype(on)::value>(source, bytes,
                                                       destination, units);
  });
}

}  // namespace

UtfPath BestUtfPath() noexcept {
  if (CpuHasAvx2()) return UtfPath::kAvx2;
  if (CpuHasSsse3()) return UtfPath::kSsse3;
  return QUARN_HAVE_SSE2 ? UtfPath::kSse2 : UtfPath::kScalar;
}

bool CanRunUtfPath(UtfPath path) noexcept {
  return static_cast<int>(path) <= static_cast<int>(BestUtfPath());
}

std::int64_t Utf8FromUnicodeOn(UtfPath path, const Tervane::WideChar* source,
                               std::uint64_t source_units, char* destination,
                               std::uint64_t destination_size) noexcept {
  if (source == nullptr || destination == nullptr) return 0;
  if (!CanRunUtfPath(path)) path = BestUtfPath();
  auto* bytes = reinterpret_cast<unsigned char*>(destination);
  const UtfProgress done =
      destination_size / 3 >= source_units
          ? EncodeOn<false>(path, source, source_units, bytes, destination_size)
          : EncodeOn<true>(path, source, source_units, bytes, destination_size);
  return static_cast<std::int64_t>(done.written);
}

UtfProgress Utf8ToUnicodePrefixOn(UtfPath path, const char* source,
                                  std::uint64_t source_bytes,
                                  Tervane::WideChar* destination,
                                  std::uint64_t destination_units) noexcept {
  if (source == nullptr || destination == nullptr) return {0, 0};
  if (!CanRunUtfPath(path)) path = BestUtfPath();
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  return destination_units >= source_bytes
             ? DecodeOn<false>(path, bytes, source_bytes, destination,
                               destination_units)
             : DecodeOn<true>(path, bytes, source_bytes, destination,
                              destination_units);
}

std::int64_t Utf8ToUnicodeOn(UtfPath path, const char* source,
                             std::uint64_t source_bytes,
                             Tervane::WideChar* destination,
                             std::uint64_t destination_units) noexcept {
  return static_cast<std::int64_t>(
      Utf8ToUnicodePrefixOn(path, source, source_bytes, destination,
                            destination_units)
          .written);
}

namespace {

// Texts too short for a vector block never need to know the CPU.
UtfPath PathFor(std::uint64_t length, std::uint64_t block) noexcept {
  return length >= block
             ? BestUtfPath()
             : (QUARN_HAVE_SSE2 ? UtfPath::kSse2 : UtfPath::kScalar);
}

}  // namespace

std::int64_t ut_utf8_from_unicode(const Tervane::WideChar* source,
                                  std::uint64_t source_units, char* destination,
                                  std::uint64_t destination_size) noexcept {
  return Utf8FromUnicodeOn(PathFor(source_units, 40), source, source_units,
                           destination, destination_size);
}

std::int64_t ut_utf8_to_unicode(const char* source, std::uint64_t source_bytes,
                                Tervane::WideChar* destination,
                                std::uint64_t destination_units) noexcept {
  return static_cast<std::int64_t>(
      Utf8ToUnicodePrefix(source, source_bytes, destination, destination_units)
          .written);
}

UtfProgress Utf8ToUnicodePrefix(const char* source, std::uint64_t source_bytes,
                                Tervane::WideChar* destination,
                                std::uint64_t destination_units) noexcept {
  return Utf8ToUnicodePrefixOn(PathFor(source_bytes, 48), source, source_bytes,
                               destination, destination_units);
}

std::uint64_t Utf16LengthIfWellFormed(const char* source,
                                      std::uint64_t source_bytes) noexcept {
  if (source == nullptr) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  std::uint64_t at = 0;
  std::uint64_t units = 0;
#if QUARN_HAVE_SSE2
  const UtfProgress blocks =
#if QUARN_HAVE_X86_TARGETS
      source_bytes >= 256 && CpuHasAvx2()
          ? CountUtf16UnitsAvx2(bytes, source_bytes)
          :
#endif
          CountUtf16UnitsSse2(bytes, source_bytes);
  at = blocks.read;
  units = blocks.written;
#endif
  for (; at < source_bytes; ++at) {
    // Every byte but a continuation byte starts a unit, and a lead of a
    // four-byte character starts two.
    units += static_cast<std::uint64_t>(!IsUtf8Continuation(bytes[at])) +
             static_cast<std::uint64_t>(bytes[at] >= 0xF0);
  }
  return units;
}

std::uint64_t Utf16Length(const char* source,
                          std::uint64_t source_bytes) noexcept {
  if (source == nullptr) return 0;
  // Converted piece by piece into scratch room; each piece ends after its
  // last whole character, so the pieces convert as the whole text does.
  constexpr std::uint64_t kRoom = 256;
  Tervane::WideChar scratch[kRoom];
  std::uint64_t at = 0;
  std::uint64_t units = 0;
  while (at < source_bytes) {
    const UtfProgress piece =
        Utf8ToUnicodePrefix(source + at, source_bytes - at, scratch, kRoom);
    at += piece.read;
    units += piece.written;
  }
  return units;
}

std::uint64_t Utf8LengthIfWellFormed(const Tervane::WideChar* source,
                                     std::uint64_t source_units) noexcept {
  if (source == nullptr) return 0;
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
#if QUARN_HAVE_X86_TARGETS
  if (source_units >= 64 && CpuHasAvx2()) {
    const UtfProgress blocks = CountUtf8BytesAvx2(
        reinterpret_cast<const Utf16Unit*>(source), source_units);
    at = blocks.read;
    bytes = blocks.written;
  }
#endif
  for (; at < source_units; ++at) {
    const std::uint32_t c = source[at];
    // A surrogate is taken as half of a pair, whose 4 bytes it shares.
    bytes += c < 0x80 ? 1 : c < 0x800 || (c & 0xF800) == 0xD800 ? 2 : 3;
  }
  return bytes;
}

std::uint64_t Utf8Length(const Tervane::WideChar* source,
                         std::uint64_t source_units) noexcept {
  if (source == nullptr) return 0;
  std::uint64_t at = 0;
  std::uint64_t bytes = 0;
  for (;;) {
    // Well-formed pieces are counted as such, and each unpaired surrogate
    // between them becomes the 3 bytes of U+FFFD.
    const std::uint64_t piece =
        Utf16WellFormedPrefix(source + at, source_units - at);
    bytes += Utf8LengthIfWellFormed(source + at, piece);
    at += piece;
    if (at == source_units) return bytes;
    bytes += 3;
    at += 1;
  }
}

UtfProgress Utf8FromUnicodeWellFormedPrefix(const Tervane::WideChar* source,
                                            std::uint64_t source_units,
                                            char* destination) noexcept {
  if (source == nullptr || destination == nullptr) return {0, 0};
  // The loops write past what they report only within the bytes of the
  // units left (utf_convert_x86.h), which the count takes as at least one
  // each; so room counted for well-formed text is enough up to the first
  // unpaired surrogate, the only unit the count gives fewer bytes.
  return EncodeOn<false, true>(PathFor(source_units, 40), source, source_units,
                               reinterpret_cast<unsigned char*>(destination),
                               0);
}

void Utf8FromUnicodeExact(const Tervane::WideChar* source,
                          std::uint64_t source_units,
                          char* destination) noexcept {
  if (source == nullptr || destination == nullptr) return;
  // The loops write past what they report only within the bytes of the
  // units left (utf_convert_x86.h), so exact room is enough for the form
  // that never checks for room.
  (void)EncodeOn<false>(PathFor(source_units, 40), source, source_units,
                        reinterpret_cast<unsigned char*>(destination), 0);
}

std::uint64_t Utf16WellFormedPrefix(const Tervane::WideChar* source,
                                    std::uint64_t source_units) noexcept {
  if (source == nullptr) return 0;
  std::uint64_t at = 0;
#if QUARN_HAVE_SSE2
  // 8 units a step, while each high surrogate is followed by a low one and
  // each low one (after the first unit) follows a high one: unit i is high
  // exactly when unit i + 1 is low.
  if (source_units >= 9 && (source[0] & 0xFC00) != 0xDC00) {
    const __m128i top6 = _mm_set1_epi16(static_cast<short>(-0x400));
    const __m128i high = _mm_set1_epi16(static_cast<short>(-0x2800));
    const __m128i low = _mm_set1_epi16(static_cast<short>(-0x2400));
    while (source_units - at >= 9) {
      const __m128i units =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
      const __m128i next =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 1));
      const __m128i unpaired =
          _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(units, top6), high),
                        _mm_cmpeq_epi16(_mm_and_si128(next, top6), low));
      if (_mm_movemask_epi8(unpaired) != 0) break;
      at += 8;
    }
    // The loop below starts at a character: a pair the steps ended in the
    // middle of starts a unit before.
    if (at != 0 && (source[at - 1] & 0xFC00) == 0xD800) --at;
  }
#endif
  while (at < source_units) {
    const std::uint32_t unit = source[at];
    if ((unit & 0xF800) != 0xD800) {
      ++at;
    } else if (unit < 0xDC00 && source_units - at >= 2 &&
               (source[at + 1] & 0xFC00) == 0xDC00) {
      at += 2;
    } else {
      break;
    }
  }
  return at;
}

}  // namespace internal
}  // namespace quarn

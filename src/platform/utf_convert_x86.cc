// The x86 kernels of the UTF-16/UTF-8 converter: runs of three-byte
// characters encoded 8 units per step with SSE2, and blocks of mixed text
// with SSSE3 and AVX2, 8 or 16 UTF-16 units and 16 or 32 UTF-8 bytes per
// step, every width at once (src/platform/utf_convert_x86.h says what each
// takes and leaves). Encoding turns each unit into the bytes it stands for
// (a surrogate of a pair into two of the pair's four), decoding turns each
// byte that ends a character into the unit it stands for, and a byte
// shuffle from a table, indexed by the widths, closes the gaps. A block that
// holds anything else (an unpaired surrogate, ill-formed UTF-8) stops the
// run, and the per-character loops of utf_convert.cc take it.

#include "src/platform/utf_convert_x86.h"

#include <cstddef>
#include <cstdint>

#include "src/platform/simd.h"

namespace quarn {
namespace internal {

using Tervane::WideChar;

#if QUARN_HAVE_SSE2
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
namespace {

// Encoding puts each of 4 units in a 32-bit lane as the bytes it stands for
// (b0 b1 b2, unused ones zero). The key of 4 lanes holds 2 bits per unit:
// bit 0 set for a unit of one byte, bit 1 for a unit of at most two bytes
// (a surrogate of a pair counts as two). The entry gathers the bytes in
// order and gives their count.
struct EncodeTable {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char length[256];
  constexpr EncodeTable() : shuffle(), length() {
    for (int key = 0; key < 256; ++key) {
      int at = 0;
      for (int unit = 0; unit < 4; ++unit) {
        const int bits = (key >> (2 * unit)) & 3;
        const int bytes = (bits & 1) != 0 ? 1 : (bits & 2) != 0 ? 2 : 3;
        for (int b = 0; b < bytes; ++b) {
          shuffle[key][at++] = static_cast<unsigned char>(4 * unit + b);
        }
      }
      length[key] = static_cast<unsigned char>(at);
      for (int rest = at; rest < 16; ++rest) shuffle[key][rest] = 0x80;
    }
  }
};

// Decoding puts the unit of each byte that ends a character in a 16-bit
// lane. The key of 8 lanes has a bit for each byte that ends a character;
// the entry gathers those lanes in order and gives their count.
struct DecodeTable {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char count[256];
  constexpr DecodeTable() : shuffle(), count() {
    for (int key = 0; key < 256; ++key) {
      std::size_t at = 0;
      for (int lane = 0; lane < 8; ++lane) {
        if (((key >> lane) & 1) == 0) continue;
        shuffle[key][at] = static_cast<unsigned char>(2 * lane);
        shuffle[key][at + 1] = static_cast<unsigned char>(2 * lane + 1);
        at += 2;
      }
      count[key] = static_cast<unsigned char>(at / 2);
      for (std::size_t rest = at; rest < 16; ++rest) shuffle[key][rest] = 0x80;
    }
  }
};

constexpr EncodeTable kEncodeTable;
constexpr DecodeTable kDecodeTable;

// The lanes of `mask` (all ones or zero) take `a`, the others `b`.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) noexcept {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The encoding of 8 units: the 32-bit lanes of units 0-3 and of units 4-7,
// and the 16-bit lane masks of one-byte units and of units of at most two
// bytes. `previous` holds the unit before `u` in its lane 0. Returns false,
// computing nothing, when a surrogate in `u` is not one of a pair whose two
// halves lie in `previous`, `u` and `next` (the units from the second on).
struct EncodedUnits {
  __m128i first, second, one, two;
};

QUARN_TARGET_SSSE3 inline bool EncodeUnits(__m128i u, __m128i previous,
                                           __m128i next,
                                           EncodedUnits& out) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one =
      _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(-0x80)), zero);
  __m128i two = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(-0x800)), zero);
  const __m128i top5 = _mm_set1_epi16(-0x800);       // 0xF800
  const __m128i top6 = _mm_set1_epi16(-0x400);       // 0xFC00
  const __m128i high_tag = _mm_set1_epi16(-0x2800);  // 0xD800
  const __m128i low_tag = _mm_set1_epi16(-0x2400);   // 0xDC00
  const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(u, top5), high_tag);
  const __m128i last = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)),
                                    _mm_set1_epi16(0x80));
  const __m128i lead2 =
      _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
  const __m128i lead3 =
      _mm_or_si128(_mm_srli_epi16(u, 12), _mm_set1_epi16(0xE0));
  const __m128i middle =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0x3F)),
                   _mm_set1_epi16(0x80));
  __m128i b0 = Select(one, u, Select(two, lead2, lead3));
  __m128i b1 = Select(two, last, middle);
  const __m128i b2 = last;
  if (_mm_movemask_epi8(surrogate) != 0) {
    // Unit i is a low surrogate exactly when unit i - 1 is a high one, and
    // unit i a high one exactly when unit i + 1 is a low one.
    const __m128i before = _mm_or_si128(_mm_slli_si128(u, 2), previous);
    const __m128i high = _mm_cmpeq_epi16(_mm_and_si128(u, top6), high_tag);
    const __m128i low = _mm_cmpeq_epi16(_mm_and_si128(u, top6), low_tag);
    const __m128i high_before =
        _mm_cmpeq_epi16(_mm_and_si128(before, top6), high_tag);
    const __m128i low_after =
        _mm_cmpeq_epi16(_mm_and_si128(next, top6), low_tag);
    if (_mm_movemask_epi8(low) != _mm_movemask_epi8(high_before) ||
        _mm_movemask_epi8(high) != _mm_movemask_epi8(low_after)) {
      return false;
    }
    // A pair's code point c is 0x10000 + (high's 10 bits << 10) + low's 10
    // bits; its bytes are F0|c>>18, 80|(c>>12 & 3F), 80|(c>>6 & 3F),
    // 80|(c & 3F). The high unit writes the first two (c >> 10 is its 10
    // bits + 0x40), the low unit the last two (c >> 6 & 0x30 is the high
    // unit's lowest 2 bits).
    const __m128i plane = _mm_add_epi16(_mm_and_si128(u, _mm_set1_epi16(0x3FF)),
                                        _mm_set1_epi16(0x40));
    const __m128i high_b0 =
        _mm_or_si128(_mm_srli_epi16(plane, 8), _mm_set1_epi16(0xF0));
    const __m128i high_b1 = _mm_or_si128(
        _mm_and_si128(_mm_srli_epi16(plane, 2), _mm_set1_epi16(0x3F)),
        _mm_set1_epi16(0x80));
    const __m128i low_b0 = _mm_or_si128(
        _mm_or_si128(
            _mm_slli_epi16(_mm_and_si128(before, _mm_set1_epi16(3)), 4),
            _mm_and_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xF))),
        _mm_set1_epi16(0x80));
    b0 = Select(high, high_b0, Select(low, low_b0, b0));
    b1 = Select(high, high_b1, Select(low, last, b1));
    two = _mm_or_si128(two, surrogate);
  }
  const __m128i b01 = _mm_or_si128(b0, _mm_slli_epi16(b1, 8));
  out.first = _mm_unpacklo_epi16(b01, b2);
  out.second = _mm_unpackhi_epi16(b01, b2);
  out.one = one;
  out.two = two;
  return true;
}

// The key of the units 4k to 4k + 3 from the byte masks of `EncodedUnits`.
inline unsigned EncodeKey(unsigned one, unsigned two, int k) noexcept {
  return ((one >> (8 * k)) & 0x55u) | (((two >> (8 * k)) & 0x55u) << 1);
}

// Writes the bytes of 4 lanes of `lanes` at `destination`, whose room holds
// 16 bytes, and returns how many count.
QUARN_TARGET_SSSE3 inline unsigned StoreEncoded(
    __m128i lanes, unsigned key, unsigned char* destination) noexcept {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(destination),
      _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                  kEncodeTable.shuffle[key]))));
  return kEncodeTable.length[key];
}

// After the blocks: a pair cut by the end of the last block goes back whole
// to the caller, who knows what follows it.
inline UtfProgress EndBlocks(const WideChar* source, std::uint64_t in,
                             std::uint64_t out) noexcept {
  if (in != 0 && (source[in - 1] & 0xFC00) == 0xD800) return {in - 1, out - 2};
  return {in, out};
}

}  // namespace

// A store writes up to 12 bytes past a block's own; the 16 units or more
// left behind the block write at least 16 bytes over them, so nothing is
// left written past the whole result.
QUARN_TARGET_SSSE3 UtfProgress
EncodeBlocksSsse3(const WideChar* source, std::uint64_t units,
                  unsigned char* destination) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (units - in >= 24) {
    const WideChar* const p = source + in;
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(
            _mm_and_si128(u, _mm_set1_epi16(-0x80)), _mm_setzero_si128())) ==
        0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + out),
                       _mm_packus_epi16(u, u));
      in += 8;
      out += 8;
      continue;
    }
    const __m128i previous = _mm_cvtsi32_si128(in != 0 ? p[-1] : 0);
    const __m128i next =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    EncodedUnits e;
    if (!EncodeUnits(u, previous, next, e)) break;
    const unsigned one = static_cast<unsigned>(_mm_movemask_epi8(e.one));
    const unsigned two = static_cast<unsigned>(_mm_movemask_epi8(e.two));
    out += StoreEncoded(e.first, EncodeKey(one, two, 0), destination + out);
    out += StoreEncoded(e.second, EncodeKey(one, two, 1), destination + out);
    in += 8;
  }
  return EndBlocks(source, in, out);
}

namespace {

// The lanes of `mask` take `a`, the others `b`.
QUARN_TARGET_AVX2 inline __m256i Select256(__m256i mask, __m256i a,
                                           __m256i b) noexcept {
  return _mm256_blendv_epi8(b, a, mask);
}

// Gathers the bytes of the 4 lanes in each half of `lanes`, by the keys of
// the low and the high half.
QUARN_TARGET_AVX2 inline __m256i ShuffleEncoded(__m256i lanes, unsigned low_key,
                                                unsigned high_key) noexcept {
  const __m256i table = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(
          reinterpret_cast<const __m128i*>(kEncodeTable.shuffle[low_key]))),
      _mm_load_si128(
          reinterpret_cast<const __m128i*>(kEncodeTable.shuffle[high_key])),
      1);
  return _mm256_shuffle_epi8(lanes, table);
}

}  // namespace

// The widths of all 16 units of a block in one pass of 256-bit operations.
QUARN_TARGET_AVX2 UtfProgress
EncodeBlocksAvx2(const WideChar* source, std::uint64_t units,
                 unsigned char* destination) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top5 = _mm256_set1_epi16(-0x800);
  const __m256i top6 = _mm256_set1_epi16(-0x400);
  const __m256i high_tag = _mm256_set1_epi16(-0x2800);
  const __m256i low_tag = _mm256_set1_epi16(-0x2400);
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i trail = _mm256_set1_epi16(0x80);
  while (units - in >= 40) {
    const WideChar* const p = source + in;
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i one =
        _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(-0x80)), zero);
    if (static_cast<unsigned>(_mm256_movemask_epi8(one)) == 0xFFFFFFFFu) {
      const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(u),
                                              _mm256_extracti128_si256(u, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out), packed);
      in += 16;
      out += 16;
      continue;
    }
    __m256i two = _mm256_cmpeq_epi16(_mm256_and_si256(u, top5), zero);
    const __m256i surrogate =
        _mm256_cmpeq_epi16(_mm256_and_si256(u, top5), high_tag);
    const __m256i last = _mm256_or_si256(_mm256_and_si256(u, low6), trail);
    const __m256i lead2 =
        _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_set1_epi16(0xC0));
    const __m256i lead3 =
        _mm256_or_si256(_mm256_srli_epi16(u, 12), _mm256_set1_epi16(0xE0));
    const __m256i middle =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(u, 6), low6), trail);
    __m256i b0 = Select256(one, u, Select256(two, lead2, lead3));
    __m256i b1 = Select256(two, last, middle);
    if (_mm256_movemask_epi8(surrogate) != 0) {
      // The units shifted by one: from memory, or at the start, where the
      // unit before is unknown (and taken as no surrogate), from `u`.
      const __m256i before =
          in != 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1))
                  : _mm256_alignr_epi8(u, _mm256_permute2x128_si256(u, u, 0x08),
                                       14);
      const __m256i after =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      const __m256i high =
          _mm256_cmpeq_epi16(_mm256_and_si256(u, top6), high_tag);
      const __m256i low =
          _mm256_cmpeq_epi16(_mm256_and_si256(u, top6), low_tag);
      const unsigned high_before = static_cast<unsigned>(_mm256_movemask_epi8(
          _mm256_cmpeq_epi16(_mm256_and_si256(before, top6), high_tag)));
      const unsigned low_after = static_cast<unsigned>(_mm256_movemask_epi8(
          _mm256_cmpeq_epi16(_mm256_and_si256(after, top6), low_tag)));
      if (static_cast<unsigned>(_mm256_movemask_epi8(low)) != high_before ||
          static_cast<unsigned>(_mm256_movemask_epi8(high)) != low_after) {
        break;
      }
      const __m256i plane =
          _mm256_add_epi16(_mm256_and_si256(u, _mm256_set1_epi16(0x3FF)),
                           _mm256_set1_epi16(0x40));
      const __m256i high_b0 =
          _mm256_or_si256(_mm256_srli_epi16(plane, 8), _mm256_set1_epi16(0xF0));
      const __m256i high_b1 = _mm256_or_si256(
          _mm256_and_si256(_mm256_srli_epi16(plane, 2), low6), trail);
      const __m256i low_b0 = _mm256_or_si256(
          _mm256_or_si256(
              _mm256_slli_epi16(_mm256_and_si256(before, _mm256_set1_epi16(3)),
                                4),
              _mm256_and_si256(_mm256_srli_epi16(u, 6),
                               _mm256_set1_epi16(0xF))),
          trail);
      b0 = Select256(high, high_b0, Select256(low, low_b0, b0));
      b1 = Select256(high, high_b1, Select256(low, last, b1));
      two = _mm256_or_si256(two, surrogate);
    }
    const __m256i b01 = _mm256_or_si256(b0, _mm256_slli_epi16(b1, 8));
    // In-lane: units 0-3 and 8-11, then 4-7 and 12-15.
    const __m256i first = _mm256_unpacklo_epi16(b01, last);
    const __m256i second = _mm256_unpackhi_epi16(b01, last);
    const unsigned ones = static_cast<unsigned>(_mm256_movemask_epi8(one));
    const unsigned twos = static_cast<unsigned>(_mm256_movemask_epi8(two));
    const unsigned k0 = EncodeKey(ones, twos, 0);
    const unsigned k1 = EncodeKey(ones, twos, 1);
    const unsigned k2 = EncodeKey(ones, twos, 2);
    const unsigned k3 = EncodeKey(ones, twos, 3);
    const __m256i a = ShuffleEncoded(first, k0, k2);
    const __m256i b = ShuffleEncoded(second, k1, k3);
    unsigned char* q = destination + out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(a));
    q += kEncodeTable.length[k0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(b));
    q += kEncodeTable.length[k1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                     _mm256_extracti128_si256(a, 1));
    q += kEncodeTable.length[k2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                     _mm256_extracti128_si256(b, 1));
    q += kEncodeTable.length[k3];
    out = static_cast<std::uint64_t>(q - destination);
    in += 16;
  }
  return EndBlocks(source, in, out);
}

namespace {

// The units of the characters that end in the 16 bytes `b`, which start at
// a character's first byte; `after` holds the 16 bytes from the second on.
// Each byte that ends a character stands for its unit (of a four-byte
// character, for the low surrogate), and the third byte of a four-byte
// character for the high surrogate. Returns false when a character ending
// in `b` is ill-formed. Otherwise `ends` has a bit for each byte that ends a
// character, `units` one for each byte that stands for a unit, and
// `low`/`high` hold those units in the 16-bit lanes of bytes 0-7 and 8-15.
struct DecodedBytes {
  __m128i low, high;
  unsigned ends, units;
};

QUARN_TARGET_SSSE3 inline bool DecodeBytes(__m128i b, __m128i after,
                                           DecodedBytes& out) noexcept {
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i top2 = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i trail = _mm_set1_epi8(static_cast<char>(0x80));
  const auto continuation = [&](__m128i x) {
    return _mm_cmpeq_epi8(_mm_and_si128(x, top2), trail);
  };
  const auto byte = [](int value) {
    return _mm_set1_epi8(static_cast<char>(value));
  };
  // x in lowest .. lowest + count - 1, unsigned.
  const auto in_range = [&](__m128i x, int lowest, int count) {
    const __m128i d = _mm_sub_epi8(x, byte(lowest));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, byte(count - 1)), d);
  };
  // The byte itself and the three before it (zero before the block).
  const __m128i c0 = b;
  const __m128i c1 = _mm_slli_si128(b, 1);
  const __m128i c2 = _mm_slli_si128(b, 2);
  const __m128i c3 = _mm_slli_si128(b, 3);
  const __m128i cont0 = continuation(c0);
  const __m128i cont1 = continuation(c1);
  const __m128i cont2 = continuation(c2);
  const __m128i cont3 = continuation(c3);
  if ((_mm_movemask_epi8(cont0) & 1) != 0) return false;
  const unsigned ends =
      static_cast<unsigned>(~_mm_movemask_epi8(continuation(after))) & 0xFFFFu;
  // The width of the character ending at each byte, were it to end there.
  const __m128i width1 = _mm_xor_si128(cont0, ones);
  const __m128i width2 = _mm_andnot_si128(cont1, cont0);
  const __m128i width3 = _mm_andnot_si128(cont2, _mm_and_si128(cont0, cont1));
  const __m128i longer = _mm_and_si128(_mm_and_si128(cont0, cont1), cont2);
  const __m128i width4 = _mm_andnot_si128(cont3, longer);
  // The third bytes of four-byte characters, and those whose character
  // ends at the next byte.
  const __m128i third = _mm_srli_si128(width4, 1);
  const unsigned thirds =
      static_cast<unsigned>(_mm_movemask_epi8(third)) & (ends >> 1);

  // The unit of a character of up to three bytes, or the low surrogate of a
  // four-byte one: its low byte from the last two bytes, its high byte from
  // the three before the last. The high surrogate of a four-byte character
  // c with lead F0..F4, second and third bytes: 0xD7C0 + (c >> 10), where
  // c >> 10 = (lead & 7) << 8 | (second & 3F) << 2 | third >> 4 & 3.
  const __m128i payload =
      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c1, 6), top2),
                   _mm_and_si128(c0, byte(0x3F)));
  const __m128i plane_low =
      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(c1, 2), byte(0xFC)),
                   _mm_and_si128(_mm_srli_epi16(c0, 4), byte(0x03)));
  const __m128i low_byte =
      Select(width1, c0, Select(third, plane_low, payload));
  const __m128i middle = _mm_and_si128(_mm_srli_epi16(c1, 2), byte(0x0F));
  const __m128i high3 =
      _mm_or_si128(middle, _mm_and_si128(_mm_slli_epi16(c2, 4), byte(0xF0)));
  const __m128i high4 =
      _mm_or_si128(_mm_and_si128(middle, byte(0x03)), byte(0xDC));
  __m128i high_byte =
      Select(third, _mm_and_si128(c2, byte(0x07)),
             Select(width3, high3, Select(width4, high4, middle)));
  high_byte = _mm_andnot_si128(width1, high_byte);

  // Ill-formed, for a byte that ends a character: a lone byte that is no
  // ASCII; two bytes whose first is not C2..DF; three whose first is not
  // E0..EF, or that make an overlong form (below U+0800) or a surrogate;
  // five bytes or more. For the third byte of four: a lead that is not
  // F0..F4, or a character below U+10000 or above U+10FFFF.
  const __m128i bad1 =
      _mm_and_si128(width1, _mm_cmplt_epi8(c0, _mm_setzero_si128()));
  const __m128i bad2 = _mm_andnot_si128(in_range(c1, 0xC2, 30), width2);
  const __m128i bad3 = _mm_and_si128(
      width3,
      _mm_or_si128(
          _mm_xor_si128(in_range(c2, 0xE0, 16), ones),
          _mm_or_si128(
              _mm_cmpeq_epi8(_mm_min_epu8(high3, byte(0x07)), high3),
              _mm_cmpeq_epi8(_mm_and_si128(high3, byte(0xF8)), byte(0xD8)))));
  const __m128i bad_longer = _mm_and_si128(longer, cont3);
  const __m128i low_second = in_range(c1, 0x80, 16);
  const __m128i bad4 = _mm_or_si128(
      _mm_xor_si128(in_range(c2, 0xF0, 5), ones),
      _mm_or_si128(
          _mm_and_si128(_mm_cmpeq_epi8(c2, byte(0xF0)), low_second),
          _mm_andnot_si128(low_second, _mm_cmpeq_epi8(c2, byte(0xF4)))));
  const unsigned bad_end = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_or_si128(bad1, bad2), _mm_or_si128(bad3, bad_longer))));
  const unsigned bad_third = static_cast<unsigned>(_mm_movemask_epi8(bad4));
  if (ends == 0 || (bad_end & ends) != 0 || (bad_third & thirds) != 0) {
    return false;
  }
  __m128i low = _mm_unpacklo_epi8(low_byte, high_byte);
  __m128i high = _mm_unpackhi_epi8(low_byte, high_byte);
  if (thirds != 0) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0xD7C0));
    low = _mm_add_epi16(low,
                        _mm_and_si128(_mm_unpacklo_epi8(third, third), bias));
    high = _mm_add_epi16(high,
                         _mm_and_si128(_mm_unpackhi_epi8(third, third), bias));
  }
  out.low = low;
  out.high = high;
  out.ends = ends;
  out.units = ends | thirds;
  return true;
}

// The number of bytes up to and including the last one set in `ends`.
inline unsigned BytesThroughLastEnd(unsigned ends) noexcept {
  return 32u - static_cast<unsigned>(__builtin_clz(ends));
}

// Writes the units of the 8 lanes of `lanes` whose bits are set in `key` at
// `destination`, whose room holds 8 units, and returns how many count.
QUARN_TARGET_SSSE3 inline unsigned StoreDecoded(
    __m128i lanes, unsigned key, WideChar* destination) noexcept {
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(destination),
      _mm_shuffle_epi8(lanes, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                  kDecodeTable.shuffle[key]))));
  return kDecodeTable.count[key];
}

}  // namespace

// A block ends after its last whole character. A store writes up to 7 units
// past a block's own; the 24 bytes or more left behind the block write at
// least 8 units over them.
QUARN_TARGET_SSSE3 UtfProgress
DecodeBlocksSsse3(const unsigned char* source, std::uint64_t bytes,
                  WideChar* destination) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (bytes - in >= 40) {
    const unsigned char* const p = source + in;
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(b) == 0) {
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out),
                       _mm_unpacklo_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out + 8),
                       _mm_unpackhi_epi8(b, zero));
      in += 16;
      out += 16;
      continue;
    }
    DecodedBytes d;
    if (!DecodeBytes(
            b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), d)) {
      break;
    }
    out += StoreDecoded(d.low, d.units & 0xFF, destination + out);
    out += StoreDecoded(d.high, d.units >> 8, destination + out);
    in += BytesThroughLastEnd(d.ends);
  }
  return {in, out};
}

namespace {

// The bytes of `b` moved up by `n` (1 to 3) places across its two halves,
// with zeros before the first.
template <int kBytes>
QUARN_TARGET_AVX2 inline __m256i Before256(__m256i b) noexcept {
  return _mm256_alignr_epi8(b, _mm256_permute2x128_si256(b, b, 0x08),
                            16 - kBytes);
}

// DecodeBytes on 32 bytes at once; `ends` and `units` have 32 bits, `low`
// the 16-bit lanes of bytes 0-7 and 16-23, `high` those of 8-15 and 24-31.
struct DecodedBytes256 {
  __m256i low, high;
  unsigned ends, units;
};

QUARN_TARGET_AVX2 inline __m256i Byte256(int value) noexcept {
  return _mm256_set1_epi8(static_cast<char>(value));
}

QUARN_TARGET_AVX2 inline __m256i Continuation256(__m256i x) noexcept {
  return _mm256_cmpeq_epi8(_mm256_and_si256(x, Byte256(0xC0)), Byte256(0x80));
}

QUARN_TARGET_AVX2 inline __m256i InRange256(__m256i x, int lowest,
                                            int count) noexcept {
  const __m256i d = _mm256_sub_epi8(x, Byte256(lowest));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, Byte256(count - 1)), d);
}

QUARN_TARGET_AVX2 inline bool DecodeBytes256(__m256i b, __m256i after,
                                             DecodedBytes256& out) noexcept {
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i top2 = Byte256(0xC0);
  const __m256i c0 = b;
  const __m256i c1 = Before256<1>(b);
  const __m256i c2 = Before256<2>(b);
  const __m256i c3 = Before256<3>(b);
  const __m256i cont0 = Continuation256(c0);
  const __m256i cont1 = Continuation256(c1);
  const __m256i cont2 = Continuation256(c2);
  const __m256i cont3 = Continuation256(c3);
  if ((_mm256_movemask_epi8(cont0) & 1) != 0) return false;
  const unsigned ends =
      ~static_cast<unsigned>(_mm256_movemask_epi8(Continuation256(after)));
  const __m256i width1 = _mm256_xor_si256(cont0, ones);
  const __m256i width2 = _mm256_andnot_si256(cont1, cont0);
  const __m256i width3 =
      _mm256_andnot_si256(cont2, _mm256_and_si256(cont0, cont1));
  const __m256i longer =
      _mm256_and_si256(_mm256_and_si256(cont0, cont1), cont2);
  const __m256i width4 = _mm256_andnot_si256(cont3, longer);
  // width4 moved down by one place across the halves.
  const __m256i third = _mm256_alignr_epi8(
      _mm256_permute2x128_si256(width4, width4, 0x81), width4, 1);
  const unsigned thirds =
      static_cast<unsigned>(_mm256_movemask_epi8(third)) & (ends >> 1);

  const __m256i payload =
      _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(c1, 6), top2),
                      _mm256_and_si256(c0, Byte256(0x3F)));
  const __m256i plane_low = _mm256_or_si256(
      _mm256_and_si256(_mm256_slli_epi16(c1, 2), Byte256(0xFC)),
      _mm256_and_si256(_mm256_srli_epi16(c0, 4), Byte256(0x03)));
  const __m256i low_byte =
      Select256(width1, c0, Select256(third, plane_low, payload));
  const __m256i middle =
      _mm256_and_si256(_mm256_srli_epi16(c1, 2), Byte256(0x0F));
  const __m256i high3 = _mm256_or_si256(
      middle, _mm256_and_si256(_mm256_slli_epi16(c2, 4), Byte256(0xF0)));
  const __m256i high4 =
      _mm256_or_si256(_mm256_and_si256(middle, Byte256(0x03)), Byte256(0xDC));
  __m256i high_byte =
      Select256(third, _mm256_and_si256(c2, Byte256(0x07)),
                Select256(width3, high3, Select256(width4, high4, middle)));
  high_byte = _mm256_andnot_si256(width1, high_byte);

  const __m256i bad1 =
      _mm256_and_si256(width1, _mm256_cmpgt_epi8(_mm256_setzero_si256(), c0));
  const __m256i bad2 = _mm256_andnot_si256(InRange256(c1, 0xC2, 30), width2);
  const __m256i bad3 = _mm256_and_si256(
      width3,
      _mm256_or_si256(
          _mm256_xor_si256(InRange256(c2, 0xE0, 16), ones),
          _mm256_or_si256(
              _mm256_cmpeq_epi8(_mm256_min_epu8(high3, Byte256(0x07)), high3),
              _mm256_cmpeq_epi8(_mm256_and_si256(high3, Byte256(0xF8)),
                                Byte256(0xD8)))));
  const __m256i bad_longer = _mm256_and_si256(longer, cont3);
  const __m256i low_second = InRange256(c1, 0x80, 16);
  const __m256i bad4 = _mm256_or_si256(
      _mm256_xor_si256(InRange256(c2, 0xF0, 5), ones),
      _mm256_or_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(c2, Byte256(0xF0)), low_second),
          _mm256_andnot_si256(low_second,
                              _mm256_cmpeq_epi8(c2, Byte256(0xF4)))));
  const unsigned bad_end =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
          _mm256_or_si256(bad1, bad2), _mm256_or_si256(bad3, bad_longer))));
  const unsigned bad_third = static_cast<unsigned>(_mm256_movemask_epi8(bad4));
  if (ends == 0 || (bad_end & ends) != 0 || (bad_third & thirds) != 0) {
    return false;
  }
  __m256i low = _mm256_unpacklo_epi8(low_byte, high_byte);
  __m256i high = _mm256_unpackhi_epi8(low_byte, high_byte);
  if (thirds != 0) {
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0xD7C0));
    low = _mm256_add_epi16(
        low, _mm256_and_si256(_mm256_unpacklo_epi8(third, third), bias));
    high = _mm256_add_epi16(
        high, _mm256_and_si256(_mm256_unpackhi_epi8(third, third), bias));
  }
  out.low = low;
  out.high = high;
  out.ends = ends;
  out.units = ends | thirds;
  return true;
}

}  // namespace

QUARN_TARGET_AVX2 UtfProgress
CountUtf16UnitsAvx2(const unsigned char* source, std::uint64_t bytes) noexcept {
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
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return {at, lanes[0] + lanes[1] + lanes[2] + lanes[3]};
}

// Each 32-byte block is one pass of 256-bit operations (runs of ASCII
// widened 32 bytes at a time).
QUARN_TARGET_AVX2 UtfProgress DecodeBlocksAvx2(const unsigned char* source,
                                               std::uint64_t bytes,
                                               WideChar* destination) noexcept {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (bytes - in >= 64) {
    const unsigned char* const p = source + in;
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (_mm256_movemask_epi8(b) == 0) {
      const __m256i wide0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b));
      const __m256i wide1 =
          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + out), wide0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + out + 16),
                          wide1);
      in += 32;
      out += 32;
      continue;
    }
    DecodedBytes256 d;
    if (!DecodeBytes256(
            b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)),
            d)) {
      break;
    }
    WideChar* q = destination + out;
    q += StoreDecoded(_mm256_castsi256_si128(d.low), d.units & 0xFF, q);
    q += StoreDecoded(_mm256_castsi256_si128(d.high), (d.units >> 8) & 0xFF, q);
    q += StoreDecoded(_mm256_extracti128_si256(d.low, 1),
                      (d.units >> 16) & 0xFF, q);
    q += StoreDecoded(_mm256_extracti128_si256(d.high, 1), d.units >> 24, q);
    out = static_cast<std::uint64_t>(q - destination);
    in += BytesThroughLastEnd(d.ends);
  }
  const UtfProgress rest =
      DecodeBlocksSsse3(source + in, bytes - in, destination + out);
  return {in + rest.read, out + rest.written};
}
#endif  // QUARN_HAVE_X86_TARGETS

}  // namespace internal
}  // namespace quarn

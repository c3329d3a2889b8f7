// The block kernels of the converter, written once over a vector type of
// 128 bits (`Vector128`, SSSE3) or 256 bits (`Vector256`, AVX2): blocks of
// mixed text, 8 or 16 UTF-16 units and 16 or 32 UTF-8 bytes per step, every
// width at once (src/platform/utf_convert_x86.h says what each takes and
// leaves). Encoding turns each unit into the bytes it stands for (a
// surrogate of a pair into two of the pair's four), decoding turns each
// byte that ends a character into the unit it stands for, and a byte
// shuffle from a table, indexed by the widths, closes the gaps. A block that
// holds anything else (an unpaired surrogate, ill-formed UTF-8) stops the
// run, and the per-character loops of utf_convert.cc take it.
//
// Included only by the units that build the kernels for their instructions
// (utf_convert_ssse3.cc with SSSE3, utf_convert_avx2.cc with AVX2; the
// 256-bit type is there only with AVX2). Everything here is in an unnamed
// namespace, so each unit has its own copy, compiled for its instructions:
// no copy built for AVX2 can stand in for one that an SSSE3 CPU runs. For
// the same reason the header includes nothing but <immintrin.h>,
// <cstdint>, src/platform/utf_convert_x86.h, which defines no function, and
// the vector types of src/platform/simd_vectors.h.

#ifndef QUARN_SRC_PLATFORM_UTF_CONVERT_BLOCKS_H_
#define QUARN_SRC_PLATFORM_UTF_CONVERT_BLOCKS_H_

#include <immintrin.h>

#include <cstdint>

#include "src/platform/simd_vectors.h"
#include "src/platform/utf_convert_x86.h"

namespace quarn {
namespace internal {
namespace {

// `a`, which the compiler then no longer knows for a constant: where
// registers run short it keeps the value on the stack and reads it as an
// operand, rather than building it again at each use (a move, a transfer
// and a broadcast).
template <typename V>
QUARN_VECTOR_OP V Opaque(V a) noexcept {
  __asm__("" : "+x"(a.raw));
  return a;
}

// Encoding.

// The keys of the units, 2 bits each (bit 0 for a one-byte unit, bit 1 for
// a unit of at most two bytes), from the byte masks of one-byte units and
// of units of at most two bytes: byte k holds the key of units 4k to 4k + 3.
QUARN_VECTOR_OP unsigned EncodeKeys(unsigned one, unsigned two) noexcept {
  return (one & 0x55555555u) | ((two & 0x55555555u) << 1);
}

// Writes the bytes of half `kHalf` of `first` (units 0-3 of the half) and of
// `second` (units 4-7), gathered by their rows of `keys`, at `q`, whose room
// holds 16 bytes past what each writes, and returns the end of what counts.
template <int kHalf, typename V>
QUARN_VECTOR_OP unsigned char* StoreEncodedHalf(V first, V second,
                                                const unsigned* keys,
                                                unsigned char* q) noexcept {
  constexpr std::int64_t kFirst = std::int64_t{2} * kHalf;
  Store128(q, Half<kHalf>(first));
  q += kEncodeTable.count[keys[kFirst]];
  Store128(q, Half<kHalf>(second));
  return q + kEncodeTable.count[keys[kFirst + 1]];
}

// After the blocks: a pair cut by the end of the last block goes back whole
// to the caller, who knows what follows it.
QUARN_VECTOR_OP UtfProgress EndBlocks(const Utf16Unit* source, std::uint64_t in,
                                      std::uint64_t out) noexcept {
  if (in != 0 && (source[in - 1] & 0xFC00) == 0xD800) return {in - 1, out - 2};
  return {in, out};
}

// Stores the blocks of ASCII units at the start of `source` as bytes, and
// returns how many units they hold.
template <typename V>
QUARN_VECTOR_OP std::uint64_t NarrowAsciiBlocks(
    const Utf16Unit* source, std::uint64_t units,
    unsigned char* destination) noexcept {
  std::uint64_t in = 0;
  while (units - in >= V::kEncodeLeft) {
    const V u = V::Load(source + in);
    if (!AllZero(u & V::Set16(-0x80))) break;
    StoreNarrowed(u, destination + in);
    in += 8 * V::kHalves;
  }
  return in;
}

// Encodes the blocks from unit `in` on (`out` bytes written before them)
// while every unit of a block takes one or two bytes (Latin, Greek, Cyrillic
// and the like): each 16-bit lane holds a unit's bytes, and a shuffle per
// half drops the second byte of the one-byte units. Returns where it
// stopped. A function of its own, so that text of these scripts runs in a
// short loop with registers enough for its constants.
template <typename V>
__attribute__((noinline)) UtfProgress EncodeNarrowBlocks(
    const Utf16Unit* source, std::uint64_t units, std::uint64_t in,
    unsigned char* destination, std::uint64_t out) noexcept {
  constexpr std::uint64_t kUnits = 8 * V::kHalves;
  const V zero = V::Zero();
  while (units - in >= V::kEncodeLeft) {
    const V u = V::Load(source + in);
    if (!AllZero(u & V::Set16(-0x800))) break;
    const V one = Equal16(u & V::Set16(-0x80), zero);
    const V last = (u & V::Set16(0x3F)) | V::Set16(0x80);
    const V lead2 = ShiftRight16<6>(u) | V::Set16(0xC0);
    const V bytes = Select(one, u, lead2 | ShiftLeft16<8>(last));
    const unsigned keys = Mask(PackSigned16(one, zero));
    const V gathered = Shuffle(
        bytes, V::FromRows([&](int half) {
          return LoadRow(kNarrowTable.shuffle[(keys >> (16 * half)) & 0xFF]);
        }));
    unsigned char* q = destination + out;
    Store128(q, Half<0>(gathered));
    q += kNarrowTable.count[keys & 0xFF];
    if constexpr (V::kHalves == 2) {
      Store128(q, Half<1>(gathered));
      q += kNarrowTable.count[(keys >> 16) & 0xFF];
    }
    out = static_cast<std::uint64_t>(q - destination);
    in += kUnits;
  }
  return {in, out};
}

// A store writes up to 12 bytes past a block's own; the 16 units or more
// left behind the block write at least 16 bytes over them, so nothing is
// left written past the whole result.
template <typename V>
UtfProgress EncodeBlocks(const Utf16Unit* source, std::uint64_t units,
                         unsigned char* destination) noexcept {
  constexpr std::uint64_t kUnits = 8 * V::kHalves;
  std::uint64_t in = NarrowAsciiBlocks<V>(source, units, destination);
  std::uint64_t out = in;
  if (units - in < V::kEncodeLeft) return {in, out};
  // Made only for text that holds more than ASCII.
  const V zero = V::Zero();
  const V top9 = Opaque(V::Set16(-0x80));        // 0xFF80
  const V top5 = Opaque(V::Set16(-0x800));       // 0xF800
  const V top6 = Opaque(V::Set16(-0x400));       // 0xFC00
  const V high_tag = Opaque(V::Set16(-0x2800));  // 0xD800
  const V low_tag = Opaque(V::Set16(-0x2400));   // 0xDC00
  const V low2 = Opaque(V::Set16(0x3));
  const V low4 = Opaque(V::Set16(0xF));
  const V low6 = Opaque(V::Set16(0x3F));
  const V low10 = Opaque(V::Set16(0x3FF));
  const V plane_bias = Opaque(V::Set16(0x40));
  const V trail = Opaque(V::Set16(0x80));
  const V lead2_tag = Opaque(V::Set16(0xC0));
  const V lead3_tag = Opaque(V::Set16(0xE0));
  const V lead4_tag = Opaque(V::Set16(0xF0));
  while (units - in >= V::kEncodeLeft) {
    const Utf16Unit* const p = source + in;
    const V u = V::Load(p);
    const V one = Equal16(u & top9, zero);
    if (Mask(one) == V::kAllLanes) {
      StoreNarrowed(u, destination + out);
      in += kUnits;
      out += kUnits;
      continue;
    }
    const V top_bits = u & top5;
    if (AllZero(top_bits)) {
      const UtfProgress done =
          EncodeNarrowBlocks<V>(source, units, in, destination, out);
      in = done.read;
      out = done.written;
      continue;
    }
    const V last = (u & low6) | trail;
    const V lead2 = ShiftRight16<6>(u) | lead2_tag;
    V two = Equal16(top_bits, zero);
    const V surrogate = Equal16(top_bits, high_tag);
    const V lead3 = ShiftRight16<12>(u) | lead3_tag;
    const V middle = (ShiftRight16<6>(u) & low6) | trail;
    V b0 = Select(one, u, Select(two, lead2, lead3));
    V b1 = Select(two, last, middle);
    if (Mask(surrogate) != 0) {
      // Unit i is a low surrogate exactly when unit i - 1 is a high one, and
      // unit i a high one exactly when unit i + 1 is a low one. The units
      // shifted by one come from memory, or at the start, where the unit
      // before is unknown (and taken as no surrogate), from `u`.
      const V before = in != 0 ? V::Load(p - 1) : BytesUp<2>(u);
      const V after = V::Load(p + 1);
      const V high = Equal16(u & top6, high_tag);
      const V low = Equal16(u & top6, low_tag);
      if (Mask(low) != Mask(Equal16(before & top6, high_tag)) ||
          Mask(high) != Mask(Equal16(after & top6, low_tag))) {
        break;
      }
      // A pair's code point c is 0x10000 + (high's 10 bits << 10) + low's 10
      // bits; its bytes are F0|c>>18, 80|(c>>12 & 3F), 80|(c>>6 & 3F),
      // 80|(c & 3F). The high unit writes the first two (c >> 10 is its 10
      // bits + 0x40), the low unit the last two (c >> 6 & 0x30 is the high
      // unit's lowest 2 bits).
      const V plane = Add16(u & low10, plane_bias);
      const V high_b0 = ShiftRight16<8>(plane) | lead4_tag;
      const V high_b1 = (ShiftRight16<2>(plane) & low6) | trail;
      const V low_b0 =
          ShiftLeft16<4>(before & low2) | (ShiftRight16<6>(u) & low4) | trail;
      b0 = Select(high, high_b0, Select(low, low_b0, b0));
      b1 = Select(high, high_b1, Select(low, last, b1));
      two = two | surrogate;
    }
    const V b01 = b0 | ShiftLeft16<8>(b1);
    // Within each half: units 0-3, then 4-7.
    const V first = UnpackLow16(b01, last);
    const V second = UnpackHigh16(b01, last);
    const unsigned widths = EncodeKeys(Mask(one), Mask(two));
    unsigned keys[2 * V::kHalves];
    for (int k = 0; k < 2 * V::kHalves; ++k) {
      keys[k] = (widths >> (8 * k)) & 0xFFu;
    }
    const V a = Shuffle(first, V::FromRows([&](int half) {
                          return LoadRow(kEncodeTable.shuffle[keys[2 * half]]);
                        }));
    const V b =
        Shuffle(second, V::FromRows([&](int half) {
                  return LoadRow(kEncodeTable.shuffle[keys[2 * half + 1]]);
                }));
    unsigned char* q = StoreEncodedHalf<0>(a, b, keys, destination + out);
    if constexpr (V::kHalves == 2) q = StoreEncodedHalf<1>(a, b, keys, q);
    out = static_cast<std::uint64_t>(q - destination);
    in += kUnits;
  }
  return EndBlocks(source, in, out);
}

// Decoding.

// The units of the characters that end in the block `b`, which starts at a
// character's first byte; `after` holds the bytes from the second on. Each
// byte that ends a character stands for its unit (of a four-byte character,
// for the low surrogate), and the third byte of a four-byte character for
// the high surrogate. `ends` has a bit for each byte that ends a character,
// `units` one for each byte that stands for a unit, and `low`/`high` hold
// those units in the 16-bit lanes of bytes 0-7 and 8-15 of each half.
template <typename V>
struct DecodedBytes {
  V low, high;
  unsigned ends, units;
};

// The constants of `DecodeBytes`, each byte lane set to the value of its
// name (the last one each 16-bit lane), made once before the blocks' loop
// and hidden from the optimizer (see Opaque).
template <typename V>
struct DecodeConstants {
  V x03 = Opaque(V::Set8(0x03));
  V x04 = Opaque(V::Set8(0x04));
  V x07 = Opaque(V::Set8(0x07));
  V x0F = Opaque(V::Set8(0x0F));
  V x1D = Opaque(V::Set8(0x1D));
  V x3F = Opaque(V::Set8(0x3F));
  V x80 = Opaque(V::Set8(0x80));
  V xC0 = Opaque(V::Set8(0xC0));
  V xC2 = Opaque(V::Set8(0xC2));
  V xD8 = Opaque(V::Set8(0xD8));
  V xDC = Opaque(V::Set8(0xDC));
  V xE0 = Opaque(V::Set8(0xE0));
  V xF0 = Opaque(V::Set8(0xF0));
  V xF4 = Opaque(V::Set8(0xF4));
  V xF8 = Opaque(V::Set8(0xF8));
  V xFC = Opaque(V::Set8(0xFC));
  V xD7C0 = Opaque(V::Set16(0xD7C0));
};

// Returns false when a character ending in `b` is ill-formed, or none ends
// there. Without `kFour`, `b` holds no byte of F0..FF, so no character of
// four bytes ends in it and a run of four bytes or more is ill-formed: the
// steps for them are left out.
template <bool kFour, typename V>
QUARN_VECTOR_OP bool DecodeBytes(V b, V after, const DecodeConstants<V>& k,
                                 DecodedBytes<V>& out) noexcept {
  const V ones = V::Set8(-1);
  const auto continuation = [&](V x) { return Equal8(x & k.xC0, k.x80); };
  // x in lowest .. lowest + span, unsigned.
  const auto in_range = [](V x, V lowest, V span) {
    const V d = Sub8(x, lowest);
    return Equal8(Min8(d, span), d);
  };
  // The byte itself and the three before it (zero before the block).
  const V c0 = b;
  const V c1 = BytesUp<1>(b);
  const V c2 = BytesUp<2>(b);
  const V cont0 = continuation(c0);
  const V cont1 = continuation(c1);
  const V cont2 = continuation(c2);
  if ((Mask(cont0) & 1) != 0) return false;
  const unsigned ends = ~Mask(continuation(after)) & V::kAllLanes;
  // The width of the character ending at each byte, were it to end there.
  const V width1 = cont0 ^ ones;
  const V width2 = AndNot(cont1, cont0);
  const V width3 = AndNot(cont2, cont0 & cont1);
  const V longer = cont0 & cont1 & cont2;

  // The unit of a character of up to three bytes, or the low surrogate of a
  // four-byte one: its low byte from the last two bytes, its high byte from
  // the three before the last. The high surrogate of a four-byte character
  // c with lead F0..F4, second and third bytes: 0xD7C0 + (c >> 10), where
  // c >> 10 = (lead & 7) << 8 | (second & 3F) << 2 | third >> 4 & 3.
  const V payload = (ShiftLeft16<6>(c1) & k.xC0) | (c0 & k.x3F);
  const V middle = ShiftRight16<2>(c1) & k.x0F;
  const V high3 = middle | (ShiftLeft16<4>(c2) & k.xF0);

  // Ill-formed, for a byte that ends a character: a lone byte that is no
  // ASCII; two bytes whose first is not C2..DF; three whose first is not
  // E0..EF, or that make an overlong form (below U+0800) or a surrogate;
  // five bytes or more (without `kFour`, four or more). For the third byte
  // of four: a lead that is not F0..F4, or a character below U+10000 or
  // above U+10FFFF.
  const V bad1 = width1 & Greater8(V::Zero(), c0);
  const V bad2 = AndNot(in_range(c1, k.xC2, k.x1D), width2);
  const V bad3 =
      width3 &
      ((in_range(c2, k.xE0, k.x0F) ^ ones) |
       (Equal8(Min8(high3, k.x07), high3) | Equal8(high3 & k.xF8, k.xD8)));
  if constexpr (!kFour) {
    const unsigned bad = Mask((bad1 | bad2) | (bad3 | longer));
    if (ends == 0 || (bad & ends) != 0) return false;
    const V low_byte = Select(width1, c0, payload);
    const V high_byte = AndNot(width1, Select(width3, high3, middle));
    out.low = UnpackLow8(low_byte, high_byte);
    out.high = UnpackHigh8(low_byte, high_byte);
    out.ends = ends;
    out.units = ends;
    return true;
  } else {
    const V c3 = BytesUp<3>(b);
    const V cont3 = continuation(c3);
    const V width4 = AndNot(cont3, longer);
    // The third bytes of four-byte characters, and those whose character
    // ends at the next byte.
    const V third = BytesDown1(width4);
    const unsigned thirds = Mask(third) & (ends >> 1);
    const V plane_low =
        (ShiftLeft16<2>(c1) & k.xFC) | (ShiftRight16<4>(c0) & k.x03);
    const V low_byte = Select(width1, c0, Select(third, plane_low, payload));
    const V high4 = (middle & k.x03) | k.xDC;
    const V high_byte = AndNot(
        width1, Select(third, c2 & k.x07,
                       Select(width3, high3, Select(width4, high4, middle))));
    const V bad_longer = longer & cont3;
    const V low_second = in_range(c1, k.x80, k.x0F);
    const V bad4 = (in_range(c2, k.xF0, k.x04) ^ ones) |
                   ((Equal8(c2, k.xF0) & low_second) |
                    AndNot(low_second, Equal8(c2, k.xF4)));
    const unsigned bad_end = Mask((bad1 | bad2) | (bad3 | bad_longer));
    const unsigned bad_third = Mask(bad4);
    if (ends == 0 || (bad_end & ends) != 0 || (bad_third & thirds) != 0) {
      return false;
    }
    V low = UnpackLow8(low_byte, high_byte);
    V high = UnpackHigh8(low_byte, high_byte);
    if (thirds != 0) {
      low = Add16(low, UnpackLow8(third, third) & k.xD7C0);
      high = Add16(high, UnpackHigh8(third, third) & k.xD7C0);
    }
    out.low = low;
    out.high = high;
    out.ends = ends;
    out.units = ends | thirds;
    return true;
  }
}

// The number of bytes up to and including the last one set in `ends`.
QUARN_VECTOR_OP unsigned BytesThroughLastEnd(unsigned ends) noexcept {
  return 32u - static_cast<unsigned>(__builtin_clz(ends));
}

// Writes the units of the 8 lanes of `lanes` whose bits are set in `key` at
// `destination`, whose room holds 8 units, and returns how many count.
QUARN_VECTOR_OP unsigned StoreDecoded(__m128i lanes, unsigned key,
                                      Utf16Unit* destination) noexcept {
  Store128(destination,
           _mm_shuffle_epi8(lanes, LoadRow(kDecodeTable.shuffle[key])));
  return kDecodeTable.count[key];
}

// Writes the units of half `kHalf` of a decoded block at `destination` +
// `out`, and adds how many count to `out`.
template <int kHalf, typename V>
QUARN_VECTOR_OP void StoreDecodedHalf(const DecodedBytes<V>& d,
                                      Utf16Unit* destination,
                                      std::uint64_t& out) noexcept {
  // The key of the last 8 bytes is all that is left of `units`.
  const unsigned high_key = d.units >> (16 * kHalf + 8);
  out += StoreDecoded(Half<kHalf>(d.low), (d.units >> (16 * kHalf)) & 0xFF,
                      destination + out);
  out += StoreDecoded(Half<kHalf>(d.high),
                      kHalf + 1 == V::kHalves ? high_key : high_key & 0xFF,
                      destination + out);
}

// Stores the blocks of ASCII bytes at the start of `source` as units, and
// returns how many bytes they hold.
template <typename V>
QUARN_VECTOR_OP std::uint64_t WidenAsciiBlocks(
    const unsigned char* source, std::uint64_t bytes,
    Utf16Unit* destination) noexcept {
  std::uint64_t in = 0;
  while (bytes - in >= V::kDecodeLeft) {
    const V b = V::Load(source + in);
    if (Mask(b) != 0) break;
    StoreWidened(b, destination + in);
    in += 16 * V::kHalves;
  }
  return in;
}

// A block ends after its last whole character. A store writes up to 7 units
// past a block's own; the bytes left behind the block (24 or more) write at
// least 8 units over them. Where wide blocks stop, 16-byte blocks go on.
template <typename V>
UtfProgress DecodeBlocks(const unsigned char* source, std::uint64_t bytes,
                         Utf16Unit* destination) noexcept {
  constexpr std::uint64_t kBytes = 16 * V::kHalves;
  std::uint64_t in = WidenAsciiBlocks<V>(source, bytes, destination);
  std::uint64_t out = in;
  if (bytes - in >= V::kDecodeLeft) {
    // Made only for text that holds more than ASCII.
    const DecodeConstants<V> constants;
    while (bytes - in >= V::kDecodeLeft) {
      const unsigned char* const p = source + in;
      const V b = V::Load(p);
      if (Mask(b) == 0) {
        StoreWidened(b, destination + out);
        in += kBytes;
        out += kBytes;
        continue;
      }
      DecodedBytes<V> d;
      const V after = V::Load(p + 1);
      const bool decoded = AllZero(Equal8(b & constants.xF0, constants.xF0))
                               ? DecodeBytes<false>(b, after, constants, d)
                               : DecodeBytes<true>(b, after, constants, d);
      if (!decoded) break;
      StoreDecodedHalf<0>(d, destination, out);
      if constexpr (V::kHalves == 2) StoreDecodedHalf<1>(d, destination, out);
      in += BytesThroughLastEnd(d.ends);
    }
  }
  if constexpr (V::kHalves == 2) {
    const UtfProgress rest =
        DecodeBlocks<Vector128>(source + in, bytes - in, destination + out);
    return {in + rest.read, out + rest.written};
  }
  return {in, out};
}

}  // namespace
}  // namespace internal
}  // namespace quarn

// Defines the two block kernels of the header utf_convert_x86.h names with
// `Suffix`, on vectors of type `V`, in namespace quarn::internal.
#define QUARN_DEFINE_BLOCK_KERNELS(Suffix, V)                             \
  UtfProgress EncodeBlocks##Suffix(const Utf16Unit* source,               \
                                   std::uint64_t units,                   \
                                   unsigned char* destination) noexcept { \
    return EncodeBlocks<V>(source, units, destination);                   \
  }                                                                       \
  UtfProgress DecodeBlocks##Suffix(const unsigned char* source,           \
                                   std::uint64_t bytes,                   \
                                   Utf16Unit* destination) noexcept {     \
    return DecodeBlocks<V>(source, bytes, destination);                   \
  }

#endif  // QUARN_SRC_PLATFORM_UTF_CONVERT_BLOCKS_H_

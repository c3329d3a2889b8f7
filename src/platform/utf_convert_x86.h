// The x86 kernels of the converter (src/platform/utf_convert.h), for its
// per-character loops in utf_convert.cc.
//
// Each kernel converts a run from the start of its source and returns what
// it read and wrote; it stops where its blocks stop applying, possibly at
// once, and leaves the rest, from a character's first unit or byte, to the
// caller. What a kernel writes past what it reports as written lies within
// room the caller has promised, and is overwritten by what the caller writes
// next. The kernels give the same units and bytes as the scalar loops.
//
// `EncodeThreeByteRun` and `CountUtf16UnitsSse2` need SSE2
// (`QUARN_HAVE_SSE2`), and are built in utf_convert_x86.cc; the block
// kernels need `QUARN_HAVE_X86_TARGETS` and a CPU that runs their
// instructions (`CpuHasSsse3()`, `CpuHasAvx2()` of src/platform/simd.h).
// The block kernels are written once, in utf_convert_blocks.h, for vectors
// of two widths, and built in units of their own, each compiled for its
// instructions (utf_convert_ssse3.cc, utf_convert_avx2.cc). Those units
// include this header and no other of the library or of the standard
// library beyond <cstdint> and <cstddef>: an inline function of a shared
// header compiled there would use their instructions, and the linker might
// keep that copy for the whole program.

#ifndef QUARN_SRC_PLATFORM_UTF_CONVERT_X86_H_
#define QUARN_SRC_PLATFORM_UTF_CONVERT_X86_H_

#include <cstdint>

#include "src/platform/utf_progress.h"

namespace quarn {
namespace internal {

// A UTF-16 unit as the kernels read and write it: 16 bits, which may be
// those of the library's `WideChar` (char16_t or wchar_t), a type this
// header does not include.
#if defined(__GNUC__) || defined(__clang__)
typedef std::uint16_t Utf16Unit __attribute__((may_alias));
#else
typedef std::uint16_t Utf16Unit;
#endif

// A table of byte shuffles, indexed by a key of 8 bits that tells the
// widths of the items of a 16-byte block: the entry gathers the bytes of
// the items in order, 0x80 after them (a zero), and gives their count.
struct ShuffleTable {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char count[256];  // in bytes or 16-bit units, as built
};

// The table for `items` items (4 or 8, of 8 / `items` bits of the key each)
// that start `stride` bytes apart, item i giving `width(its bits)` bytes
// from its start, the count in units of `unit_bytes` bytes.
template <typename Width>
constexpr ShuffleTable MakeShuffleTable(int items, int stride, int unit_bytes,
                                        Width width) {
  ShuffleTable table{};
  const int bits = 8 / items;
  for (int key = 0; key < 256; ++key) {
    int at = 0;
    for (int item = 0; item < items; ++item) {
      const int item_bits = (key >> (bits * item)) & ((1 << bits) - 1);
      for (int b = 0; b < width(item_bits); ++b) {
        table.shuffle[key][at++] =
            static_cast<unsigned char>(stride * item + b);
      }
    }
    table.count[key] = static_cast<unsigned char>(at / unit_bytes);
    for (int rest = at; rest < 16; ++rest) table.shuffle[key][rest] = 0x80;
  }
  return table;
}

// Encoding puts each of 4 units in a 32-bit lane as the bytes it stands for
// (b0 b1 b2, unused ones zero). The key of 4 lanes holds 2 bits per unit:
// bit 0 set for a unit of one byte, bit 1 for a unit of at most two bytes
// (a surrogate of a pair counts as two); the count is in bytes.
extern const ShuffleTable kEncodeTable;
// Encoding units of one or two bytes puts each in a 16-bit lane as its
// bytes. The key of 8 lanes has a bit for each unit of one byte; the count
// is in bytes.
extern const ShuffleTable kNarrowTable;
// Decoding puts the unit of each byte that ends a character in a 16-bit
// lane. The key of 8 lanes has a bit for each byte that ends a character;
// the count is in units.
extern const ShuffleTable kDecodeTable;

// Encodes blocks of 8 units that all take three bytes, while at least 8
// units are left of `limit`, and returns how many units it encoded. Each
// block writes 4 bytes past its 24; the caller keeps 4 more units of source
// behind `limit`, whose bytes overwrite them.
std::uint64_t EncodeThreeByteRun(const Utf16Unit* source, std::uint64_t limit,
                                 unsigned char* destination) noexcept;

// Counts, over the whole blocks of 16 bytes at the start of `source`, the
// bytes that are no continuation byte (80..BF) and those of F0..FF: the
// units that a well-formed text of those bytes converts to. Returns the
// bytes it read and that count.
UtfProgress CountUtf16UnitsSse2(const unsigned char* source,
                                std::uint64_t bytes) noexcept;

// Encode blocks of 8 (SSSE3) or 16 (AVX2) units of mixed widths while 24 or
// 40 units are left, into `destination`, which holds 3 bytes per unit of
// `source`. They stop at a block with a surrogate that is not part of a
// pair, and hand a pair cut by the end of the last block back whole.
UtfProgress EncodeBlocksSsse3(const Utf16Unit* source, std::uint64_t units,
                              unsigned char* destination) noexcept;
UtfProgress EncodeBlocksAvx2(const Utf16Unit* source, std::uint64_t units,
                             unsigned char* destination) noexcept;

// Counts the UTF-8 bytes of the whole blocks of 32 units at the start of
// `source`, of `units` units, taking each surrogate as half of a pair (2
// bytes): exact for well-formed UTF-16, one byte short for each unpaired
// surrogate. Returns the units it counted and their bytes.
UtfProgress CountUtf8BytesAvx2(const Utf16Unit* source,
                               std::uint64_t units) noexcept;

// `CountUtf16UnitsSse2` over blocks of 64 bytes.
UtfProgress CountUtf16UnitsAvx2(const unsigned char* source,
                                std::uint64_t bytes) noexcept;

// Decode blocks of 16 (SSSE3) or 32 (AVX2) bytes while 40 or 64 bytes are
// left, into `destination`, which holds 1 unit per byte of `source`; what
// they write lies within the room of the units they report and those the
// rest of `source` converts to. They stop at a block that starts inside a
// character or ends a character that is ill-formed. The AVX2 form goes on
// with 16-byte blocks where its own stop.
UtfProgress DecodeBlocksSsse3(const unsigned char* source, std::uint64_t bytes,
                              Utf16Unit* destination) noexcept;
UtfProgress DecodeBlocksAvx2(const unsigned char* source, std::uint64_t bytes,
                             Utf16Unit* destination) noexcept;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_UTF_CONVERT_X86_H_

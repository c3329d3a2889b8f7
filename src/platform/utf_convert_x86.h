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
// `EncodeThreeByteRun` needs SSE2 (`QUARN_HAVE_SSE2`); the block kernels need
// `QUARN_HAVE_X86_TARGETS` and a CPU that runs their instructions
// (`CpuHasSsse3()`, `CpuHasAvx2()` of src/platform/simd.h).

#ifndef QUARN_SRC_PLATFORM_UTF_CONVERT_X86_H_
#define QUARN_SRC_PLATFORM_UTF_CONVERT_X86_H_

#include <cstdint>

#include "quarn/tervane/wide_string.h"
#include "src/platform/simd.h"
#include "src/platform/utf_convert.h"

namespace quarn {
namespace internal {

#if QUARN_HAVE_SSE2
// Encodes blocks of 8 units that all take three bytes, while at least 8
// units are left of `limit`, and returns how many units it encoded. Each
// block writes 4 bytes past its 24; the caller keeps 4 more units of source
// behind `limit`, whose bytes overwrite them.
std::uint64_t EncodeThreeByteRun(const Tervane::WideChar* source,
                                 std::uint64_t limit,
                                 unsigned char* destination) noexcept;

// Counts, over the whole blocks of 16 bytes at the start of `source`, the
// bytes that are no continuation byte (80..BF) and those of F0..FF: the
// units that a well-formed text of those bytes converts to. Returns the
// bytes it read and that count.
UtfProgress CountUtf16UnitsSse2(const unsigned char* source,
                                std::uint64_t bytes) noexcept;
#endif

#if QUARN_HAVE_X86_TARGETS
// Encode blocks of 8 (SSSE3) or 16 (AVX2) units of mixed widths while 24 or
// 40 units are left, into `destination`, which holds 3 bytes per unit of
// `source`. They stop at a block with a surrogate that is not part of a
// pair, and hand a pair cut by the end of the last block back whole.
QUARN_TARGET_SSSE3 UtfProgress
EncodeBlocksSsse3(const Tervane::WideChar* source, std::uint64_t units,
                  unsigned char* destination) noexcept;
QUARN_TARGET_AVX2 UtfProgress
EncodeBlocksAvx2(const Tervane::WideChar* source, std::uint64_t units,
                 unsigned char* destination) noexcept;

// `CountUtf16UnitsSse2` over blocks of 64 bytes.
QUARN_TARGET_AVX2 UtfProgress CountUtf16UnitsAvx2(const unsigned char* source,
                                                  std::uint64_t bytes) noexcept;

// Decode blocks of 16 (SSSE3) or 32 (AVX2) bytes while 40 or 64 bytes are
// left, into `destination`, which holds 1 unit per byte of `source`; what
// they write lies within the room of the units they report and those the
// rest of `source` converts to. They stop at a block that starts inside a
// character or ends a character that is ill-formed. The AVX2 form goes on
// with the SSSE3 blocks where its own stop.
QUARN_TARGET_SSSE3 UtfProgress
DecodeBlocksSsse3(const unsigned char* source, std::uint64_t bytes,
                  Tervane::WideChar* destination) noexcept;
QUARN_TARGET_AVX2 UtfProgress
DecodeBlocksAvx2(const unsigned char* source, std::uint64_t bytes,
                 Tervane::WideChar* destination) noexcept;
#endif

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_UTF_CONVERT_X86_H_

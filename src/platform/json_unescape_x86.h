// The x86 block kernels of the reader's string decoding: UTF-16 units of a
// JSON string, whose short escapes they decode, 16 (SSSE3) or 32 (AVX2)
// units a step, for `JsonLexer<Unit>::DecodeRest` (json_lexer.h).
//
// A kernel starts at a unit that begins a character or an escape (never
// inside an escape or a surrogate pair), takes block after block, and stops
// at the first block it cannot take whole: one that holds the closing quote
// or any other quote no backslash escapes, a unit below U+0020, an escape
// other than \" \\ \/ \b \f \n \r \t (a \u escape among them), or a
// surrogate that is not part of a pair. A block whose last unit starts an
// escape or is the high surrogate of a pair is taken but for that unit.
// What it reads thus ends where the caller's own loop may go on, and what
// it writes is what that loop would have written.
//
// A kernel reads 17 or 33 units from the start of each block (the unit
// after it holds the letter of an escape that ends the block) and needs 32
// or 64 units left to start one. It writes at most 16 units past what it
// reports as written, all within the room of the units it reports as read;
// the caller writes over them next.
//
// Built in units of their own, each compiled for its instructions
// (json_unescape_ssse3.cc, json_unescape_avx2.cc), from the one template of
// json_unescape_blocks.h; the caller asks `CpuHasSsse3()` or `CpuHasAvx2()`
// (src/platform/simd.h) first. As for the converter's kernel units
// (utf_convert_x86.h says why), those units include nothing but
// <immintrin.h>, <cstdint> and headers that define no function the linker
// could share.

#ifndef QUARN_SRC_PLATFORM_JSON_UNESCAPE_X86_H_
#define QUARN_SRC_PLATFORM_JSON_UNESCAPE_X86_H_

#include <cstdint>

#include "src/platform/utf_convert_x86.h"

namespace quarn {
namespace internal {

// Decodes the blocks at the start of the `units` units at `source` into
// `destination`, and returns the units read and written.
UtfProgress UnescapeBlocksSsse3(const Utf16Unit* source, std::uint64_t units,
                                Utf16Unit* destination) noexcept;
UtfProgress UnescapeBlocksAvx2(const Utf16Unit* source, std::uint64_t units,
                               Utf16Unit* destination) noexcept;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_UNESCAPE_X86_H_

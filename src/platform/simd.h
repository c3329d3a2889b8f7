// The vector instructions of the byte scans and the converter, where the
// target has them.
//
// `QUARN_HAVE_SSE2` is 1 where SSE2 is part of the target (every x86-64
// build, and 32-bit x86 built for it), and <emmintrin.h> is then included;
// it is 0 everywhere else. Each use keeps a scalar form beside it that gives
// the same answers, so the choice changes speed, never a result.

#ifndef QUARN_SRC_PLATFORM_SIMD_H_
#define QUARN_SRC_PLATFORM_SIMD_H_

#if defined(__SSE2__) || defined(_M_X64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QUARN_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define QUARN_HAVE_SSE2 0
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace quarn {
namespace internal {

// Returns the position of the lowest set bit of `mask`, which is not zero:
// the first lane that a vector compare's mask selects.
inline int LowestBit(unsigned mask) noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index;
  _BitScanForward(&index, mask);
  return static_cast<int>(index);
#else
  return __builtin_ctz(mask);
#endif
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_SIMD_H_

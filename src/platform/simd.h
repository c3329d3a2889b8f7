// The vector instructions of the byte scans and the converter, where the
// target or the CPU has them.
//
// `QUARN_HAVE_SSE2` is 1 where SSE2 is part of the target (every x86-64
// build, and 32-bit x86 built for it), and <emmintrin.h> is then included;
// it is 0 everywhere else. Each use keeps a scalar form beside it that gives
// the same answers, so the choice changes speed, never a result.
//
// `QUARN_HAVE_X86_TARGETS` is 1 where, beyond SSE2, the build compiles
// units of code for SSSE3 and AVX2 (GCC or Clang on x86; the build gives
// those units their flags), and <immintrin.h> is then included. Such code
// runs only where `CpuHasSsse3()` or `CpuHasAvx2()` says the CPU has its
// instructions. Those ask the C library,
// whose record of the CPU's features the dynamic loader fills before any code
// runs (glibc's <sys/platform/x86.h>): nothing is kept or run by this
// library for it, and CPUID, which costs microseconds in a virtual machine,
// is not executed at each call. Where the C library cannot tell, the build's
// own target decides.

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

#if QUARN_HAVE_SSE2 && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define QUARN_HAVE_X86_TARGETS 1
#include <immintrin.h>
#if defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
// The header is C; Clang, unlike GCC, does not take its _Bool in C++.
#if defined(__clang__)
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define QUARN_SIMD_ASK_LIBC 1
#endif
#endif
#else
#define QUARN_HAVE_X86_TARGETS 0
#endif
#ifndef QUARN_SIMD_ASK_LIBC
#define QUARN_SIMD_ASK_LIBC 0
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

// `QUARN_CPU_HAS(FEATURE)` is true when the CPU runs the instructions of
// FEATURE (`SSSE3` or `AVX2`) and the build can compile for them.
#if QUARN_HAVE_X86_TARGETS && QUARN_SIMD_ASK_LIBC
#define QUARN_CPU_HAS(feature) CPU_FEATURE_ACTIVE(feature)
#elif QUARN_HAVE_X86_TARGETS
#define QUARN_CPU_HAS(feature) QUARN_TARGET_HAS_##feature
#else
#define QUARN_CPU_HAS(feature) false
#endif
#if defined(__SSSE3__)
#define QUARN_TARGET_HAS_SSSE3 true
#else
#define QUARN_TARGET_HAS_SSSE3 false
#endif
#if defined(__AVX2__)
#define QUARN_TARGET_HAS_AVX2 true
#else
#define QUARN_TARGET_HAS_AVX2 false
#endif

// True when the CPU runs SSSE3 (and the build can compile for it).
inline bool CpuHasSsse3() noexcept { return QUARN_CPU_HAS(SSSE3); }

// True when the CPU runs AVX2 (and the build can compile for it).
inline bool CpuHasAvx2() noexcept { return QUARN_CPU_HAS(AVX2); }

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_SIMD_H_

// The block kernel of the reader's string decoding for CPUs with AVX2:
// this unit is compiled for AVX2 (-mavx2), and the reader calls it only
// where the CPU runs those instructions. It includes nothing but the
// kernels' header (src/platform/json_unescape_x86.h says why).

#include <cstdint>

#if defined(__AVX2__)
#include "src/platform/json_unescape_blocks.h"
#include "src/platform/json_unescape_x86.h"

namespace quarn {
namespace internal {

QUARN_DEFINE_UNESCAPE_KERNEL(Avx2, true)

}  // namespace internal
}  // namespace quarn
#endif  // __AVX2__

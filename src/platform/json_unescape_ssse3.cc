// The block kernel of the reader's string decoding for CPUs with SSSE3:
// this unit is compiled for SSSE3 (-mssse3), and the reader calls it only
// where the CPU runs those instructions. It includes nothing but the
// kernels' header (src/platform/json_unescape_x86.h says why).

#include <cstdint>

#if defined(__SSSE3__)
#include "src/platform/json_unescape_blocks.h"
#include "src/platform/json_unescape_x86.h"

namespace quarn {
namespace internal {

QUARN_DEFINE_UNESCAPE_KERNEL(Ssse3, false)

}  // namespace internal
}  // namespace quarn
#endif  // __SSSE3__

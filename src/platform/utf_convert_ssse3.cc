// The block kernels of the converter for CPUs with SSSE3: this unit is
// compiled for SSSE3 (-mssse3), and converter code calls it only where the
// CPU runs those instructions. It includes nothing but the kernels'
// header (src/platform/utf_convert_blocks.h says why).

#include <cstdint>

#if defined(__SSSE3__)
#include "src/platform/utf_convert_blocks.h"
#include "src/platform/utf_convert_x86.h"

namespace quarn {
namespace internal {

QUARN_DEFINE_BLOCK_KERNELS(Ssse3, Vector128)

}  // namespace internal
}  // namespace quarn
#endif  // __SSSE3__

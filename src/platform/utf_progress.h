// What one step of a conversion between UTF-16 and UTF-8 did, shared by the
// converter (src/platform/utf_convert.h) and its x86 kernels, whose units of
// translation include nothing else of the library.

#ifndef QUARN_SRC_PLATFORM_UTF_PROGRESS_H_
#define QUARN_SRC_PLATFORM_UTF_PROGRESS_H_

#include <cstdint>

namespace quarn {
namespace internal {

// What a conversion read from its source and wrote to its destination, in
// units or bytes of each.
struct UtfProgress {
  std::uint64_t read;
  std::uint64_t written;
};

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_UTF_PROGRESS_H_

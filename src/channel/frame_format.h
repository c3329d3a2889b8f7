// The bytes of a frame header, shared by the codec and its tests.
//
// A header is the four marker bytes "TVF1" followed by the count of text
// bytes as an unsigned 64-bit little-endian number.

#ifndef QUARN_SRC_CHANNEL_FRAME_FORMAT_H_
#define QUARN_SRC_CHANNEL_FRAME_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace quarn {
namespace Tervane {
namespace internal {

constexpr char kFrameMarker[] = {'T', 'V', 'F', '1'};
constexpr std::size_t kFrameMarkerSize = sizeof kFrameMarker;

// Reads 8 bytes as an unsigned little-endian number.
inline std::uint64_t LoadLittleEndian64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_CHANNEL_FRAME_FORMAT_H_

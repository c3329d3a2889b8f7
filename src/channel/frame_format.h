// The bytes of a frame header, shared by the codec and its tests.
//
// A header is the four marker bytes "TVF1" followed by the count of text
// bytes as an unsigned 64-bit little-endian number.

#ifndef QUARN_SRC_CHANNEL_FRAME_FORMAT_H_
#define QUARN_SRC_CHANNEL_FRAME_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "quarn/tervane/wide_string.h"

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

// Whether this host keeps a 16-bit unit low byte first, as a frame carries
// it: a text's units are then a frame's bytes as they stand in memory, and
// the codec copies them whole. Elsewhere it goes unit by unit.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_WIN32)
constexpr bool kLittleEndianHost = true;
#else
constexpr bool kLittleEndianHost = false;
#endif

// Writes `count` units as 2 * `count` bytes, each unit low byte first.
inline void StoreUnitsLowByteFirst(const WideChar* units, std::size_t count,
                                   char* out) {
  for (std::size_t k = 0; k < count; ++k) {
    const auto value = static_cast<std::uint16_t>(units[k]);
    out[2 * k] = static_cast<char>(value & 0xFF);
    out[2 * k + 1] = static_cast<char>(value >> 8);
  }
}

// Reads `count` units from 2 * `count` bytes, each unit low byte first.
inline void LoadUnitsLowByteFirst(const unsigned char* bytes, std::size_t count,
                                  WideChar* out) {
  for (std::size_t k = 0; k < count; ++k) {
    out[k] = static_cast<WideChar>(bytes[2 * k + 1] << 8 | bytes[2 * k]);
  }
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_CHANNEL_FRAME_FORMAT_H_

// Integer members of a document as 32-bit message fields.
//
// A document holds integers as signed 64-bit values; a message keeps its kind
// code, enumerations, count and total in 32 bits. A member is taken only when
// it is present and a JSON integer, and a 32-bit field keeps its low 32 bits
// read as two's complement: 2^32 + 1 is stored as 1, 2^31 as -2^31.
//
// The functions keep no state and may run on any number of threads at once.

#ifndef QUARN_SRC_PLATFORM_INT_FIELD_H_
#define QUARN_SRC_PLATFORM_INT_FIELD_H_

#include <cstdint>
#include <optional>

#include "quarn/dom.h"

namespace quarn {
namespace internal {

// Returns the low 32 bits of `value`, as a 32-bit field stores it.
constexpr std::int32_t Low32Bits(long long value) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Returns the low 32 bits of the member `key` of `object` when the member is
// present and a JSON integer; nothing when it is absent or of another type,
// or when `object` is not an object. Looks the member up once.
inline std::optional<std::int32_t> Int32Member(const Dom& object,
                                               const char* key) {
  // A missing member reads as a null node, which is no integer either.
  const Dom& member = object[key];
  if (!member.isInt()) return std::nullopt;
  return Low32Bits(member.asInt(0));
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_INT_FIELD_H_

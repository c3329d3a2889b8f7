// The escapes of JSON strings, for the writers and the reader: one table of
// each direction, indexed by a unit below 0x80, and the one reader of hex
// digits.
//
// Writing: the letter after the backslash for the units a JSON string holds
// only escaped ('"', '\\' and the units below 0x20), 'u' for those written
// as \u00XX, 0 for a unit that stands as it is. Reading: for the letter after
// a backslash, the unit it stands for, or 0 for 'u' and for letters that
// make no escape. A unit at or above 0x80 indexes neither: callers test it
// first.

#ifndef QUARN_SRC_PLATFORM_JSON_ESCAPES_H_
#define QUARN_SRC_PLATFORM_JSON_ESCAPES_H_

#include <cstdint>

namespace quarn {
namespace internal {

struct JsonEscapeTables {
  char letter[128];  // writing
  char unit[128];    // reading
  constexpr JsonEscapeTables() : letter(), unit() {
    for (int c = 0; c < 0x20; ++c) letter[c] = 'u';
    const char pairs[][2] = {{'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},
                             {'\t', 't'}, {'"', '"'},  {'\\', '\\'}};
    for (const auto& pair : pairs) {
      letter[static_cast<unsigned char>(pair[0])] = pair[1];
      unit[static_cast<unsigned char>(pair[1])] = pair[0];
    }
    unit[static_cast<int>('/')] = '/';
  }
};

inline constexpr JsonEscapeTables kJsonEscapes;

// The lower-case hex digits, for \u00XX.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// Returns the value of the hex digit `unit` (either case), or -1 for any
// other unit, of whatever width.
constexpr int HexDigitValue(std::uint32_t unit) noexcept {
  if (unit - '0' < 10) return static_cast<int>(unit - '0');
  const std::uint32_t lower = unit | 0x20;
  if (lower - 'a' < 6 && unit < 0x80) return static_cast<int>(lower - 'a' + 10);
  return -1;
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_ESCAPES_H_

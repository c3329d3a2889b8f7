// The escapes of JSON strings, for the writers and the reader: one table of
// each direction, and the one reader of hex digits.
//
// Writing: for each unit below 0x60 (the backslash is 0x5C) that a JSON
// string holds only escaped ('"', '\\' and the units below 0x20), the units
// of its escape as the writers write them: a backslash and a letter where
// JSON has a short escape, \u00xx (lower-case hex) for the others; padded
// with zeros to eight units, so that a writer may copy them in one step of a
// fixed size, and with their length; a length of 0 for a unit that stands as
// it is. Reading: for the letter after a backslash, the unit it stands for,
// or 0 for 'u' and for letters that make no escape. A unit at or above the
// end of a table indexes none: callers test it first.

#ifndef QUARN_SRC_PLATFORM_JSON_ESCAPES_H_
#define QUARN_SRC_PLATFORM_JSON_ESCAPES_H_

#include <cstdint>

namespace quarn {
namespace internal {

// The units below this have a row in the writing table.
inline constexpr unsigned kEscapedBelow = 0x60;

struct JsonEscapeTables {
  char escape[kEscapedBelow][8];        // writing
  unsigned char length[kEscapedBelow];  // writing: 0, 2 or 6
  char unit[128];                       // reading
  constexpr JsonEscapeTables() : escape(), length(), unit() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      const char text[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      for (int i = 0; i < 6; ++i) escape[c][i] = text[i];
      length[c] = 6;
    }
    const char pairs[][2] = {{'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},
                             {'\t', 't'}, {'"', '"'},  {'\\', '\\'}};
    for (const auto& pair : pairs) {
      const auto c = static_cast<unsigned char>(pair[0]);
      for (char& e : escape[c]) e = 0;
      escape[c][0] = '\\';
      escape[c][1] = pair[1];
      length[c] = 2;
      unit[static_cast<unsigned char>(pair[1])] = pair[0];
    }
    unit[static_cast<int>('/')] = '/';
  }
};

inline constexpr JsonEscapeTables kJsonEscapes;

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

// Growing a string by room that its caller then writes, without writing the
// room first. C++17's `resize` writes every unit it adds: for a megabyte
// text that is a fifth of the time of decoding it, and the first write to
// each new page, so that pages the text never reaches are faulted in too.
//
// Where the standard library has `resize_and_overwrite`, that; with
// libstdc++'s strings, their own setter of the length (string_room.cc);
// elsewhere `resize`, which fills the room and gives the same results.

#ifndef QUARN_SRC_PLATFORM_STRING_ROOM_H_
#define QUARN_SRC_PLATFORM_STRING_ROOM_H_

#include <cstddef>
#include <stdexcept>
#include <string>

#include "quarn/tervane/wide_string.h"

namespace quarn {
namespace internal {

// Sets the length of `text` to `size`, which its capacity holds, and writes
// the terminator after it; the units between the old length and `size` are
// not written. Falls back to `resize` where the setter is not reachable.
void SetLengthUnwritten(std::string& text, std::size_t size) noexcept;
void SetLengthUnwritten(Tervane::WideString& text, std::size_t size) noexcept;

// Appends to `text` the units that `write(first, room)` writes, where
// `first` points at room for `room` units after the text: `write` returns
// how many it wrote there (at most `room`), and the text then ends after
// them. `write` must not throw, and must not read a unit it has not
// written. Throws std::length_error or std::bad_alloc, with `text`
// unchanged, when the room cannot be had.
template <typename Char, typename Write>
void AppendWritten(std::basic_string<Char>& text, std::size_t room,
                   Write&& write) {
  const std::size_t old_size = text.size();
  if (room > text.max_size() - old_size) {
    throw std::length_error("AppendWritten: text too long");
  }
#if defined(__cpp_lib_string_resize_and_overwrite)
  text.resize_and_overwrite(old_size + room,
                            [&](Char* units, std::size_t) noexcept {
                              return old_size + write(units + old_size, room);
                            });
#else
  text.reserve(old_size + room);
  SetLengthUnwritten(text, old_size + room);
  const std::size_t written = write(&text[old_size], room);
  SetLengthUnwritten(text, old_size + written);
#endif
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_STRING_ROOM_H_

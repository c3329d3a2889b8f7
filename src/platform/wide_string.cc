// The one place where text changes encoding: the UTF-16/UTF-8 conversions
// that messages use for their text members and their JSON text, offered to
// callers as they are. Each appends exactly the converted text around the
// converter of src/platform/utf_convert.h, which never needs more than three
// bytes per UTF-16 unit or one unit per UTF-8 byte.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quarn/tervane/wide_string.h"
#include "src/platform/utf_convert.h"

namespace quarn {
namespace Tervane {
namespace {

// The bytes that the UTF-8 form of `units` units may need at most. Throws
// std::length_error when that does not fit in a string.
std::size_t Utf8Room(std::size_t units) {
  if (units > std::string().max_size() / 3) {
    throw std::length_error("AppendUtf8: text too long");
  }
  return 3 * units;
}

// Converts `text` into `destination`, which holds `room` bytes, at least
// three per unit. Returns the number of bytes written.
std::size_t EncodeInto(WideStringView text, char* destination,
                       std::size_t room) noexcept {
  const std::int64_t written = quarn::internal::ut_utf8_from_unicode(
      text.data(), static_cast<std::uint64_t>(text.size()), destination,
      static_cast<std::uint64_t>(room));
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// Scratch room of this many bytes stays on the stack: it holds the UTF-8 of
// any text of up to 1,365 units, which covers every short message.
constexpr std::size_t kStackRoom = 512;

// Converts `text` into scratch room of three bytes per unit, which is not
// filled first (the converter writes every byte that counts), and calls
// `use(bytes, size)` with the result.
template <typename Use>
void WithUtf8(WideStringView text, Use&& use) {
  const std::size_t room = Utf8Room(text.size());
  if (room <= kStackRoom) {
    char local[kStackRoom];
    use(static_cast<const char*>(local), EncodeInto(text, local, room));
  } else {
    const std::unique_ptr<char[]> scratch(new char[room]);
    use(static_cast<const char*>(scratch.get()),
        EncodeInto(text, scratch.get(), room));
  }
}

}  // namespace

void AppendUtf8(WideStringView text, std::string& out) {
  if (text.empty()) return;
  const std::size_t old_size = out.size();
  if (out.capacity() - old_size >= Utf8Room(text.size())) {
    // Room enough: grow into the spare capacity, which allocates nothing,
    // and cut back to what was written.
    const std::size_t room = 3 * text.size();
    out.resize(old_size + room);
    out.resize(old_size + EncodeInto(text, &out[old_size], room));
    return;
  }
  // Appending either succeeds or throws with `out` unchanged.
  WithUtf8(text, [&out](const char* bytes, std::size_t size) {
    out.append(bytes, size);
  });
}

void AppendUtf16(std::string_view utf8, WideString& out) {
  if (utf8.empty()) return;
  const std::size_t old_size = out.size();
  // Growing either succeeds or throws with `out` unchanged; the conversion
  // cannot fail, and cutting back to what was written allocates nothing.
  out.resize(old_size + utf8.size());
  const std::int64_t written = quarn::internal::ut_utf8_to_unicode(
      utf8.data(), static_cast<std::uint64_t>(utf8.size()), &out[old_size],
      static_cast<std::uint64_t>(utf8.size()));
  out.resize(old_size + (written > 0 ? static_cast<std::size_t>(written) : 0));
}

std::string ToUtf8(WideStringView text) {
  // Built by the constructor, which allocates the exact size: a member text
  // keeps no spare room for as long as it lives.
  std::string result;
  WithUtf8(text, [&result](const char* bytes, std::size_t size) {
    result = std::string(bytes, size);
  });
  return result;
}

WideString ToUtf16(std::string_view utf8) {
  WideString text;
  AppendUtf16(utf8, text);
  return text;
}

}  // namespace Tervane
}  // namespace quarn

// The one place where text changes encoding: the UTF-16/UTF-8 conversions
// that messages use for their text members and their JSON text, offered to
// callers as they are. Each appends exactly the converted text around the
// converter of src/platform/utf_convert.h, which never needs more than three
// bytes per UTF-16 unit or one unit per UTF-8 byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quarn/tervane/wide_string.h"
#include "src/platform/string_room.h"
#include "src/platform/utf8_rules.h"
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

// Scratch room of this many bytes (or units) stays on the stack: it holds
// the UTF-8 of any text of up to 170 units, and the UTF-16 of any of up to
// 512 bytes, which covers every short message.
constexpr std::size_t kStackRoom = 512;

// From this many units on, `ToUtf8` measures its text first (where the CPU
// has AVX2, which counts 32 units a step) and converts it into a string of
// its length. Shorter texts convert into scratch room and are copied, which
// is faster while the scratch room (three bytes a unit) comes from memory
// the allocator keeps; from 128 KiB on, glibc gives such a block fresh
// pages from the kernel until a large block is freed (and for good where
// its thresholds are fixed), and then each page the scratch room and the
// copy touch costs a fault.
constexpr std::size_t kExactFrom = std::size_t{1} << 16;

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

// True when `bytes` shares memory with the storage of `text`.
bool Overlaps(std::string_view bytes, const WideString& text) noexcept {
  const auto* storage = reinterpret_cast<const char*>(text.data());
  const char* const storage_end =
      storage + (text.capacity() + 1) * sizeof(WideChar);
  const std::less<const char*> before;
  return before(bytes.data(), storage_end) &&
         before(storage, bytes.data() + bytes.size());
}

}  // namespace

void AppendUtf8(WideStringView text, std::string& out) {
  if (text.empty()) return;
  const std::size_t old_size = out.size();
  if (out.capacity() - old_size >= Utf8Room(text.size())) {
    // Room enough: convert into the spare capacity, which allocates nothing.
    quarn::internal::AppendWritten(
        out, 3 * text.size(), [text](char* bytes, std::size_t room) noexcept {
          return EncodeInto(text, bytes, room);
        });
    return;
  }
  // Appending either succeeds or throws with `out` unchanged.
  WithUtf8(text, [&out](const char* bytes, std::size_t size) {
    out.append(bytes, size);
  });
}

// Appends the UTF-16 form of a copy of `utf8` to `out`. Kept out of line, so
// that the usual call pays nothing for its copy.
[[gnu::noinline]] void AppendCopyOf(std::string_view utf8, WideString& out) {
  const std::string held(utf8);
  AppendUtf16(held, out);
}

void AppendUtf16(std::string_view utf8, WideString& out) {
  if (utf8.empty()) return;
  // The text may lie in `out` itself, which growing may move: it is then
  // read from a copy.
  if (Overlaps(utf8, out)) return AppendCopyOf(utf8, out);
  // Growing either succeeds or throws with `out` unchanged; the conversion
  // cannot fail.
  quarn::internal::AppendWritten(
      out, utf8.size(), [utf8](WideChar* units, std::size_t room) noexcept {
        const std::int64_t written = quarn::internal::ut_utf8_to_unicode(
            utf8.data(), static_cast<std::uint64_t>(utf8.size()), units,
            static_cast<std::uint64_t>(room));
        return written > 0 ? static_cast<std::size_t>(written) : 0;
      });
}

std::string ToUtf8(WideStringView text) {
  if (text.size() >= kExactFrom &&
      quarn::internal::BestUtfPath() == quarn::internal::UtfPath::kAvx2) {
    // A long text is measured and converted straight into a string of its
    // length: no scratch room, and each byte of the result written where it
    // stays. The count takes every surrogate as half of a pair, which holds
    // up to the first unpaired one.
    const WideChar* const units = text.data();
    const auto size = static_cast<std::uint64_t>(text.size());
    std::string result;
    quarn::internal::UtfProgress done{};
    quarn::internal::AppendWritten(
        result,
        static_cast<std::size_t>(
            quarn::internal::Utf8LengthIfWellFormed(units, size)),
        [&](char* bytes, std::size_t) noexcept {
          done = quarn::internal::Utf8FromUnicodeWellFormedPrefix(units, size,
                                                                  bytes);
          return static_cast<std::size_t>(done.written);
        });
    if (done.read == size) return result;
    // An unpaired surrogate, which takes a byte more than counted: the rest
    // is measured exactly and converted after the prefix, in a string of
    // the whole length.
    const std::uint64_t rest =
        quarn::internal::Utf8Length(units + done.read, size - done.read);
    std::string exact;
    quarn::internal::AppendWritten(
        exact, static_cast<std::size_t>(done.written + rest),
        [&](char* bytes, std::size_t whole) noexcept {
          std::memcpy(bytes, result.data(),
                      static_cast<std::size_t>(done.written));
          quarn::internal::Utf8FromUnicodeExact(
              units + done.read, size - done.read,
              bytes + static_cast<std::ptrdiff_t>(done.written));
          return whole;
        });
    return exact;
  }
  // Built by the constructor, which allocates the exact size: a member text
  // keeps no spare room for as long as it lives.
  std::string result;
  WithUtf8(text, [&result](const char* bytes, std::size_t size) {
    result = std::string(bytes, size);
  });
  return result;
}

WideString ToUtf16(std::string_view utf8) {
  if (utf8.size() <= kStackRoom) {
    // A short text converts on the stack, into room of one unit per byte,
    // and is then copied into a string of its length.
    WideChar local[kStackRoom];
    const std::int64_t written = quarn::internal::ut_utf8_to_unicode(
        utf8.data(), static_cast<std::uint64_t>(utf8.size()), local,
        kStackRoom);
    return WideString(local,
                      written > 0 ? static_cast<std::size_t>(written) : 0);
  }
  // A longer one is sized by counting bytes, which is exact for well-formed
  // text, and converted in place: the string never holds more room than its
  // text, and no scratch room is needed.
  const auto bytes = static_cast<std::uint64_t>(utf8.size());
  const std::uint64_t guess =
      quarn::internal::Utf16LengthIfWellFormed(utf8.data(), bytes);
  WideString text;
  quarn::internal::UtfProgress done{};
  quarn::internal::AppendWritten(
      text, static_cast<std::size_t>(guess),
      [&](WideChar* units, std::size_t) noexcept {
        done = quarn::internal::Utf8ToUnicodePrefix(utf8.data(), bytes, units,
                                                    guess);
        return static_cast<std::size_t>(done.written);
      });
  if (done.read == bytes && done.written == guess) return text;
  // Ill-formed text, whose replacements the count does not foresee: measured
  // by converting it, then converted again into a string of its length.
  WideString exact;
  quarn::internal::AppendWritten(
      exact,
      static_cast<std::size_t>(
          quarn::internal::Utf16Length(utf8.data(), bytes)),
      [&](WideChar* units, std::size_t whole) noexcept {
        (void)quarn::internal::Utf8ToUnicodePrefix(
            utf8.data(), bytes, units, static_cast<std::uint64_t>(whole));
        return whole;
      });
  return exact;
}

bool IsWellFormedUtf8(std::string_view utf8) noexcept {
  const char* const end = utf8.data() + utf8.size();
  return quarn::internal::FindIllFormedUtf8(utf8.data(), end) == end;
}

bool IsWellFormedUtf16(WideStringView text) noexcept {
  return quarn::internal::Utf16WellFormedPrefix(
             text.data(), static_cast<std::uint64_t>(text.size())) ==
         text.size();
}

}  // namespace Tervane
}  // namespace quarn

// Fuzzes the UTF-8 to UTF-16 direction of the converter.
//
// Input: any bytes, taken as UTF-8. Checked properties:
// - the result equals an independent decoding that replaces each maximal
//   ill-formed subpart by U+FFFD, is well-formed UTF-16 and has at most one
//   unit per byte;
// - converted back to UTF-8 it is well-formed, and well-formed input comes
//   back byte for byte;
// - a destination too small for the whole result receives the longest
//   prefix of whole characters that fits (a surrogate pair is not split);
// - `ToUtf16` gives the same units in a string of no more room, and
//   `AppendUtf16` appends them after text already in the string, also when
//   the input lies in that string's own units;
// - `IsWellFormedUtf8` says true exactly for the input that the independent
//   decoding takes as well-formed, and the count of units for well-formed
//   text is exact for it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/utf_convert.h"

namespace {

using quarn::fuzz::Units;
using quarn::internal::ut_utf8_from_unicode;
using quarn::internal::ut_utf8_to_unicode;

void CheckPrefix(const char* text, std::size_t size, const Units& full,
                 std::size_t capacity) {
  Units part(capacity + 1, static_cast<quarn::Tervane::WideChar>(0x7F));
  const std::int64_t written =
      ut_utf8_to_unicode(text, size, part.data(), capacity);
  TERVANE_FUZZ_CHECK(written >= 0);
  const std::size_t length = static_cast<std::size_t>(written);
  TERVANE_FUZZ_CHECK(length <= capacity);
  TERVANE_FUZZ_CHECK(part[capacity] == 0x7F);  // nothing past the end
  TERVANE_FUZZ_CHECK(
      std::equal(part.begin(), part.begin() + length, full.begin()));
  if (length < full.size()) {
    const std::size_t next = quarn::fuzz::IsHighSurrogate(full[length]) ? 2 : 1;
    TERVANE_FUZZ_CHECK(length + next > capacity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  bool well_formed = false;
  const Units expected = quarn::fuzz::DecodeUtf8(data, size, &well_formed);

  Units utf16(size + 1);
  const std::int64_t written =
      ut_utf8_to_unicode(text, size, utf16.data(), utf16.size());
  TERVANE_FUZZ_CHECK(written >= 0);
  TERVANE_FUZZ_CHECK(static_cast<std::size_t>(written) <= size);
  utf16.resize(static_cast<std::size_t>(written));
  TERVANE_FUZZ_CHECK(utf16 == expected);
  TERVANE_FUZZ_CHECK(
      quarn::fuzz::IsWellFormedUtf16(utf16.data(), utf16.size()));

  const std::string_view view(text, size);
  const quarn::Tervane::WideString converted = quarn::Tervane::ToUtf16(view);
  TERVANE_FUZZ_CHECK(Units(converted.begin(), converted.end()) == utf16);
  quarn::Tervane::WideString appended = {'a', 'b', 'c'};
  quarn::Tervane::AppendUtf16(view, appended);
  TERVANE_FUZZ_CHECK(
      appended.size() == 3 + utf16.size() &&
      std::equal(utf16.begin(), utf16.end(), appended.begin() + 3));
  TERVANE_FUZZ_CHECK(converted.size() < 8 ||
                     converted.capacity() == converted.size());
  TERVANE_FUZZ_CHECK(quarn::Tervane::IsWellFormedUtf8(view) == well_formed);
  if (well_formed) {
    TERVANE_FUZZ_CHECK(quarn::internal::Utf16LengthIfWellFormed(text, size) ==
                       utf16.size());
  }
  // The input's bytes kept in the units of the output itself.
  quarn::Tervane::WideString holder((size + 1) / 2, 0);
  std::copy(text, text + size, reinterpret_cast<char*>(holder.data()));
  const std::string_view inside(reinterpret_cast<const char*>(holder.data()),
                                size);
  quarn::Tervane::AppendUtf16(inside, holder);
  TERVANE_FUZZ_CHECK(
      holder.size() == (size + 1) / 2 + utf16.size() &&
      std::equal(utf16.begin(), utf16.end(), holder.begin() + (size + 1) / 2));

  std::vector<char> back(3 * utf16.size() + 1);
  const std::int64_t back_bytes = ut_utf8_from_unicode(
      utf16.data(), utf16.size(), back.data(), back.size());
  TERVANE_FUZZ_CHECK(back_bytes >= 0);
  back.resize(static_cast<std::size_t>(back_bytes));
  TERVANE_FUZZ_CHECK(quarn::fuzz::IsWellFormedUtf8(back.data(), back.size()));
  if (well_formed) {
    TERVANE_FUZZ_CHECK(back.size() == size &&
                       std::equal(back.begin(), back.end(), text));
  }

  if (!utf16.empty()) {
    CheckPrefix(text, size, utf16, utf16.size() - 1);
    CheckPrefix(text, size, utf16, utf16.size() / 2);
    CheckPrefix(text, size, utf16, 1);
  }
  return 0;
}

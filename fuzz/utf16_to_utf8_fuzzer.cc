// Fuzzes the UTF-16 to UTF-8 direction of the converter.
//
// Input: UTF-16 units, two bytes each, little-endian. Checked properties:
// - the result is well-formed UTF-8 of at most 3 bytes per unit;
// - converted back to UTF-16 it equals the input with every unpaired
//   surrogate replaced by U+FFFD, so well-formed input comes back unchanged,
//   and that result is well-formed UTF-16;
// - a destination too small for the whole result receives the longest
//   prefix of whole characters that fits;
// - `IsWellFormedUtf16` agrees with the independent check;
// - `ToUtf8` gives the same bytes, and `AppendUtf8` appends them after text
//   already in the string;
// - `Utf8Length` counts them, and converting into room of exactly that
//   length gives them; into room counted as for well-formed text, the
//   prefix up to the first unpaired surrogate converts alike;
// - as the body of a log message sent through text, the input arrives cut
//   at its first NUL unit and with each unpaired surrogate as U+FFFD.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/utf_convert.h"

namespace {

using quarn::fuzz::Units;
using quarn::internal::ut_utf8_from_unicode;
using quarn::internal::ut_utf8_to_unicode;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::WideString;

// The length of the UTF-8 sequence that starts with `lead`.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

void CheckPrefix(const Units& units, const std::vector<char>& full,
                 std::size_t capacity) {
  std::vector<char> part(capacity + 1, '\x7F');
  const std::int64_t written =
      ut_utf8_from_unicode(units.data(), units.size(), part.data(), capacity);
  TERVANE_FUZZ_CHECK(written >= 0);
  const std::size_t length = static_cast<std::size_t>(written);
  TERVANE_FUZZ_CHECK(length <= capacity);
  TERVANE_FUZZ_CHECK(part[capacity] == '\x7F');  // nothing past the end
  TERVANE_FUZZ_CHECK(
      std::equal(part.begin(), part.begin() + length, full.begin()));
  // The longest prefix: the next whole character would not have fitted.
  if (length < full.size()) {
    const std::size_t next =
        SequenceLength(static_cast<unsigned char>(full[length]));
    TERVANE_FUZZ_CHECK(length + next > capacity);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const Units units = quarn::fuzz::UnitsFromBytes(data, size);

  std::vector<char> utf8(3 * units.size() + 1, '\0');
  const std::int64_t written = ut_utf8_from_unicode(units.data(), units.size(),
                                                    utf8.data(), utf8.size());
  TERVANE_FUZZ_CHECK(written >= 0);
  TERVANE_FUZZ_CHECK(static_cast<std::size_t>(written) <= 3 * units.size());
  utf8.resize(static_cast<std::size_t>(written));
  TERVANE_FUZZ_CHECK(quarn::fuzz::IsWellFormedUtf8(utf8.data(), utf8.size()));
  TERVANE_FUZZ_CHECK(units.empty() == utf8.empty());

  TERVANE_FUZZ_CHECK(quarn::internal::Utf8Length(units.data(), units.size()) ==
                     utf8.size());
  std::vector<char> exact(utf8.size() + 1, '\0');
  quarn::internal::Utf8FromUnicodeExact(units.data(), units.size(),
                                        exact.data());
  TERVANE_FUZZ_CHECK(std::equal(utf8.begin(), utf8.end(), exact.begin()) &&
                     exact[utf8.size()] == '\0');
  // Counted as well-formed text, the room holds the prefix up to the first
  // unpaired surrogate, and the whole text when it has none.
  const std::uint64_t counted =
      quarn::internal::Utf8LengthIfWellFormed(units.data(), units.size());
  std::vector<char> room(counted + 1, '\0');
  const quarn::internal::UtfProgress done =
      quarn::internal::Utf8FromUnicodeWellFormedPrefix(
          units.data(), units.size(), room.data());
  TERVANE_FUZZ_CHECK(
      room[counted] == '\0' && done.written <= counted &&
      std::equal(room.begin(), room.begin() + done.written, utf8.begin()));
  TERVANE_FUZZ_CHECK(
      (done.read == units.size()) ==
      quarn::fuzz::IsWellFormedUtf16(units.data(), units.size()));
  TERVANE_FUZZ_CHECK(done.read < units.size() || counted == utf8.size());

  const quarn::Tervane::WideStringView view(units.data(), units.size());
  TERVANE_FUZZ_CHECK(quarn::Tervane::ToUtf8(view) ==
                     std::string(utf8.begin(), utf8.end()));
  std::string appended = "abc";
  quarn::Tervane::AppendUtf8(view, appended);
  TERVANE_FUZZ_CHECK(appended == "abc" + std::string(utf8.begin(), utf8.end()));
  TERVANE_FUZZ_CHECK(
      quarn::Tervane::IsWellFormedUtf16(view) ==
      quarn::fuzz::IsWellFormedUtf16(units.data(), units.size()));

  Units back(utf8.size() + 1);
  const std::int64_t back_units =
      ut_utf8_to_unicode(utf8.data(), utf8.size(), back.data(), back.size());
  TERVANE_FUZZ_CHECK(back_units >= 0);
  back.resize(static_cast<std::size_t>(back_units));
  TERVANE_FUZZ_CHECK(quarn::fuzz::IsWellFormedUtf16(back.data(), back.size()));
  TERVANE_FUZZ_CHECK(back == quarn::fuzz::SubstituteUtf16(units));

  if (!utf8.empty()) {
    CheckPrefix(units, utf8, utf8.size() - 1);
    CheckPrefix(units, utf8, utf8.size() / 2);
    CheckPrefix(units, utf8, 1);
  }

  struct Receiver : Message::Visitor {
    void VisitMessage(MessageMessage& m) override {
      ++calls;
      body = m.Body();
    }
    int calls = 0;
    WideString body;
  } receiver;
  WideString text;
  MessageMessage(MessageMessage::kWarning,
                 WideString(units.begin(), units.end()))
      .toString(text);
  TERVANE_FUZZ_CHECK(Message::fromString(text.c_str(), receiver));
  TERVANE_FUZZ_CHECK(receiver.calls == 1);
  Units cut(units.begin(), std::find(units.begin(), units.end(), 0));
  const Units expected = quarn::fuzz::SubstituteUtf16(cut);
  TERVANE_FUZZ_CHECK(receiver.body ==
                     WideString(expected.begin(), expected.end()));
  return 0;
}

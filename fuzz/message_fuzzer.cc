// Fuzzes `Message::fromString`, and the text of every message it delivers.
//
// Input: UTF-16 units, two bytes each, little-endian, followed by a NUL
// unit; the text may hold NUL units of its own, and only the part before the
// first one is read. Checked properties:
// - `fromString` returns true exactly when it called one visitor operation,
//   and called at most one;
// - the view form, on the same units without the final NUL unit, delivers
//   the same message with the same text, or refuses the same input;
// - a delivered message, written with `toString` after text already in the
//   string, leaves that text in front of its own, which is well-formed
//   UTF-16; read again, that text is delivered as the same kind with the
//   same fields. (Text fields are already stable after the first reading:
//   ill-formed UTF-16 has become U+FFFD and a field is cut at a NUL.)

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"

namespace {

using quarn::Tervane::Message;
using quarn::Tervane::WideString;

// Records each delivered message as its kind and fields, and its text.
class Recorder : public quarn::fuzz::MessageRecorder {
 public:
  WideString text;  // "abc", then the last message's text

 private:
  void Delivered(const Message& m) override {
    text.assign({'a', 'b', 'c'});
    m.toString(text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  quarn::fuzz::Units units = quarn::fuzz::UnitsFromBytes(data, size);
  units.push_back(0);

  Recorder first;
  const bool delivered = Message::fromString(units.data(), first);
  TERVANE_FUZZ_CHECK(first.calls == (delivered ? 1 : 0));

  Recorder viewed;
  TERVANE_FUZZ_CHECK(Message::fromString(quarn::Tervane::WideStringView(
                                             units.data(), units.size() - 1),
                                         viewed) == delivered);
  TERVANE_FUZZ_CHECK(viewed.calls == first.calls);
  TERVANE_FUZZ_CHECK(viewed.fields == first.fields);
  TERVANE_FUZZ_CHECK(viewed.text == first.text);
  if (!delivered) return 0;

  const WideString prefix = {'a', 'b', 'c'};
  TERVANE_FUZZ_CHECK(first.text.size() > prefix.size());
  TERVANE_FUZZ_CHECK(first.text.compare(0, prefix.size(), prefix) == 0);
  const WideString sent = first.text.substr(prefix.size());
  TERVANE_FUZZ_CHECK(quarn::fuzz::IsWellFormedUtf16(sent.data(), sent.size()));
  TERVANE_FUZZ_CHECK(sent.find(quarn::Tervane::WideChar{0}) ==
                     WideString::npos);

  Recorder second;
  TERVANE_FUZZ_CHECK(Message::fromString(sent.c_str(), second));
  TERVANE_FUZZ_CHECK(second.calls == 1);
  TERVANE_FUZZ_CHECK(second.fields == first.fields);
  // The text is a fixed point: the same message writes the same text.
  TERVANE_FUZZ_CHECK(second.text == first.text);
  return 0;
}

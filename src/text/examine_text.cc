// `Message::examineString`: the examination of a text, as `fromString`
// reads it through the tree, with the place where a refused text stops
// being JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_reader.h"

namespace quarn {
namespace Tervane {
namespace {

// The number of UTF-16 units of `input` whose UTF-8 form takes `bytes`
// bytes, the way the converter writes it: 1 to 3 bytes a unit, 4 for a
// surrogate pair, 3 for the U+FFFD of an unpaired surrogate.
std::size_t UnitsOfBytes(const WideChar* input, std::size_t units,
                         std::size_t bytes) noexcept {
  std::size_t i = 0;
  std::size_t taken = 0;
  while (i < units && taken < bytes) {
    const std::uint32_t unit = static_cast<std::uint32_t>(input[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units &&
        static_cast<std::uint32_t>(input[i + 1]) >= 0xDC00 &&
        static_cast<std::uint32_t>(input[i + 1]) <= 0xDFFF) {
      taken += 4;
      i += 2;
      continue;
    }
    taken += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    ++i;
  }
  return i;
}

// Examines the `units` units at `input`, which hold no NUL unit.
Message::Examination ExamineUnits(const WideChar* input, std::size_t units) {
  Dom document;
  {
    // Converted as `fromString` converts.
    std::string utf8;
    AppendUtf8(WideStringView(input, units), utf8);
    quarn::internal::JsonRefusal refusal;
    if (!quarn::internal::ReadJsonText(document, utf8.data(), utf8.size(),
                                       refusal)) {
      Message::Examination seen;
      seen.verdict = Message::Examination::kNotJson;
      seen.reader_message = std::string("expected ") + refusal.expected;
      seen.offset = UnitsOfBytes(input, units, refusal.offset);
      seen.text = "not JSON at unit " + std::to_string(seen.offset) + ": " +
                  seen.reader_message;
      return seen;
    }
  }
  return Message::examineDom(document);
}

}  // namespace

Message::Examination Message::examineString(const WideChar* input) {
  if (input == nullptr) {
    // Refused, as `fromString` refuses it, with the reader's reason for
    // having no text.
    Examination seen;
    seen.verdict = Examination::kNotJson;
    seen.reader_message = "expected a text, given none";
    seen.text = "not JSON at unit 0: " + seen.reader_message;
    return seen;
  }
  std::size_t units = 0;
  while (input[units] != 0) ++units;
  return ExamineUnits(input, units);
}

Message::Examination Message::examineString(WideStringView input) {
  const std::size_t units = std::min(input.find(WideChar{0}), input.size());
  return ExamineUnits(input.data(), units);
}

}  // namespace Tervane
}  // namespace quarn

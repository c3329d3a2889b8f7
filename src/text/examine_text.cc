// `Message::examineString`: the examination of a text, from the reading
// that `fromString` does (text_reader.h), with the unit where a refused text
// stops being JSON.

#include <cstddef>
#include <string>

#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/kinds/kind_rules.h"
#include "src/platform/json_lexer.h"
#include "src/platform/json_scan.h"
#include "src/text/text_reader.h"

namespace quarn {
namespace Tervane {
namespace {

// Examines the `units` units at `input`, which hold no NUL unit. The texts
// are only checked: the examination tells their JSON type alone.
Message::Examination ExamineUnits(const WideChar* input, std::size_t units) {
  internal::Found found;
  found.unknown.keep = Message::Examination::kProblemLimit;
  quarn::internal::JsonRefusal refusal;
  const internal::TextShape shape = internal::ReadText(
      WideStringView(input, units), /*decode_texts=*/false, found, refusal);
  Message::Examination seen;
  internal::ExamineRead(shape, found, refusal, seen);
  return seen;
}

}  // namespace

Message::Examination Message::examineString(const WideChar* input) {
  if (input == nullptr) {
    // Refused, as `fromString` refuses it, at offset 0.
    Examination seen;
    seen.verdict = Examination::kNotJson;
    seen.reader_message = "expected a text, given none";
    seen.text = "not JSON at unit 0: " + seen.reader_message;
    return seen;
  }
  return ExamineUnits(input, quarn::internal::UnitsBeforeNul(input));
}

Message::Examination Message::examineString(WideStringView input) {
  return ExamineUnits(input.data(), quarn::internal::UnitsBeforeNul(
                                        input.data(), input.size()));
}

}  // namespace Tervane
}  // namespace quarn

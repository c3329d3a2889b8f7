// FinishMessage: the end of an import job and how it ended.
//
//   member    JSON type  default  written  on reading
//   "type"    integer    1        always   not read here (dispatch)
//   "status"  integer    1        always   optional; low 32 bits
//
// A status that is absent or not an integer leaves the field as it was. In
// every case `from` then checks the status held, read or kept: it fails
// when that status, read as unsigned (so negative ones too), is above 2.

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "src/platform/int_field.h"

namespace quarn {
namespace Tervane {

FinishMessage::FinishMessage() noexcept : Message(kFinish), status_(kFailed) {}

FinishMessage::FinishMessage(StatusCode status) noexcept
    : Message(kFinish), status_(status) {}

FinishMessage::~FinishMessage() = default;

void FinishMessage::to(Dom& document) const {
  Message::to(document);
  document[JsonTag::kStatusTag] = Dom(static_cast<int>(status_));
}

bool FinishMessage::from(const Dom& document) {
  if (!Message::from(document)) return false;
  if (const auto status =
          quarn::internal::Int32Member(document, JsonTag::kStatusTag)) {
    status_ = static_cast<StatusCode>(*status);
  }
  return IsDefined(status_);
}

}  // namespace Tervane
}  // namespace quarn

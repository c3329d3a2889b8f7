// FinishMessage: the end of an import job and how it ended.
//
//   member    JSON type  default  written  on reading
//   "type"    integer    1        always   not read here (dispatch)
//   "status"  integer    1        always   optional; low 32 bits
//
// A status that is absent or not an integer leaves the field as it was. In
// every case `from` then checks the status held, read or kept: it fails
// when that status, read as unsigned (so negative ones too), is above 2.

#include <iterator>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace Tervane {

namespace internal {

const MemberRule KindAccess::kFinishMembers[] = {
    Integer<kStatusSlot, &FinishMessage::status_>(false,
                                                  FinishMessage::kCancelled),
};

const KindRules KindAccess::kFinish =
    Describe<FinishMessage, &Message::Visitor::VisitFinish>(
        Message::kFinish, kFinishMembers, std::size(kFinishMembers));

}  // namespace internal

FinishMessage::FinishMessage() noexcept : Message(kFinish), status_(kFailed) {}

FinishMessage::FinishMessage(StatusCode status) noexcept
    : Message(kFinish), status_(status) {}

FinishMessage::~FinishMessage() = default;

void FinishMessage::to(Dom& document) const {
  internal::WriteMembers(internal::KindAccess::kFinish, *this, document);
}

bool FinishMessage::from(const Dom& document) {
  return internal::ReadMembers(internal::KindAccess::kFinish, document, *this);
}

}  // namespace Tervane
}  // namespace quarn

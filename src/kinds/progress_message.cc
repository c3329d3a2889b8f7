// ProgressMessage: how far a running import job has come.
//
//   member   JSON type  default  written  on reading
//   "type"   integer    2        always   not read here (dispatch)
//   "stage"  integer    0        always   required; low 32 bits; 0 to 2
//   "count"  integer    0        always   optional; low 32 bits
//   "total"  integer    -1       always   optional; low 32 bits
//
// A missing or non-integer stage fails with nothing changed. A stage outside
// 0 to 2 (read as unsigned, so negative ones too) is stored, then fails, and
// count and total are not read. A count or total that is absent or not an
// integer leaves its field as it was. The three numbers are written as
// 64-bit integers, widened with their sign.

#include <iterator>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace Tervane {
namespace internal {

const MemberRule KindAccess::kProgressMembers[] = {
    Integer<kStageSlot, &ProgressMessage::stage_>(
        true, ProgressMessage::kSavingProject),
    Integer<kCountSlot, &ProgressMessage::count_>(false, -1),
    Integer<kTotalSlot, &ProgressMessage::total_>(false, -1),
};

const KindRules KindAccess::kProgress =
    Describe<ProgressMessage, &Message::Visitor::VisitProgress>(
        Message::kProgress, kProgressMembers, std::size(kProgressMembers));

}  // namespace internal

ProgressMessage::ProgressMessage() noexcept
    : Message(kProgress), stage_(kLoadingProject), count_(0), total_(-1) {}

ProgressMessage::ProgressMessage(ProgressStage stage, int count,
                                 int total) noexcept
    : Message(kProgress), stage_(stage), count_(count), total_(total) {}

ProgressMessage::~ProgressMessage() = default;

void ProgressMessage::to(Dom& document) const {
  internal::WriteMembers(internal::KindAccess::kProgress, *this, document);
}

bool ProgressMessage::from(const Dom& document) {
  return internal::ReadMembers(internal::KindAccess::kProgress, document,
                               *this);
}

}  // namespace Tervane
}  // namespace quarn

// CancelMessage: asks the worker to stop the running job.
//
//   member  JSON type  default  written  on reading
//   "type"  integer    4        always   not read here (dispatch)
//
// It has no members of its own: `from` reads nothing and returns true.

#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace Tervane {
namespace internal {

const KindRules KindAccess::kCancel =
    Describe<CancelMessage, &Message::Visitor::VisitCancel>(Message::kCancel,
                                                            nullptr, 0);

}  // namespace internal

CancelMessage::~CancelMessage() = default;

}  // namespace Tervane
}  // namespace quarn

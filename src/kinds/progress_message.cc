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

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "src/platform/int_field.h"

namespace quarn {
namespace Tervane {
ProgressMessage::ProgressMessage() noexcept
    : Message(kProgress), stage_(kLoadingProject), count_(0), total_(-1) {}

ProgressMessage::ProgressMessage(ProgressStage stage, int count,
                                 int total) noexcept
    : Message(kProgress), stage_(stage), count_(count), total_(total) {}

ProgressMessage::~ProgressMessage() = default;

void ProgressMessage::to(Dom& document) const {
  Message::to(document);
  document[JsonTag::kStageTag] = Dom(static_cast<long long>(stage_));
  document[JsonTag::kCountTag] = Dom(static_cast<long long>(count_));
  document[JsonTag::kTotalTag] = Dom(static_cast<long long>(total_));
}

bool ProgressMessage::from(const Dom& document) {
  if (!Message::from(document)) return false;
  const auto stage = quarn::internal::Int32Member(document, JsonTag::kStageTag);
  if (!stage) return false;
  // Stored before the test: a visitor sees the stage that failed.
  stage_ = static_cast<ProgressStage>(*stage);
  if (!IsDefined(stage_)) return false;
  if (const auto count =
          quarn::internal::Int32Member(document, JsonTag::kCountTag)) {
    count_ = *count;
  }
  if (const auto total =
          quarn::internal::Int32Member(document, JsonTag::kTotalTag)) {
    total_ = *total;
  }
  return true;
}

}  // namespace Tervane
}  // namespace quarn

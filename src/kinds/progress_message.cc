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

#include <cstdint>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"

namespace quarn {
namespace Tervane {
namespace {

// The low 32 bits of a document integer, read as two's complement.
std::int32_t LowBits(long long value) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Stores the member `key` in `field` when it is present and an integer.
void ReadOptional(const Dom& document, const char* key, int& field) {
  if (!document.has(key)) return;
  const Dom& member = document[key];
  if (!member.isInt()) return;
  field = LowBits(member.asInt(0));
}

}  // namespace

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
  if (!document.has(JsonTag::kStageTag)) return false;
  const Dom& stage = document[JsonTag::kStageTag];
  if (!stage.isInt()) return false;
  // Stored before the test: a visitor sees the stage that failed.
  stage_ = static_cast<ProgressStage>(LowBits(stage.asInt(0)));
  if (!IsDefined(stage_)) return false;
  ReadOptional(document, JsonTag::kCountTag, count_);
  ReadOptional(document, JsonTag::kTotalTag, total_);
  return true;
}

}  // namespace Tervane
}  // namespace quarn

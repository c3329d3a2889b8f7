// MessageMessage: one log line of a running import job.
//
//   member      JSON type  default  written  on reading
//   "type"      integer    3        always   not read here (dispatch)
//   "severity"  integer    0        always   required; low 32 bits; 0 to 3
//   "body"      string     ""       always   optional; no type test
//
// A missing or non-integer severity fails with nothing changed. A severity
// outside 0 to 3 (read as unsigned, so negative ones too) is stored, then
// fails, and the body is not read. An absent body leaves the field as it
// was; a body that is not a string reads as the empty text.

#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "src/platform/int_field.h"
#include "src/platform/wide_field.h"

namespace quarn {
namespace Tervane {
MessageMessage::MessageMessage() : Message(kMessage), severity_(kInfo) {}

MessageMessage::MessageMessage(MsgSeverity severity, const WideString& body)
    : Message(kMessage), severity_(severity), body_(body) {}

MessageMessage::MessageMessage(const MessageMessage& other) = default;

MessageMessage::MessageMessage(MessageMessage&& other) noexcept
    : Message(other),
      severity_(other.severity_),
      body_(std::move(other.body_)) {}

MessageMessage& MessageMessage::operator=(const MessageMessage& other) =
    default;

MessageMessage& MessageMessage::operator=(MessageMessage&& other) noexcept {
  Message::operator=(other);
  severity_ = other.severity_;
  quarn::internal::TakeText(body_, other.body_);
  return *this;
}

MessageMessage::~MessageMessage() = default;

void MessageMessage::to(Dom& document) const {
  Message::to(document);
  document[JsonTag::kSeverityTag] = Dom(static_cast<int>(severity_));
  quarn::internal::writeWideField(document, JsonTag::kBodyTag, body_);
}

bool MessageMessage::from(const Dom& document) {
  if (!Message::from(document)) return false;
  const auto severity =
      quarn::internal::Int32Member(document, JsonTag::kSeverityTag);
  if (!severity) return false;
  // Stored before the test: a visitor sees the severity that failed.
  severity_ = static_cast<MsgSeverity>(*severity);
  if (!IsDefined(severity_)) return false;
  if (document.has(JsonTag::kBodyTag)) {
    WideString body =
        quarn::internal::readWideField(document, JsonTag::kBodyTag);
    quarn::internal::TakeText(body_, body);
  }
  return true;
}

}  // namespace Tervane
}  // namespace quarn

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

#include <iterator>
#include <string_view>
#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/kinds/kind_rules.h"

namespace quarn {
namespace Tervane {
namespace internal {

const MemberRule KindAccess::kMessageMembers[] = {
    Integer<kSeveritySlot, &MessageMessage::severity_>(true,
                                                       MessageMessage::kFatal),
    Text<kBodySlot, &MessageMessage::body_>(),
};

const KindRules KindAccess::kMessage =
    Describe<MessageMessage, &Message::Visitor::VisitMessage>(
        Message::kMessage, kMessageMembers, std::size(kMessageMembers));

}  // namespace internal

MessageMessage::MessageMessage() : Message(kMessage), severity_(kInfo) {}

MessageMessage::MessageMessage(MsgSeverity severity, const WideString& body)
    : Message(kMessage), severity_(severity), body_(body) {}

MessageMessage::MessageMessage(MsgSeverity severity, WideString&& body) noexcept
    : Message(kMessage), severity_(severity), body_(std::move(body)) {}

MessageMessage MessageMessage::FromUtf8(MsgSeverity severity,
                                        std::string_view body) {
  return MessageMessage(severity, ToUtf16(body));
}

MessageMessage::MessageMessage(const MessageMessage& other) = default;

MessageMessage::MessageMessage(MessageMessage&& other) noexcept = default;

MessageMessage& MessageMessage::operator=(const MessageMessage& other) =
    default;

MessageMessage& MessageMessage::operator=(MessageMessage&& other) noexcept {
  internal::MoveMembers(internal::KindAccess::kMessage, other, *this);
  return *this;
}

MessageMessage::~MessageMessage() = default;

void MessageMessage::to(Dom& document) const {
  internal::WriteMembers(internal::KindAccess::kMessage, *this, document);
}

bool MessageMessage::from(const Dom& document) {
  return internal::ReadMembers(internal::KindAccess::kMessage, document, *this);
}

}  // namespace Tervane
}  // namespace quarn

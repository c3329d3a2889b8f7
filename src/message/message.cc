// The message envelope and the visitors' defaults.
//
// Every message's document is one flat JSON object whose member "type"
// (`JsonTag::kTypeTag`) holds the kind code as an integer; a kind's own
// members stand beside it. The kinds, and the dispatch that reads a
// document back and builds the kind it names, stand above, in src/kinds/.
//
//   member  type     written by     read by
//   "type"  integer  Message::to    Message::fromDom (low 32 bits)

#include "quarn/tervane/message.h"
#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"

namespace quarn {
namespace Tervane {

Message::~Message() = default;

void Message::to(Dom& document) const {
  document[JsonTag::kTypeTag] = Dom(static_cast<int>(type_));
}

bool Message::from(const Dom& /*document*/) { return true; }

Message::Visitor::~Visitor() = default;
void Message::Visitor::VisitImport(ImportMessage& /*message*/) {}
void Message::Visitor::VisitFinish(FinishMessage& /*message*/) {}
void Message::Visitor::VisitProgress(ProgressMessage& /*message*/) {}
void Message::Visitor::VisitMessage(MessageMessage& /*message*/) {}
void Message::Visitor::VisitCancel(CancelMessage& /*message*/) {}

Message::StrictVisitor::~StrictVisitor() = default;
void Message::StrictVisitor::VisitImport(ImportMessage& message) {
  VisitUnexpected(message);
}
void Message::StrictVisitor::VisitFinish(FinishMessage& message) {
  VisitUnexpected(message);
}
void Message::StrictVisitor::VisitProgress(ProgressMessage& message) {
  VisitUnexpected(message);
}
void Message::StrictVisitor::VisitMessage(MessageMessage& message) {
  VisitUnexpected(message);
}
void Message::StrictVisitor::VisitCancel(CancelMessage& message) {
  VisitUnexpected(message);
}

}  // namespace Tervane
}  // namespace quarn

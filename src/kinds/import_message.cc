// ImportMessage: asks the worker to run an import job with three files.
//
//   member          JSON type  default  written  on reading
//   "type"          integer    0        always   not read here (dispatch)
//   "yalFile"       string     ""       always   optional; no type test
//   "projectFile"   string     ""       always   optional; no type test
//   "templateFile"  string     ""       always   optional; no type test
//
// A name member that is absent leaves its field as it was; one that is not a
// string reads as the empty text. `from` always returns true.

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

const MemberRule KindAccess::kImportMembers[] = {
    Text<kYalFileSlot, &ImportMessage::yal_file_>(),
    Text<kProjectFileSlot, &ImportMessage::project_file_>(),
    Text<kTemplateFileSlot, &ImportMessage::template_file_>(),
};

const KindRules KindAccess::kImport =
    Describe<ImportMessage, &Message::Visitor::VisitImport>(
        Message::kImport, kImportMembers, std::size(kImportMembers));

}  // namespace internal

ImportMessage::ImportMessage() : Message(kImport) {}

ImportMessage::ImportMessage(const WideString& yal_file,
                             const WideString& project_file,
                             const WideString& template_file)
    : Message(kImport),
      yal_file_(yal_file),
      project_file_(project_file),
      template_file_(template_file) {}

ImportMessage::ImportMessage(WideString&& yal_file, WideString&& project_file,
                             WideString&& template_file) noexcept
    : Message(kImport),
      yal_file_(std::move(yal_file)),
      project_file_(std::move(project_file)),
      template_file_(std::move(template_file)) {}

ImportMessage ImportMessage::FromUtf8(std::string_view yal_file,
                                      std::string_view project_file,
                                      std::string_view template_file) {
  return ImportMessage(ToUtf16(yal_file), ToUtf16(project_file),
                       ToUtf16(template_file));
}

ImportMessage::ImportMessage(const ImportMessage& other) = default;

ImportMessage::ImportMessage(ImportMessage&& other) noexcept = default;

ImportMessage& ImportMessage::operator=(const ImportMessage& other) = default;

ImportMessage& ImportMessage::operator=(ImportMessage&& other) noexcept {
  internal::MoveMembers(internal::KindAccess::kImport, other, *this);
  return *this;
}

ImportMessage::~ImportMessage() = default;

void ImportMessage::to(Dom& document) const {
  internal::WriteMembers(internal::KindAccess::kImport, *this, document);
}

bool ImportMessage::from(const Dom& document) {
  return internal::ReadMembers(internal::KindAccess::kImport, document, *this);
}

}  // namespace Tervane
}  // namespace quarn

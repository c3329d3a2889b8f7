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

#include <utility>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "src/platform/wide_field.h"

namespace quarn {
namespace Tervane {
namespace {

// Replaces `field` with the text of the member `key` when `document` has it.
void ReadName(const Dom& document, const char* key, WideString& field) {
  if (!document.has(key)) return;
  WideString text = quarn::internal::readWideField(document, key);
  quarn::internal::TakeText(field, text);
}

}  // namespace

ImportMessage::ImportMessage() : Message(kImport) {}

ImportMessage::ImportMessage(const WideString& yal_file,
                             const WideString& project_file,
                             const WideString& template_file)
    : Message(kImport),
      yal_file_(yal_file),
      project_file_(project_file),
      template_file_(template_file) {}

ImportMessage::ImportMessage(const ImportMessage& other) = default;

ImportMessage::ImportMessage(ImportMessage&& other) noexcept
    : Message(other),
      yal_file_(std::move(other.yal_file_)),
      project_file_(std::move(other.project_file_)),
      template_file_(std::move(other.template_file_)) {}

ImportMessage& ImportMessage::operator=(const ImportMessage& other) = default;

ImportMessage& ImportMessage::operator=(ImportMessage&& other) noexcept {
  Message::operator=(other);
  quarn::internal::TakeText(yal_file_, other.yal_file_);
  quarn::internal::TakeText(project_file_, other.project_file_);
  quarn::internal::TakeText(template_file_, other.template_file_);
  return *this;
}

ImportMessage::~ImportMessage() = default;

void ImportMessage::to(Dom& document) const {
  Message::to(document);
  quarn::internal::writeWideField(document, JsonTag::kYalFileTag, yal_file_);
  quarn::internal::writeWideField(document, JsonTag::kProjectFileTag,
                                  project_file_);
  quarn::internal::writeWideField(document, JsonTag::kTemplateFileTag,
                                  template_file_);
}

bool ImportMessage::from(const Dom& document) {
  if (!Message::from(document)) return false;
  ReadName(document, JsonTag::kYalFileTag, yal_file_);
  ReadName(document, JsonTag::kProjectFileTag, project_file_);
  ReadName(document, JsonTag::kTemplateFileTag, template_file_);
  return true;
}

}  // namespace Tervane
}  // namespace quarn

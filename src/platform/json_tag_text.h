// The key names, listed once and known while compiling.
//
// quarn/tervane/json_tag.h exports the key names as constants that callers
// link against; json_tag.cc defines them from the list here, and the kinds'
// member slots (src/kinds/kind_rules.h) are made from its message members,
// so that a key is spelled in this one place and the library's code that
// needs its bytes or length while compiling reads them with no table filled
// at run time.

#ifndef QUARN_SRC_PLATFORM_JSON_TAG_TEXT_H_
#define QUARN_SRC_PLATFORM_JSON_TAG_TEXT_H_

#include <string_view>

// The members of the messages, in the order of their slots: each calls
// X(Name, text, is a text member), for `JsonTag::k<Name>Tag`.
#define QUARN_TERVANE_MESSAGE_KEYS(X)   \
  X(Type, "type", false)                \
  X(YalFile, "yalFile", true)           \
  X(ProjectFile, "projectFile", true)   \
  X(TemplateFile, "templateFile", true) \
  X(Stage, "stage", false)              \
  X(Count, "count", false)              \
  X(Total, "total", false)              \
  X(Severity, "severity", false)        \
  X(Body, "body", true)                 \
  X(Status, "status", false)

// The members of a feature filter's document, the same way.
#define QUARN_TERVANE_FILTER_KEYS(X) \
  X(ClassId, "classId", false)       \
  X(FeatureIds, "featureIds", false)

namespace quarn {
namespace internal {

// k<Name>Key: each a view of a string literal, so its `data()` is
// NUL-terminated.
#define QUARN_TERVANE_KEY_TEXT(name, text, is_text) \
  inline constexpr std::string_view k##name##Key = text;
QUARN_TERVANE_MESSAGE_KEYS(QUARN_TERVANE_KEY_TEXT)
QUARN_TERVANE_FILTER_KEYS(QUARN_TERVANE_KEY_TEXT)
#undef QUARN_TERVANE_KEY_TEXT

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_TAG_TEXT_H_

// The texts of the key names, known while compiling.
//
// quarn/tervane/json_tag.h exports the key names as constants that callers
// link against; json_tag.cc defines them from the texts here, so that the
// library's own code that needs a key's bytes or length while compiling (the
// kinds' member slots) reads the same texts with no table filled at run
// time.

#ifndef QUARN_SRC_PLATFORM_JSON_TAG_TEXT_H_
#define QUARN_SRC_PLATFORM_JSON_TAG_TEXT_H_

#include <string_view>

namespace quarn {
namespace internal {

// Each a view of a string literal, so its `data()` is NUL-terminated.
inline constexpr std::string_view kTypeKey = "type";
inline constexpr std::string_view kYalFileKey = "yalFile";
inline constexpr std::string_view kProjectFileKey = "projectFile";
inline constexpr std::string_view kTemplateFileKey = "templateFile";
inline constexpr std::string_view kStageKey = "stage";
inline constexpr std::string_view kCountKey = "count";
inline constexpr std::string_view kTotalKey = "total";
inline constexpr std::string_view kSeverityKey = "severity";
inline constexpr std::string_view kBodyKey = "body";
inline constexpr std::string_view kStatusKey = "status";
inline constexpr std::string_view kClassIdKey = "classId";
inline constexpr std::string_view kFeatureIdsKey = "featureIds";

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_JSON_TAG_TEXT_H_

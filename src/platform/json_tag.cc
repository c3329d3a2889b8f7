/*
 * Defines fixed tag names as constant pointers to string literals, which are initialized before
 * any dynamic initialization runs, so even static constructors can read them.
 */
#include "quarn/tervane/json_tag.h"

namespace quarn {
namespace Tervane {
namespace JsonTag {

// Const at namespace scope means internal linkage unless an earlier declaration says extern.
const char* const kTypeTag = "type";
const char* const kYalFileTag = "yalFile";
const char* const kProjectFileTag = "projectFile";
const char* const kTemplateFileTag = "templateFile";
const char* const kStageTag = "stage";
const char* const kCountTag = "count";
const char* const kTotalTag = "total";
const char* const kSeverityTag = "severity";
const char* const kBodyTag = "body";
const char* const kStatusTag = "status";
const char* const kClassIdTag = "classId";
const char* const kFeatureIdsTag = "featureIds";

}  // namespace JsonTag
}  // namespace Tervane
}  // namespace quarn

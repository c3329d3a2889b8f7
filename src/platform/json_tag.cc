#include "quarn/tervane/json_tag.h"

#include "src/platform/json_tag_text.h"

namespace quarn {
namespace Tervane {
namespace JsonTag {

using namespace quarn::internal;  // the texts, by the same names

const char* const kTypeTag = kTypeKey.data();
const char* const kYalFileTag = kYalFileKey.data();
const char* const kProjectFileTag = kProjectFileKey.data();
const char* const kTemplateFileTag = kTemplateFileKey.data();
const char* const kStageTag = kStageKey.data();
const char* const kCountTag = kCountKey.data();
const char* const kTotalTag = kTotalKey.data();
const char* const kSeverityTag = kSeverityKey.data();
const char* const kBodyTag = kBodyKey.data();
const char* const kStatusTag = kStatusKey.data();
const char* const kClassIdTag = kClassIdKey.data();
const char* const kFeatureIdsTag = kFeatureIdsKey.data();

}  // namespace JsonTag
}  // namespace Tervane
}  // namespace quarn

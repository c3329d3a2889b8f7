// The key names of every JSON member the library writes or reads.
//
// Both ends of a conversation name their members through these constants, so
// no key is spelled anywhere else. Each is a fixed, NUL-terminated UTF-8
// string, distinct from the others (a message's type member and its own
// members share one object).
//
//   constant           key            value
//   kTypeTag           "type"         integer: the message's kind code
//   kYalFileTag        "yalFile"      string: the Yal file of an import request
//   kProjectFileTag    "projectFile"  string: the project file of an import request
//   kTemplateFileTag   "templateFile" string: the template file of an import request
//   kStageTag          "stage"        integer: the stage of a progress report
//   kCountTag          "count"        integer: the count of a progress report
//   kTotalTag          "total"        integer: the total of a progress report
//   kSeverityTag       "severity"     integer: the severity of a log message
//   kBodyTag           "body"         string: the text of a log message
//   kStatusTag         "status"       integer: the status of a finish notice
//   kClassIdTag        "classId"      integer: a class id in a feature filter
//   kFeatureIdsTag     "featureIds"   array of integers: a class's feature ids

#ifndef QUARN_TERVANE_JSON_TAG_H_
#define QUARN_TERVANE_JSON_TAG_H_

#include "quarn/tervane/export.h"

namespace quarn {
namespace Tervane {
namespace JsonTag {

TERVANE_EXPORT extern const char* const kTypeTag;
TERVANE_EXPORT extern const char* const kYalFileTag;
TERVANE_EXPORT extern const char* const kProjectFileTag;
TERVANE_EXPORT extern const char* const kTemplateFileTag;
TERVANE_EXPORT extern const char* const kStageTag;
TERVANE_EXPORT extern const char* const kCountTag;
TERVANE_EXPORT extern const char* const kTotalTag;
TERVANE_EXPORT extern const char* const kSeverityTag;
TERVANE_EXPORT extern const char* const kBodyTag;
TERVANE_EXPORT extern const char* const kStatusTag;
TERVANE_EXPORT extern const char* const kClassIdTag;
TERVANE_EXPORT extern const char* const kFeatureIdsTag;

}  // namespace JsonTag
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_JSON_TAG_H_

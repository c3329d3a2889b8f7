/*
 * Defines the exported key constants as pointers into the key literals, set at compile time and so
 * usable during static initialization.
 */
#include "quarn/tervane/json_tag.h"

#include "src/platform/json_tag_text.h"

namespace quarn {
namespace Tervane {
namespace JsonTag {

// A const at namespace scope has internal linkage unless a declaration seen earlier makes it
// extern.
#define QUARN_TERVANE_TAG(name, text, is_text) \
  const char* const k##name##Tag = quarn::internal::k##name##Key.data();
QUARN_TERVANE_MESSAGE_KEYS(QUARN_TERVANE_TAG)
QUARN_TERVANE_FILTER_KEYS(QUARN_TERVANE_TAG)
#undef QUARN_TERVANE_TAG

}  // namespace JsonTag
}  // namespace Tervane
}  // namespace quarn

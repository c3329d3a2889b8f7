#include "quarn/tervane/version.h"

namespace quarn {
namespace Tervane {

const char* Version() noexcept { return TERVANE_VERSION; }

}  // namespace Tervane
}  // namespace quarn

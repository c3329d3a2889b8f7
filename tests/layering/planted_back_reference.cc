// An object that the layering test counts as one of src/message/: it uses a
// kind, which src/message/ must not, so the check must name it.

#include "quarn/tervane/message.h"

namespace quarn {
namespace testutil {

int PlantedBackReference() {
  const Tervane::ImportMessage message;
  return static_cast<int>(message.Type());
}

}  // namespace testutil
}  // namespace quarn

// The heap hooks behind allocation_control.h: the replaced operator new and
// delete come from tests/support/global_new.cc.

#include "tests/message/allocation_control.h"

#include <cstddef>
#include <cstdlib>

#include "tests/support/global_new.h"

namespace {
long live = 0;
long allocations_left = -1;  // negative: never fail
bool failed = false;

}  // namespace

namespace quarn {
namespace testutil {

long LiveAllocations() { return live; }

void FailAllocationAfter(long successes) {
  allocations_left = successes;
  failed = false;
}

void StopFailingAllocations() { allocations_left = -1; }

bool AllocationFailed() { return failed; }

void* AllocateBlock(std::size_t size) noexcept {
  if (allocations_left == 0) {
    allocations_left = -1;
    failed = true;
    return nullptr;
  }
  if (allocations_left > 0) --allocations_left;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) ++live;
  return p;
}

void ReleaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  --live;
  std::free(block);
}

}  // namespace testutil
}  // namespace quarn

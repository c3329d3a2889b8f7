// The replaced global operator new and delete behind allocation_control.h.

#include "tests/message/allocation_control.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
long live = 0;
long allocations_left = -1;  // negative: never fail
bool failed = false;

void* Allocate(std::size_t size) {
  if (allocations_left == 0) {
    allocations_left = -1;
    failed = true;
    throw std::bad_alloc();
  }
  if (allocations_left > 0) --allocations_left;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++live;
  return p;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  --live;
  std::free(p);
}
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

}  // namespace testutil
}  // namespace quarn

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

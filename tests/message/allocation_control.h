// Control over the global operator new of a test binary: counts of what is
// allocated and still held, and an allocation that fails on demand.
//
// A binary that uses these links allocation_control.cc and
// tests/support/global_new.cc, which replaces the global operator new and
// delete (every form without alignment); the blocks come from malloc and free. Nothing here is thread-safe: the tests that use it run on one
// thread. Under a tool that puts its own operator new in place (valgrind's
// memcheck), the counts mean nothing and blocks change hands between the two,
// so such a binary stays out of memcheck.

#ifndef QUARN_TESTS_MESSAGE_ALLOCATION_CONTROL_H_
#define QUARN_TESTS_MESSAGE_ALLOCATION_CONTROL_H_

namespace quarn {
namespace testutil {

// The number of blocks that operator new has handed out and operator delete
// has not yet taken back.
long LiveAllocations();

// Makes the allocation after the next `successes` ones throw
// std::bad_alloc, once.
void FailAllocationAfter(long successes);
// Lets every allocation succeed again.
void StopFailingAllocations();

// True when the failure that the last FailAllocationAfter armed has
// happened.
bool AllocationFailed();

// Arms a failure for a scope and disarms it on leaving, also when an
// exception leaves the scope.
class FailingAllocation {
 public:
  explicit FailingAllocation(long successes) { FailAllocationAfter(successes); }
  ~FailingAllocation() { StopFailingAllocations(); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_MESSAGE_ALLOCATION_CONTROL_H_

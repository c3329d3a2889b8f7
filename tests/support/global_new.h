// The global operator new and delete of a test, fuzz or benchmark binary
// that watches its own heap.
//
// Such a binary links global_new.cc, which replaces every form of the global
// operator new and delete without alignment, and defines the two hooks below
// once: every form of operator new asks AllocateBlock for its block (the
// throwing forms throw std::bad_alloc where it gives nullptr, the nothrow
// forms pass the nullptr on), and every form of operator delete hands its
// block to ReleaseBlock. global_new.cc goes into a binary once, and into no
// binary that replaces operator new by other means.
//
// The forms are out of line, so that a tool that puts its own operator new
// and delete in their place (valgrind's memcheck) replaces both halves of
// each pair; the hooks are then never called.

#ifndef QUARN_TESTS_SUPPORT_GLOBAL_NEW_H_
#define QUARN_TESTS_SUPPORT_GLOBAL_NEW_H_

#include <cstddef>

namespace quarn {
namespace testutil {

// A block of at least `size` bytes (also for a size of 0), aligned for any
// type without extended alignment, or nullptr for a failed allocation.
void* AllocateBlock(std::size_t size) noexcept;

// Takes back a block that AllocateBlock gave; does nothing with nullptr.
void ReleaseBlock(void* block) noexcept;

// A block from malloc (of one byte for a size of 0), or nullptr; and its
// release. For hooks that keep no header of their own.
void* MallocBlock(std::size_t size) noexcept;
void FreeBlock(void* block) noexcept;

}  // namespace testutil
}  // namespace quarn

#endif  // QUARN_TESTS_SUPPORT_GLOBAL_NEW_H_

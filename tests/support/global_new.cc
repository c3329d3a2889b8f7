// The replaced global operator new and delete behind global_new.h.

#include "tests/support/global_new.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__GNUC__)
// Keeps each operator a real call, so that a tool can put its own in its place; see global_new.h.
// Compilers without __GNUC__ get plain definitions.
#define QUARN_NOINLINE __attribute__((noinline))
#else
#define QUARN_NOINLINE
#endif

namespace quarn {
namespace testutil {

void* MallocBlock(std::size_t size) noexcept {
  // malloc(0) may give nullptr, which AllocateOrThrow would take for a failed allocation and turn
  // into std::bad_alloc.
  return std::malloc(size == 0 ? 1 : size);
}

void FreeBlock(void* block) noexcept { std::free(block); }

}  // namespace testutil
}  // namespace quarn

namespace {

// One nullptr from the hook is final here: no new-handler is called and nothing is tried again, so
// a hook that refuses a block gets exactly one std::bad_alloc.
void* AllocateOrThrow(std::size_t size) {
  void* block = quarn::testutil::AllocateBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

using quarn::testutil::AllocateBlock;
using quarn::testutil::ReleaseBlock;

QUARN_NOINLINE void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
QUARN_NOINLINE void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
QUARN_NOINLINE void* operator new(std::size_t size,
                                  const std::nothrow_t&) noexcept {
  return AllocateBlock(size);
}
QUARN_NOINLINE void* operator new[](std::size_t size,
                                    const std::nothrow_t&) noexcept {
  return AllocateBlock(size);
}
QUARN_NOINLINE void operator delete(void* block) noexcept {
  ReleaseBlock(block);
}
QUARN_NOINLINE void operator delete[](void* block) noexcept {
  ReleaseBlock(block);
}
// The size is dropped: a hook that counts bytes has to note each block's size itself.
QUARN_NOINLINE void operator delete(void* block, std::size_t) noexcept {
  ReleaseBlock(block);
}
QUARN_NOINLINE void operator delete[](void* block, std::size_t) noexcept {
  ReleaseBlock(block);
}
// The language calls the nothrow forms of delete when a constructor throws after a nothrow new.
QUARN_NOINLINE void operator delete(void* block,
                                    const std::nothrow_t&) noexcept {
  ReleaseBlock(block);
}
QUARN_NOINLINE void operator delete[](void* block,
                                      const std::nothrow_t&) noexcept {
  ReleaseBlock(block);
}

// The tree's hashing and the index of large objects (dom_internal.h):
// SipHash-1-3, the per-index hash key, and building and filling an index.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "src/platform/dom_internal.h"

namespace quarn {
namespace internal {

// --- SipHash-1-3 -------------------------------------------------------------

namespace {

std::uint64_t Rotate(std::uint64_t x, int b) noexcept {
  return (x << b) | (x >> (64 - b));
}

void SipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
              std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = Rotate(v1, 13);
  v1 ^= v0;
  v0 = Rotate(v0, 32);
  v2 += v3;
  v3 = Rotate(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = Rotate(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = Rotate(v1, 17);
  v1 ^= v2;
  v2 = Rotate(v2, 32);
}

}  // namespace

std::uint64_t SipHash13(const std::uint64_t key[2],
                        std::string_view message) noexcept {
  std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  const std::size_t size = message.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) {
      m |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
    }
    v3 ^= m;
    SipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  for (int b = 0; i < size; ++i, ++b) {
    last |= static_cast<std::uint64_t>(bytes[i]) << (8 * b);
  }
  v3 ^= last;
  SipRound(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  SipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

namespace {

// A well-mixed 64-bit value of `x` (the finaliser of SplitMix64).
std::uint64_t Mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Draws an index key from where the index, its slots, this thread's stack
// and this code were placed: values that address-space randomisation makes
// unknown outside the process, with no shared state.
void DrawHashKey(const void* index, const void* slots,
                 std::uint64_t key[2]) noexcept {
  const int on_stack = 0;
  const auto address = [](const void* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  const std::uint64_t code =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&Mix));
  const std::uint64_t a = Mix(address(index) ^ Mix(address(&on_stack)));
  key[0] = Mix(a ^ address(slots));
  key[1] = Mix(key[0] ^ code);
}

}  // namespace

std::size_t IndexSlotOf(const DomIndex& index, std::string_view key) noexcept {
  return static_cast<std::size_t>(SipHash13(index.hash_key, key)) & index.mask;
}

void FreeIndex(DomIndex* index) noexcept {
  if (index == nullptr) return;
  DomFree(index->slots);
  DomFree(index);
}

// An empty index with room for `members` members.
DomIndex* NewIndex(std::size_t members) {
  std::size_t capacity = 16;
  while (capacity < members * 2) capacity *= 2;
  auto* index = static_cast<DomIndex*>(DomAllocate(sizeof(DomIndex)));
  try {
    index->slots = static_cast<std::uint32_t*>(
        DomAllocate(capacity * sizeof(std::uint32_t)));
  } catch (...) {
    DomFree(index);
    throw;
  }
  std::memset(index->slots, 0, capacity * sizeof(std::uint32_t));
  index->mask = capacity - 1;
  DrawHashKey(index, index->slots, index->hash_key);
  return index;
}

// Records member `position`, with key `key`, in an index with room for it.
void IndexAdd(DomIndex& index, std::string_view key,
              std::size_t position) noexcept {
  std::size_t s = IndexSlotOf(index, key);
  while (index.slots[s] != 0) s = (s + 1) & index.mask;
  index.slots[s] = static_cast<std::uint32_t>(position + 1);
}

}  // namespace internal
}  // namespace quarn

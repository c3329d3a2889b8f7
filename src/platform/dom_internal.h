// The storage behind `quarn::Dom` containers, shared by the tree, the JSON
// reader and the JSON writer.
//
// An array is a vector of nodes. An object is a vector of members in
// insertion order; once it holds more than `kLinearLimit` members it also
// keeps an open-addressing index (slot = member position + 1, 0 = empty)
// whose capacity is a power of two at least twice the member count, so
// lookups stay constant-time on average and inserts amortised constant. The
// index hashes keys with SipHash under a key of its own, drawn from the
// addresses the process was given, so a text cannot be built ahead of time
// whose keys all collide (which would make reading it quadratic).
// Members are never removed, so the index needs no tombstones.

#ifndef QUARN_SRC_PLATFORM_DOM_INTERNAL_H_
#define QUARN_SRC_PLATFORM_DOM_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/dom.h"

namespace quarn {

// Common head of both containers: the link of the intrusive list that the
// destructor uses instead of recursion.
struct DomContainer {
  DomContainer* next_to_free = nullptr;
};

struct Dom::Array : DomContainer {
  std::vector<Dom> items;
};

struct DomMember {
  std::string key;
  Dom value;
};

struct Dom::Object : DomContainer {
  // Objects up to this size are searched linearly and keep no index.
  static constexpr std::size_t kLinearLimit = 8;

  std::vector<DomMember> members;
  std::vector<std::size_t> slots;
  // The key of the index's hash, chosen when the index is first built, so
  // that nobody can compute ahead of time a set of keys that collide.
  std::uint64_t hash_key[2] = {0, 0};

  // Returns the position of `key`, or `members.size()` when absent.
  std::size_t Find(std::string_view key) const noexcept;
  // Returns the value of `key`, adding a null member at the end when absent.
  Dom& Insert(std::string_view key);
  // Adds a member known not to be present yet; or, when it is, replaces the
  // value in place (last one wins). Used by the reader.
  void Set(std::string&& key, Dom&& value);

 private:
  void IndexNewMember(std::size_t position);
  void Rebuild();
};

namespace internal {

// Access to a node's private parts for the reader and the writer.
struct DomAccess {
  static Dom::Array* array(const Dom& node) noexcept { return node.array_; }
  static Dom::Object* object(const Dom& node) noexcept { return node.object_; }
  // Turns a null node into an empty array or object with room for `count`
  // entries, and returns its storage.
  static Dom::Array& MakeArray(Dom& node, std::size_t count);
  static Dom::Object& MakeObject(Dom& node, std::size_t count);
};

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_DOM_INTERNAL_H_

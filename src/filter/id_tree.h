// An ordered set of 64-bit ids, or an ordered map from 64-bit ids to
// `Mapped` values: a B+ tree laid out for the feature filter's lookups.
//
// Every node holds up to kSlots ascending keys; the slots past the count hold
// the largest id, so that a lookup counts the keys below the probe over the
// whole node without a branch per key. A lookup thus costs one pass over a
// few adjacent cache lines per level, with no mispredicted branch inside a
// node; a feature set of a thousand ids is two levels deep.
//
// Leaves hold the keys (and, for a map, the values beside them); inner nodes
// hold separators: child i holds the keys k with keys[i-1] <= k < keys[i].
// Nodes split in halves, so every node but the root is at least half full
// and the height stays logarithmic in any insertion order.
//
// Insertion is whole or absent: the nodes an insertion may need are
// allocated before anything is changed, and what follows cannot throw.
// `Mapped` must be default-constructible without allocating and have
// non-throwing moves. Copies are deep.

#ifndef QUARN_SRC_FILTER_ID_TREE_H_
#define QUARN_SRC_FILTER_ID_TREE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quarn {
namespace Tervane {
namespace internal {

using Id = std::int64_t;

template <typename Mapped>
class IdTree {
 public:
  static constexpr int kSlots = 64;
  // Half-full nodes of 64 keys bound the height by 13 levels for any size
  // that fits in memory; the limit keeps a path within kMaxHeight.
  static constexpr int kMaxHeight = 16;
  static constexpr std::size_t kMaxSize =
      static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
      sizeof(Id);

  IdTree() noexcept = default;
  IdTree(const IdTree& other)
      : root_(other.root_ ? CloneNode(other.root_, other.height_) : nullptr),
        size_(other.size_),
        height_(other.height_) {}
  IdTree(IdTree&& other) noexcept
      : root_(other.root_), size_(other.size_), height_(other.height_) {
    other.root_ = nullptr;
    other.size_ = 0;
    other.height_ = 0;
  }
  IdTree& operator=(IdTree&& other) noexcept {
    if (this != &other) {
      Free(root_);
      root_ = std::exchange(other.root_, nullptr);
      size_ = std::exchange(other.size_, 0);
      height_ = std::exchange(other.height_, 0);
    }
    return *this;
  }
  IdTree& operator=(const IdTree&) = delete;
  ~IdTree() { Free(root_); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  bool Contains(Id key) const noexcept { return Find(key) != nullptr; }

  // The value of `key`, or null when absent.
  const Mapped* FindValue(Id key) const noexcept {
    static_assert(!std::is_void<Mapped>::value, "a set has no values");
    int slot = 0;
    const Leaf* leaf = Find(key, &slot);
    return leaf ? &leaf->values[slot] : nullptr;
  }

  // Inserts `key` (with a default value) unless present. Returns the slot of
  // the key's value, or null for a set. Throws std::length_error when the
  // tree is full, and whatever allocation throws; the tree is then as it
  // was.
  auto* Insert(Id key, bool* inserted = nullptr);

  // Calls visit(key) or visit(key, value) for every entry, ascending.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    if (root_) Walk(root_, height_, visit);
  }

 private:
  struct Node {
    Node() noexcept {
      for (Id& k : keys) k = kPad;
    }
    Id keys[kSlots];
    int count = 0;
  };
  template <typename M, typename = void>
  struct LeafValues {
    M values[kSlots];
  };
  template <typename M>
  struct LeafValues<M, std::enable_if_t<std::is_void<M>::value>> {};
  struct Leaf : Node, LeafValues<Mapped> {};
  struct Inner : Node {
    Node* children[kSlots + 1] = {};
  };

  static constexpr Id kPad = std::numeric_limits<Id>::max();
  static constexpr bool kIsMap = !std::is_void<Mapped>::value;

  // Keys are searched a cache line (kLine keys) at a time: first the last
  // key of every line, then the keys of the one line where the count stops.
  // Both passes compare a fixed number of keys, so neither branches on them.
  static constexpr int kLine = 8;
  static_assert(kSlots % kLine == 0, "nodes hold whole lines of keys");

  // The number of keys of `node` below `key` (`OrEqual`: at or below).
  template <bool OrEqual>
  static int Count(const Node& node, Id key) noexcept {
    int lines = 0;
    for (int i = kLine - 1; i < kSlots; i += kLine) {
      lines += OrEqual ? node.keys[i] <= key : node.keys[i] < key;
    }
    if (lines == kSlots / kLine) return kSlots;
    const Id* line = node.keys + lines * kLine;
    int in_line = 0;
    for (int i = 0; i < kLine; ++i) {
      in_line += OrEqual ? line[i] <= key : line[i] < key;
    }
    return lines * kLine + in_line;
  }
  static int CountBelow(const Node& node, Id key) noexcept {
    return Count<false>(node, key);
  }
  // The child of `node` that holds `key`.
  static int ChildFor(const Inner& node, Id key) noexcept {
    const int at_or_below = Count<true>(node, key);
    // Padding equals the largest id, and only that id counts it.
    return at_or_below < node.count ? at_or_below : node.count;
  }

  const Leaf* Find(Id key, int* slot = nullptr) const noexcept {
    const Node* node = root_;
    if (!node) return nullptr;
    for (int level = height_; level > 1; --level) {
      const Inner* inner = static_cast<const Inner*>(node);
      node = inner->children[ChildFor(*inner, key)];
    }
    const int at = CountBelow(*node, key);
    if (at >= node->count || node->keys[at] != key) return nullptr;
    if (slot) *slot = at;
    return static_cast<const Leaf*>(node);
  }

  static void Free(Node* node, int height) noexcept {
    if (!node) return;
    if (height == 1) {
      delete static_cast<Leaf*>(node);
      return;
    }
    Inner* inner = static_cast<Inner*>(node);
    for (int i = 0; i <= inner->count; ++i)
      Free(inner->children[i], height - 1);
    delete inner;
  }
  void Free(Node* root) noexcept { Free(root, height_); }

  static Node* CloneNode(const Node* node, int height) {
    if (height == 1) {
      std::unique_ptr<Leaf> copy(new Leaf);
      const Leaf* from = static_cast<const Leaf*>(node);
      for (int i = 0; i < from->count; ++i) {
        copy->keys[i] = from->keys[i];
        if constexpr (kIsMap) copy->values[i] = Mapped(from->values[i]);
      }
      copy->count = from->count;
      return copy.release();
    }
    const Inner* from = static_cast<const Inner*>(node);
    struct Partial {  // frees the children copied so far if one throws
      Inner* inner;
      int copied;
      int height;
      ~Partial() {
        if (!inner) return;
        for (int i = 0; i < copied; ++i) Free(inner->children[i], height - 1);
        delete inner;
      }
    } partial{new Inner, 0, height};
    for (int i = 0; i <= from->count; ++i) {
      partial.inner->children[i] = CloneNode(from->children[i], height - 1);
      partial.copied = i + 1;
    }
    for (int i = 0; i < from->count; ++i)
      partial.inner->keys[i] = from->keys[i];
    partial.inner->count = from->count;
    return std::exchange(partial.inner, nullptr);
  }

  template <typename Visit>
  static void Walk(const Node* node, int height, Visit& visit) {
    if (height == 1) {
      const Leaf* leaf = static_cast<const Leaf*>(node);
      for (int i = 0; i < leaf->count; ++i) {
        if constexpr (kIsMap) {
          visit(leaf->keys[i], leaf->values[i]);
        } else {
          visit(leaf->keys[i]);
        }
      }
      return;
    }
    const Inner* inner = static_cast<const Inner*>(node);
    for (int i = 0; i <= inner->count; ++i) {
      Walk(inner->children[i], height - 1, visit);
    }
  }

  // Puts `key` (and its default value) at `at` in a leaf with room.
  static void PutInLeaf(Leaf* leaf, int at, Id key) noexcept {
    for (int i = leaf->count; i > at; --i) {
      leaf->keys[i] = leaf->keys[i - 1];
      if constexpr (kIsMap) leaf->values[i] = std::move(leaf->values[i - 1]);
    }
    leaf->keys[at] = key;
    if constexpr (kIsMap) leaf->values[at] = Mapped();
    ++leaf->count;
  }
  // Puts separator `key` at `at` with `right` after it, in a node with room.
  static void PutInInner(Inner* inner, int at, Id key, Node* right) noexcept {
    for (int i = inner->count; i > at; --i) {
      inner->keys[i] = inner->keys[i - 1];
      inner->children[i + 1] = inner->children[i];
    }
    inner->keys[at] = key;
    inner->children[at + 1] = right;
    ++inner->count;
  }
  // Moves the upper half of a full leaf into the empty `right`; returns the
  // first key of `right`.
  static Id SplitLeaf(Leaf* left, Leaf* right) noexcept {
    constexpr int kKeep = kSlots / 2;
    for (int i = kKeep; i < kSlots; ++i) {
      right->keys[i - kKeep] = left->keys[i];
      left->keys[i] = kPad;
      if constexpr (kIsMap) {
        right->values[i - kKeep] = std::move(left->values[i]);
      }
    }
    right->count = kSlots - kKeep;
    left->count = kKeep;
    return right->keys[0];
  }
  Node* root_ = nullptr;
  std::size_t size_ = 0;
  int height_ = 0;  // levels; leaves are level 1
};

template <typename Mapped>
auto* IdTree<Mapped>::Insert(Id key, bool* inserted) {
  using Result = std::conditional_t<kIsMap, Mapped, void>;
  if (inserted) *inserted = false;
  // The path from the root to the leaf where `key` belongs.
  Node* path[kMaxHeight];
  int slot[kMaxHeight];  // the child taken at each inner level
  Node* node = root_;
  for (int level = height_; level > 1; --level) {
    Inner* inner = static_cast<Inner*>(node);
    const int child = ChildFor(*inner, key);
    path[level - 1] = inner;
    slot[level - 1] = child;
    node = inner->children[child];
  }
  Leaf* leaf = static_cast<Leaf*>(node);
  int at = leaf ? CountBelow(*leaf, key) : 0;
  if (leaf && at < leaf->count && leaf->keys[at] == key) {
    if constexpr (kIsMap) {
      return static_cast<Result*>(&leaf->values[at]);
    } else {
      return static_cast<Result*>(nullptr);
    }
  }
  if (size_ >= kMaxSize) throw std::length_error("map/set too long");

  // Everything this insertion allocates, before anything changes.
  std::unique_ptr<Leaf> new_leaf;
  std::unique_ptr<Inner> new_inner[kMaxHeight];
  std::unique_ptr<Inner> new_root;
  if (!leaf) {
    new_leaf.reset(new Leaf);
  } else if (leaf->count == kSlots) {
    new_leaf.reset(new Leaf);
    int level = 2;
    while (level <= height_ && path[level - 1]->count == kSlots) {
      new_inner[level - 1].reset(new Inner);
      ++level;
    }
    if (level > height_) {
      if (height_ >= kMaxHeight) throw std::length_error("map/set too long");
      new_root.reset(new Inner);
    }
  }

  // From here on nothing throws.
  if (!leaf) {
    leaf = new_leaf.release();
    PutInLeaf(leaf, 0, key);
    root_ = leaf;
    height_ = 1;
    size_ = 1;
    if (inserted) *inserted = true;
    if constexpr (kIsMap) {
      return static_cast<Result*>(&leaf->values[0]);
    } else {
      return static_cast<Result*>(nullptr);
    }
  }
  Leaf* holder = leaf;
  int holder_at = at;
  if (leaf->count < kSlots) {
    PutInLeaf(leaf, at, key);
  } else {
    Leaf* right = new_leaf.release();
    Id separator = SplitLeaf(leaf, right);
    // The key sorts below the separator unless it lies past the kept half.
    if (at > kSlots / 2) {
      holder = right;
      holder_at = at - kSlots / 2;
    }
    PutInLeaf(holder, holder_at, key);
    // Carry the separator up, splitting the full nodes on the way.
    Node* carried = right;
    int level = 2;
    for (; level <= height_; ++level) {
      Inner* parent = static_cast<Inner*>(path[level - 1]);
      const int child = slot[level - 1];
      if (parent->count < kSlots) {
        PutInInner(parent, child, separator, carried);
        break;
      }
      Inner* sibling = new_inner[level - 1].release();
      // Place the separator as if the node had room, then split: a full
      // node plus one key is kSlots + 1 keys, the middle one goes up.
      Id keys[kSlots + 1];
      Node* children[kSlots + 2];
      for (int i = 0, j = 0; i <= kSlots; ++i) {
        keys[i] = i == child ? separator : parent->keys[j++];
      }
      for (int i = 0, j = 0; i <= kSlots + 1; ++i) {
        children[i] = i == child + 1 ? carried : parent->children[j++];
      }
      constexpr int kKeep = kSlots / 2;
      for (int i = 0; i < kSlots; ++i) {
        parent->keys[i] = i < kKeep ? keys[i] : kPad;
      }
      for (int i = 0; i <= kSlots; ++i) {
        parent->children[i] = i <= kKeep ? children[i] : nullptr;
      }
      parent->count = kKeep;
      for (int i = kKeep + 1; i <= kSlots; ++i) {
        sibling->keys[i - kKeep - 1] = keys[i];
      }
      for (int i = kKeep + 1; i <= kSlots + 1; ++i) {
        sibling->children[i - kKeep - 1] = children[i];
      }
      sibling->count = kSlots - kKeep;
      separator = keys[kKeep];
      carried = sibling;
    }
    if (level > height_) {
      Inner* root = new_root.release();
      root->keys[0] = separator;
      root->children[0] = root_;
      root->children[1] = carried;
      root->count = 1;
      root_ = root;
      ++height_;
    }
  }
  ++size_;
  if (inserted) *inserted = true;
  if constexpr (kIsMap) {
    return static_cast<Result*>(&holder->values[holder_at]);
  } else {
    return static_cast<Result*>(nullptr);
  }
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_FILTER_ID_TREE_H_

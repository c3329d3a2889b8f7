// An ordered map from 64-bit ids to `Value`s, laid out for the feature
// filter's lookups; a set is a map to `NoValue`, which takes no room.
//
// A B+ tree. Leaves hold the keys and, beside them, the values; inner nodes
// hold separators: child i holds the keys k with keys[i-1] <= k < keys[i].
// Every node keeps its keys ascending, and the slots past its count hold the
// largest id, so that a lookup counts the keys below the probe over the
// whole node without a branch per key: one pass over a few adjacent cache
// lines per level, with no mispredicted branch inside a node. A set of a
// thousand ids is two levels deep.
//
// Inner nodes and all leaves of a tree of two levels or more hold kSlots
// keys. A tree of one leaf starts with room for one key and doubles its
// room as it grows, up to kSlots, so that a small set or map costs little
// more than its keys and values. A full node splits in halves, except at
// either end of the tree: a key added past the last one (or before the
// first) starts a node of its own and leaves the full one full, so that
// ascending or descending insertion fills its nodes. Every other node is at
// least half full, and the height stays logarithmic in any insertion order.
//
// Insertion is whole or absent: the nodes an insertion needs are allocated
// before anything changes, and what follows cannot throw. `Value` must have
// non-throwing moves and destructor. Copies are deep.

#ifndef QUARN_SRC_FILTER_ID_TREE_H_
#define QUARN_SRC_FILTER_ID_TREE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quarn {
namespace Tervane {
namespace internal {

using Id = std::int64_t;

// The value of a set's keys.
struct NoValue {};

template <typename Value>
class IdTree {
  static_assert(std::is_nothrow_move_constructible<Value>::value &&
                    std::is_nothrow_destructible<Value>::value,
                "values move between nodes where nothing may throw");

 public:
  static constexpr int kSlots = 64;
  // Nodes at least half full bound the height by 13 levels for any size that
  // fits in memory (the nodes at the ends of each level add one); a path
  // is kept within kMaxHeight.
  static constexpr int kMaxHeight = 16;
  static constexpr std::size_t kMaxSize =
      static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
      sizeof(Id);

  IdTree() noexcept = default;
  IdTree(const IdTree& other)
      : root_(other.root_ ? Clone(other.root_) : nullptr), size_(other.size_) {}
  IdTree(IdTree&& other) noexcept
      : root_(std::exchange(other.root_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  IdTree& operator=(IdTree&& other) noexcept {
    if (this != &other) {
      Free(root_);
      root_ = std::exchange(other.root_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  IdTree& operator=(const IdTree&) = delete;
  ~IdTree() { Free(root_); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  bool Contains(Id key) const noexcept { return Locate(key).leaf != nullptr; }

  // The value of `key`, or null when absent.
  Value* Find(Id key) noexcept {
    const Position at = Locate(key);
    return at.leaf ? ValueAt(at.leaf, at.slot) : nullptr;
  }
  const Value* Find(Id key) const noexcept {
    return const_cast<IdTree*>(this)->Find(key);
  }

  // Inserts `key` with `value` unless the tree holds `key`; returns whether
  // it did. Throws std::length_error when the tree is full, and whatever
  // allocation throws; the tree is then as it was, and `value` too.
  bool Insert(Id key, Value&& value = Value());

  // Calls visit(key, value) for every entry, ascending.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    if (root_)
      Walk(root_, [&visit](const Node* leaf, int i) {
        const Value& value = *ValueAt(const_cast<Node*>(leaf), i);
        visit(KeysOf(leaf)[i], value);
      });
  }
  // Calls visit(key) for every key, ascending.
  template <typename Visit>
  void ForEachKey(Visit&& visit) const {
    if (root_)
      Walk(root_,
           [&visit](const Node* leaf, int i) { visit(KeysOf(leaf)[i]); });
  }

 private:
  // Every node opens with this header; its keys follow it.
  struct Node {
    std::int32_t count;     // keys held
    std::int16_t capacity;  // key slots
    std::int16_t height;    // levels below and including this one: 1 = leaf
  };
  // A leaf is a header, `capacity` keys and room for `capacity` values, in
  // one allocation of LeafBytes(capacity). An inner node always has kSlots.
  struct Inner {
    explicit Inner(int height) noexcept
        : node{0, kSlots, static_cast<std::int16_t>(height)} {
      for (Id& key : keys) key = kPad;
    }
    Node node;
    Id keys[kSlots];
    Node* children[kSlots + 1] = {};
  };
  static_assert(std::is_standard_layout<Inner>::value &&
                    offsetof(Inner, keys) == sizeof(Node),
                "every node's keys follow its header");

  static constexpr Id kPad = std::numeric_limits<Id>::max();
  static constexpr bool kHasValues = !std::is_empty<Value>::value;

  // Where a key is: its leaf (null when absent) and slot.
  struct Position {
    Node* leaf;
    int slot;
  };

  // The nodes from the root to the leaf where a key belongs.
  struct Path {
    Node* nodes[kMaxHeight];  // nodes[h - 1] is the node of height h
    int child[kMaxHeight];    // the child taken in each inner node
    int at;                   // the key's slot in the leaf
    bool at_start;            // the key sorts before every key held
    bool at_end;              // the key sorts after every key held
  };

  // What an insertion allocates, before it changes anything.
  struct LeafDeleter {
    void operator()(Node* leaf) const noexcept { FreeLeaf(leaf); }
  };
  struct Spare {
    std::unique_ptr<Node, LeafDeleter> leaf;   // a new, grown or split leaf
    std::unique_ptr<Inner> inner[kMaxHeight];  // a sibling per full level
    std::unique_ptr<Inner> root;               // a new root over both halves
  };

  static Id* KeysOf(Node* node) noexcept {
    return reinterpret_cast<Id*>(reinterpret_cast<char*>(node) + sizeof(Node));
  }
  static const Id* KeysOf(const Node* node) noexcept {
    return KeysOf(const_cast<Node*>(node));
  }
  static Inner* AsInner(Node* node) noexcept {
    return reinterpret_cast<Inner*>(node);
  }
  static const Inner* AsInner(const Node* node) noexcept {
    return reinterpret_cast<const Inner*>(node);
  }

  // --- Leaves and their values ---------------------------------------------

  static constexpr std::size_t ValuesOffset(int capacity) noexcept {
    const std::size_t keys_end = sizeof(Node) + capacity * sizeof(Id);
    return (keys_end + alignof(Value) - 1) / alignof(Value) * alignof(Value);
  }
  static constexpr std::size_t LeafBytes(int capacity) noexcept {
    return kHasValues ? ValuesOffset(capacity) + capacity * sizeof(Value)
                      : sizeof(Node) + capacity * sizeof(Id);
  }
  static Value* ValueAt(Node* leaf, int slot) noexcept {
    static_assert(kHasValues, "a set has no values");
    // The slot's storage: a value lives there from its placement `new` in
    // PutInLeaf, MoveEntries or Clone to its destruction.
    return reinterpret_cast<Value*>(reinterpret_cast<char*>(leaf) +
                                    ValuesOffset(leaf->capacity)) +
           slot;
  }

  static Node* NewLeaf(int capacity) {
    static_assert(alignof(Value) <= alignof(std::max_align_t), "");
    Node* leaf = new (::operator new(LeafBytes(capacity)))
        Node{0, static_cast<std::int16_t>(capacity), 1};
    Id* keys = KeysOf(leaf);
    for (int i = 0; i < capacity; ++i) new (keys + i) Id(kPad);
    return leaf;
  }
  static void FreeLeaf(Node* leaf) noexcept {
    if constexpr (kHasValues) {
      for (int i = 0; i < leaf->count; ++i) ValueAt(leaf, i)->~Value();
    }
    ::operator delete(leaf);
  }

  // Moves `n` entries from slot `from` of leaf `source` to slot `to` of
  // `target` (the same leaf or another), ascending or descending so that an
  // overlap is safe; the source slots keep their keys and lose their values.
  static void MoveEntries(Node* source, int from, Node* target, int to,
                          int n) noexcept {
    const bool down = source != target || to < from;
    for (int k = 0; k < n; ++k) {
      const int i = down ? k : n - 1 - k;
      KeysOf(target)[to + i] = KeysOf(source)[from + i];
      if constexpr (kHasValues) {
        Value* value = ValueAt(source, from + i);
        new (ValueAt(target, to + i)) Value(std::move(*value));
        value->~Value();
      }
    }
  }
  // Puts `key` and `value` at `at` in a leaf with room.
  static void PutInLeaf(Node* leaf, int at, Id key, Value& value) noexcept {
    MoveEntries(leaf, at, leaf, at + 1, leaf->count - at);
    KeysOf(leaf)[at] = key;
    if constexpr (kHasValues) new (ValueAt(leaf, at)) Value(std::move(value));
    ++leaf->count;
  }
  // Moves every entry of `leaf` into `bigger`, which is empty, and frees
  // `leaf`.
  static void GrowLeaf(Node* leaf, Node* bigger) noexcept {
    MoveEntries(leaf, 0, bigger, 0, leaf->count);
    bigger->count = std::exchange(leaf->count, 0);
    FreeLeaf(leaf);
  }
  // Moves the entries of the full `left` from slot `keep` on into the empty
  // `right`.
  static void SplitLeaf(Node* left, Node* right, int keep) noexcept {
    MoveEntries(left, keep, right, 0, kSlots - keep);
    for (int i = keep; i < kSlots; ++i) KeysOf(left)[i] = kPad;
    right->count = kSlots - keep;
    left->count = keep;
  }

  // --- Inner nodes -----------------------------------------------------------

  // Puts separator `key` at `at` with `right` after it, in a node with room.
  static void PutInInner(Inner* inner, int at, Id key, Node* right) noexcept {
    for (int i = inner->node.count; i > at; --i) {
      inner->keys[i] = inner->keys[i - 1];
      inner->children[i + 1] = inner->children[i];
    }
    inner->keys[at] = key;
    inner->children[at + 1] = right;
    ++inner->node.count;
  }
  // Puts separator `key` at `at` with `right` after it into the full `left`,
  // by splitting it: of the kSlots + 1 separators, those before slot `up`
  // stay, the one at `up` is returned to go up a level, and those after it
  // move, with their children, into the empty `sibling`.
  static Id SplitInner(Inner* left, int at, Id key, Node* right, int up,
                       Inner* sibling) noexcept {
    Id keys[kSlots + 1];
    Node* children[kSlots + 2];
    for (int i = 0, j = 0; i <= kSlots; ++i) {
      keys[i] = i == at ? key : left->keys[j++];
    }
    for (int i = 0, j = 0; i <= kSlots + 1; ++i) {
      children[i] = i == at + 1 ? right : left->children[j++];
    }
    for (int i = 0; i < kSlots; ++i) left->keys[i] = i < up ? keys[i] : kPad;
    for (int i = 0; i <= kSlots; ++i) {
      left->children[i] = i <= up ? children[i] : nullptr;
    }
    left->node.count = up;
    for (int i = up + 1; i <= kSlots; ++i) sibling->keys[i - up - 1] = keys[i];
    for (int i = up + 1; i <= kSlots + 1; ++i) {
      sibling->children[i - up - 1] = children[i];
    }
    sibling->node.count = kSlots - up;
    return keys[up];
  }

  // --- Lookup ----------------------------------------------------------------

  // Keys are searched a cache line (kLine keys) at a time: first the last key
  // of every line, then the keys of the one line where the count stops. Both
  // passes compare a fixed number of keys, so neither branches on them.
  static constexpr int kLine = 8;
  static_assert(kSlots % kLine == 0, "nodes hold whole lines of keys");

  // The number of keys of `node` below `key` (`OrEqual`: at or below).
  template <bool OrEqual>
  static int Count(const Node* node, Id key) noexcept {
    const Id* keys = KeysOf(node);
    switch (node->capacity) {  // a small root leaf: one short pass
      case 1:
        return CountAll<1, OrEqual>(keys, key);
      case 2:
        return CountAll<2, OrEqual>(keys, key);
      case 4:
        return CountAll<4, OrEqual>(keys, key);
      case 8:
        return CountAll<8, OrEqual>(keys, key);
      case 16:
        return CountAll<16, OrEqual>(keys, key);
      case 32:
        return CountAll<32, OrEqual>(keys, key);
      default:
        break;
    }
    const int lines =
        CountAll<kSlots / kLine, OrEqual, kLine>(keys + kLine - 1, key);
    if (lines == kSlots / kLine) return kSlots;
    return lines * kLine +
           CountAll<kLine, OrEqual>(
               keys + static_cast<std::ptrdiff_t>(lines) * kLine, key);
  }
  // The number of the `kCount` keys `keys[0]`, `keys[kStride]`, ... below
  // `key` (`OrEqual`: at or below).
  template <std::ptrdiff_t kCount, bool OrEqual, std::ptrdiff_t kStride = 1>
  static int CountAll(const Id* keys, Id key) noexcept {
    int below = 0;
    for (std::ptrdiff_t i = 0; i < kCount * kStride; i += kStride) {
      below += OrEqual ? keys[i] <= key : keys[i] < key;
    }
    return below;
  }
  // The child of `inner` that holds `key`.
  static int ChildFor(const Node* inner, Id key) noexcept {
    const int at_or_below = Count<true>(inner, key);
    // Padding equals the largest id, and only that id counts it.
    return at_or_below < inner->count ? at_or_below : inner->count;
  }

  Position Locate(Id key) const noexcept {
    Node* node = root_;
    if (!node) return {nullptr, 0};
    for (int height = node->height; height > 1; --height) {
      node = AsInner(node)->children[ChildFor(node, key)];
    }
    const int at = Count<false>(node, key);
    if (at >= node->count || KeysOf(node)[at] != key) return {nullptr, 0};
    return {node, at};
  }

  // --- Insertion, step by step -----------------------------------------------

  // Finds the leaf and slot where `key` belongs; false when the tree holds
  // it already.
  bool Descend(Id key, Path& path) const noexcept {
    Node* node = root_;
    path.at_start = path.at_end = true;
    for (int height = node->height; height > 1; --height) {
      const int child = ChildFor(node, key);
      path.nodes[height - 1] = node;
      path.child[height - 1] = child;
      path.at_start = path.at_start && child == 0;
      path.at_end = path.at_end && child == node->count;
      node = AsInner(node)->children[child];
    }
    path.nodes[0] = node;
    path.at = Count<false>(node, key);
    path.at_start = path.at_start && path.at == 0;
    path.at_end = path.at_end && path.at == node->count;
    return !(path.at < node->count && KeysOf(node)[path.at] == key);
  }

  // Allocates the nodes that inserting at `path`, into a full leaf, needs.
  Spare Reserve(const Path& path) const {
    Spare spare;
    Node* leaf = path.nodes[0];
    if (leaf->capacity < kSlots) {
      spare.leaf.reset(NewLeaf(leaf->capacity * 2));
      return spare;
    }
    spare.leaf.reset(NewLeaf(kSlots));
    int height = 2;
    const int tree_height = root_->height;
    for (; height <= tree_height && path.nodes[height - 1]->count == kSlots;
         ++height) {
      spare.inner[height - 1].reset(new Inner(height));
    }
    if (height > tree_height) {
      if (tree_height >= kMaxHeight)
        throw std::length_error("map/set too long");
      spare.root.reset(new Inner(tree_height + 1));
    }
    return spare;
  }

  // Inserts at `path`, into a full leaf, with the nodes of `spare`.
  void Commit(const Path& path, Id key, Value& value, Spare& spare) noexcept {
    Node* leaf = path.nodes[0];
    if (leaf->capacity < kSlots) {  // the root leaf, grown
      Node* bigger = spare.leaf.release();
      GrowLeaf(leaf, bigger);
      PutInLeaf(bigger, path.at, key, value);
      root_ = bigger;
      return;
    }
    // A key past either end starts a leaf of its own.
    const int keep = path.at_end ? kSlots : path.at_start ? 0 : kSlots / 2;
    Node* right = spare.leaf.release();
    SplitLeaf(leaf, right, keep);
    if (path.at > keep || keep == kSlots) {
      PutInLeaf(right, path.at - keep, key, value);
    } else {
      PutInLeaf(leaf, path.at, key, value);
    }
    CarryUp(path, KeysOf(right)[0], right, spare);
  }

  // Adds separator `key` with the new node `right` after the child taken at
  // each level, splitting the full nodes on the way up.
  void CarryUp(const Path& path, Id key, Node* right, Spare& spare) noexcept {
    // At either end of the tree the new separator goes last (or first): the
    // full node keeps all but one of its separators.
    const int up = path.at_end ? kSlots - 1 : path.at_start ? 1 : kSlots / 2;
    const int tree_height = root_->height;
    for (int height = 2; height <= tree_height; ++height) {
      Inner* parent = AsInner(path.nodes[height - 1]);
      const int child = path.child[height - 1];
      if (parent->node.count < kSlots) {
        PutInInner(parent, child, key, right);
        return;
      }
      Inner* sibling = spare.inner[height - 1].release();
      key = SplitInner(parent, child, key, right, up, sibling);
      right = &sibling->node;
    }
    Inner* root = spare.root.release();
    root->keys[0] = key;
    root->children[0] = root_;
    root->children[1] = right;
    root->node.count = 1;
    root_ = &root->node;
  }

  // --- Whole trees -----------------------------------------------------------

  static void Free(Node* node) noexcept {
    if (!node) return;
    if (node->height == 1) return FreeLeaf(node);
    Inner* inner = AsInner(node);
    for (int i = 0; i <= node->count; ++i) Free(inner->children[i]);
    delete inner;
  }

  static Node* Clone(const Node* node) {
    if (node->height == 1) {
      std::unique_ptr<Node, LeafDeleter> copy(NewLeaf(node->capacity));
      Node* leaf = const_cast<Node*>(node);
      for (int i = 0; i < node->count; ++i) {
        KeysOf(copy.get())[i] = KeysOf(node)[i];
        if constexpr (kHasValues) {
          new (ValueAt(copy.get(), i)) Value(*ValueAt(leaf, i));
        }
        copy->count = i + 1;  // what FreeLeaf destroys if a copy throws
      }
      return copy.release();
    }
    const Inner* from = AsInner(node);
    struct Partial {  // frees the children copied so far if one throws
      Inner* inner;
      ~Partial() {
        if (inner) Free(&inner->node);
      }
    } partial{new Inner(node->height)};
    for (int i = 0; i <= node->count; ++i) {
      partial.inner->children[i] = Clone(from->children[i]);
      // Free() walks count + 1 children: count them as they arrive.
      partial.inner->node.count = i;
    }
    for (int i = 0; i < node->count; ++i)
      partial.inner->keys[i] = from->keys[i];
    partial.inner->node.count = node->count;
    return &std::exchange(partial.inner, nullptr)->node;
  }

  // Calls visit(leaf, slot) for every entry, ascending.
  template <typename Visit>
  static void Walk(const Node* node, const Visit& visit) {
    if (node->height == 1) {
      for (int i = 0; i < node->count; ++i) visit(node, i);
      return;
    }
    const Inner* inner = AsInner(node);
    for (int i = 0; i <= node->count; ++i) Walk(inner->children[i], visit);
  }

  Node* root_ = nullptr;
  std::size_t size_ = 0;
};

template <typename Value>
bool IdTree<Value>::Insert(Id key, Value&& value) {
  if (!root_) {
    root_ = NewLeaf(1);
    PutInLeaf(root_, 0, key, value);
    size_ = 1;
    return true;
  }
  Path path;
  if (!Descend(key, path)) return false;
  if (size_ >= kMaxSize) throw std::length_error("map/set too long");
  Node* leaf = path.nodes[0];
  if (leaf->count < leaf->capacity) {
    PutInLeaf(leaf, path.at, key, value);
  } else {
    Spare spare = Reserve(path);
    // From here on nothing throws.
    Commit(path, key, value, spare);
  }
  ++size_;
  return true;
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_FILTER_ID_TREE_H_

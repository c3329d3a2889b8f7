// The storage behind `quarn::Dom` containers, shared by the tree, the JSON
// reader and the JSON writer.
//
// A container node holds its entry count (`size_`), a layout code (`form_`)
// and one pointer (`storage_`); entries are `Dom` nodes for an array and
// `DomMember`s (value and key) for an object. Layouts:
//
//   no storage   an empty container: nothing is allocated.
//   kSingle      one entry, allocated alone (the reader's one-entry
//                containers: a chain of nested arrays costs one node per
//                level).
//   kPacked      a head and exactly `size_` entries in one allocation (the
//                reader's and the copy's containers of 2 or more entries).
//   kRoomy       a head and room for kFirstRoom entries, of which `size_`
//                are used: what writing access makes first.
//   kSegmented   a table of segments: segment 0 is the earlier single or
//                packed block, left where it was; every later segment holds
//                kSegment entries. Growth adds segments and never moves an
//                entry, so references to entries survive insertion.
//
// An object with more than `kLinearLimit` members also keeps an
// open-addressing index (slot = member position + 1, 0 = empty) whose
// capacity is a power of two at least twice the member count, so lookups
// stay constant-time on average. The index hashes keys with SipHash-1-3
// under a key of its own, drawn from the addresses the process was given,
// so a text cannot be built ahead of time whose keys all collide (which
// would make reading it quadratic). Members are never removed, so the index
// needs no tombstones.
//
// Destruction threads the blocks still to free through `Block::next_to_free`,
// and copying, comparing, reading and writing keep their work on the heap,
// so no operation's stack use grows with the tree's depth.

#ifndef QUARN_SRC_PLATFORM_DOM_INTERNAL_H_
#define QUARN_SRC_PLATFORM_DOM_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/dom.h"

namespace quarn {
namespace internal {

// SipHash-1-3 of `message` under the 128-bit key `key` (k0, k1, each taken
// as the little-endian 64-bit halves of the 16-byte key).
std::uint64_t SipHash13(const std::uint64_t key[2],
                        std::string_view message) noexcept;

// A member's key: up to 15 bytes inside, longer ones (up to 2^32 - 1 bytes)
// on the heap as a pointer and a 32-bit length. Keys are byte strings; NUL
// bytes are kept.
class DomKey {
 public:
  DomKey() noexcept { bytes_[kTag] = 0; }
  explicit DomKey(std::string_view text);
  DomKey(const DomKey& other) : DomKey(other.view()) {}
  DomKey(DomKey&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kTag] = 0;
  }
  DomKey& operator=(const DomKey&) = delete;
  DomKey& operator=(DomKey&&) = delete;
  ~DomKey();

  std::string_view view() const noexcept {
    if (bytes_[kTag] != kLong) {
      return std::string_view(reinterpret_cast<const char*>(bytes_),
                              bytes_[kTag]);
    }
    const char* data;
    std::uint32_t size;
    std::memcpy(&data, bytes_, sizeof data);
    std::memcpy(&size, bytes_ + 8, sizeof size);
    return std::string_view(data, size);
  }

 private:
  static constexpr int kTag = 15;  // short length, or kLong
  static constexpr unsigned char kLong = 0xFF;
  alignas(8) unsigned char bytes_[16];
};

struct DomMember {
  Dom value;
  DomKey key;
};

enum Form : std::uint8_t {
  kNoStorage = 0,
  kSingle,
  kPacked,
  kRoomy,
  kSegmented,
};

// Objects up to this size are searched linearly and keep no index.
constexpr std::size_t kLinearLimit = 8;
// The room of the first block that writing access makes.
constexpr std::uint32_t kFirstRoom = 4;
// Entries per segment after the first.
constexpr std::uint32_t kSegment = 32;

struct DomIndex {
  std::uint64_t hash_key[2];
  std::size_t mask;  // capacity - 1
  std::uint32_t* slots;
};

// The head of every packed block and segment table. The fields are scratch
// space for the walks that free a tree or search it without allocating:
// while a block waits on such a walk's list, they hold the link, the entry
// count and the form of the node that owned it.
struct Block {
  Block* next_to_free;
  std::uint32_t count;
  std::uint8_t form;
};

struct ArrayHead : Block {};
struct ObjectHead : Block {
  DomIndex* index;
};

template <typename T>
using Head =
    std::conditional_t<std::is_same<T, Dom>::value, ArrayHead, ObjectHead>;

template <typename T>
struct Table : Head<T> {
  std::uint32_t first_room;     // entries in segment 0
  std::uint32_t segment_count;  // segments in use
  std::uint32_t segment_room;   // length of `segments`
  std::uint8_t first_form;      // kSingle or kPacked: what holds segment 0
  void* first_block;            // the allocation that holds segment 0
  T** segments;
};

template <typename T>
T* PackedEntries(Head<T>* head) noexcept {
  static_assert(sizeof(Head<T>) % alignof(T) == 0, "entries follow the head");
  return reinterpret_cast<T*>(head + 1);
}

// Access to a node's private parts for the reader, the writer and the
// tree's own helpers.
struct DomAccess {
  static Dom::Kind kind(const Dom& n) noexcept { return n.kind_; }
  static std::uint8_t form(const Dom& n) noexcept { return n.form_; }
  static std::uint32_t size(const Dom& n) noexcept { return n.size_; }
  static void* storage(const Dom& n) noexcept { return n.storage_; }
  static void Set(Dom& n, Dom::Kind kind, std::uint8_t form, std::uint32_t size,
                  void* storage) noexcept {
    n.kind_ = kind;
    n.form_ = form;
    n.size_ = size;
    n.storage_ = storage;
  }
  static void SetSize(Dom& n, std::uint32_t size) noexcept { n.size_ = size; }
  // Marks `n` as an entry of a container.
  static Dom& MarkEntry(Dom& n) noexcept {
    n.place_ = 1;
    return n;
  }
  static bool IsEntry(const Dom& n) noexcept { return n.place_ != 0; }
  // Moves `from`'s value into the null node `to`, leaving `from` null.
  static void Relocate(Dom& from, Dom& to) noexcept {
    to.kind_ = from.kind_;
    to.form_ = from.form_;
    to.size_ = from.size_;
    to.int_ = from.int_;
    from.kind_ = Dom::Kind::kNull;
    from.form_ = 0;
    from.size_ = 0;
    from.int_ = 0;
  }
  // The shared null node.
  static const Dom& Null() noexcept;
};

// The entry at `index` < size of the container node `node` (whose kind says
// whether T is Dom or DomMember).
template <typename T>
T& EntryAt(const Dom& node, std::size_t index) noexcept {
  void* storage = DomAccess::storage(node);
  switch (DomAccess::form(node)) {
    case kSingle:
      return *static_cast<T*>(storage);
    case kPacked:
    case kRoomy:
      return PackedEntries<T>(static_cast<Head<T>*>(storage))[index];
    default: {
      const auto* table = static_cast<const Table<T>*>(storage);
      if (index < table->first_room) return table->segments[0][index];
      const std::size_t rest = index - table->first_room;
      return table->segments[1 + rest / kSegment][rest % kSegment];
    }
  }
}

// Calls `visit(entries, count)` for the segments of `table` that hold its
// first `size` entries.
template <typename T, typename Visit>
void ForEachSegment(const Table<T>& table, std::size_t size, Visit&& visit) {
  std::size_t left = size;
  std::size_t room = table.first_room;
  for (std::uint32_t s = 0; left != 0; ++s) {
    const std::size_t count = left < room ? left : room;
    visit(table.segments[s], count);
    left -= count;
    room = kSegment;
  }
}

// Calls `visit(entries, count)` for each run of consecutive entries of the
// container node `node`, in order.
template <typename T, typename Visit>
void ForEachRun(const Dom& node, Visit&& visit) {
  const std::size_t size = DomAccess::size(node);
  if (size == 0) return;
  void* storage = DomAccess::storage(node);
  switch (DomAccess::form(node)) {
    case kSingle:
      visit(static_cast<T*>(storage), std::size_t{1});
      return;
    case kPacked:
    case kRoomy:
      visit(PackedEntries<T>(static_cast<Head<T>*>(storage)), size);
      return;
    default:
      ForEachSegment(*static_cast<const Table<T>*>(storage), size, visit);
  }
}

// --- Shared by the tree's files ---------------------------------------------
//
// dom.cc (the node's operations and growth), dom_index.cc (hashing and the
// object index), dom_walks.cc (freeing and searching a tree) and
// tree_builder.cc (TreeBuilder).

inline void* DomAllocate(std::size_t bytes) { return ::operator new(bytes); }
inline void DomFree(void* block) noexcept { ::operator delete(block); }

// The slot of `key` in `index`, where its search starts.
std::size_t IndexSlotOf(const DomIndex& index, std::string_view key) noexcept;
void FreeIndex(DomIndex* index) noexcept;
// An empty index with room for `members` members.
DomIndex* NewIndex(std::size_t members);
// Records member `position`, with key `key`, in an index with room for it.
void IndexAdd(DomIndex& index, std::string_view key,
              std::size_t position) noexcept;

inline bool IndexHasRoom(const DomIndex* index, std::size_t members) noexcept {
  return index != nullptr && members * 2 <= index->mask + 1;
}

// Returns the position of `key` among the `count` members that `member(i)`
// gives, searching `index` when there is one; `count` when absent.
template <typename MemberAt>
inline std::size_t FindKey(const DomIndex* index, std::size_t count,
                           std::string_view key, MemberAt&& member) noexcept {
  if (index == nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      if (member(i).key.view() == key) return i;
    }
    return count;
  }
  for (std::size_t s = IndexSlotOf(*index, key);; s = (s + 1) & index->mask) {
    const std::uint32_t slot = index->slots[s];
    if (slot == 0) return count;
    if (member(slot - 1).key.view() == key) return slot - 1;
  }
}

inline DomIndex*& IndexField(const Dom& node) noexcept {
  return static_cast<ObjectHead*>(DomAccess::storage(node))->index;
}

inline const DomIndex* IndexOfNode(const Dom& node) noexcept {
  const std::uint8_t form = DomAccess::form(node);
  if (form == kNoStorage || form == kSingle) return nullptr;
  return IndexField(node);
}

inline std::size_t FindMember(const Dom& object,
                              std::string_view key) noexcept {
  return FindKey(IndexOfNode(object), DomAccess::size(object), key,
                 [&object](std::size_t i) -> const DomMember& {
                   return EntryAt<DomMember>(object, i);
                 });
}

template <typename T>
inline Head<T>* NewHead(std::size_t room, Form form) {
  auto* head =
      static_cast<Head<T>*>(DomAllocate(sizeof(Head<T>) + room * sizeof(T)));
  head->next_to_free = nullptr;
  head->count = 0;
  head->form = form;
  if constexpr (std::is_same<T, DomMember>::value) head->index = nullptr;
  return head;
}

// Returns raw room for the entry at position `size_` of the container
// `node`, adding storage as needed without moving any entry. Leaves the
// node as it was when an allocation fails. (dom.cc, for Dom and DomMember.)
template <typename T>
T* RoomForNext(Dom& node);

// Frees the container storage of `node`, a whole tree, and leaves it null.
void FreeTree(Dom& node) noexcept;
// True when `target` is a node inside the tree of `root` (not `root`
// itself), found without allocating.
bool Holds(const Dom& root, const void* target) noexcept;

// Builds a tree from a stream of events in document order, sizing each
// container by what it ends up holding: an empty one allocates nothing, one
// with a single entry a cell for it alone, one with up to kPending entries a
// block of exactly that many, and a larger one segments of kSegment, filled
// as its entries arrive. Entries wait on chunked stacks that never move
// them, and the open containers on a stack of their own, all on the heap.
// Within an object a repeated key replaces the earlier value in its first
// position. Every event may throw std::bad_alloc; the builder then frees
// what it holds when destroyed.
class TreeBuilder {
 public:
  static constexpr std::uint32_t kPending = 2 * kSegment;

  TreeBuilder() = default;
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  ~TreeBuilder();

  // Containers open at the moment.
  std::size_t depth() const noexcept { return frames_.size(); }
  // Whether the innermost open container is an object.
  bool InObject() noexcept {
    return frames_.size() != 0 && frames_.back().object;
  }

  void BeginArray() { Begin(Dom::Kind::kArray); }
  void BeginObject() { Begin(Dom::Kind::kObject); }
  // The key of the next value, inside an object.
  void Key(std::string_view key);
  // A value that is not a container.
  void Value(Dom&& value) {
    DomAccess::Relocate(value, Slot());
    if (InObject()) CompleteMember();
  }
  // Closes the innermost open container.
  void End();
  // The finished tree, once every container is closed.
  Dom& root() noexcept { return root_; }

 private:
  struct Frame {
    std::uint32_t start;  // its first waiting entry on its stack
    bool object;
  };

  // A stack whose entries never move: the first kInline live inside the
  // stack itself (a small text needs no allocation for them), the rest in
  // chunks of kChunk, freed when emptied (one spare is kept, so a push and a
  // pop at a chunk's edge do not allocate each time).
  template <typename T>
  class ChunkStack {
   public:
    ChunkStack() = default;
    ChunkStack(const ChunkStack&) = delete;
    ChunkStack& operator=(const ChunkStack&) = delete;
    ~ChunkStack() {
      while (size_ != 0) Pop();
      for (T* chunk : chunks_) ::operator delete(chunk);
    }
    std::size_t size() const noexcept { return size_; }
    T& operator[](std::size_t i) noexcept {
      if (i < kInline) return reinterpret_cast<T*>(inline_)[i];
      i -= kInline;
      return chunks_[i / kChunk][i % kChunk];
    }
    T& back() noexcept { return (*this)[size_ - 1]; }
    // Adds an entry made of `parts` (brace-initialised) and returns it.
    template <typename... Parts>
    T& Push(Parts&&... parts) {
      if (size_ >= kInline && size_ - kInline == chunks_.size() * kChunk) {
        chunks_.reserve(chunks_.size() + 1);
        chunks_.push_back(static_cast<T*>(::operator new(kChunk * sizeof(T))));
      }
      T* entry = new (&(*this)[size_]) T{std::forward<Parts>(parts)...};
      ++size_;
      return *entry;
    }
    void Pop() noexcept {
      --size_;
      (*this)[size_].~T();
      Trim();
    }
    // Drops the top `count` entries, which were moved from: null nodes and
    // empty keys, which hold nothing to destroy.
    void Discard(std::size_t count) noexcept {
      size_ -= count;
      Trim();
    }

   private:
    static constexpr std::size_t kInline = 16;
    static constexpr std::size_t kChunk = 64;
    // Frees the chunks beyond those in use but one.
    void Trim() noexcept {
      if (size_ + kChunk >= kInline + chunks_.size() * kChunk) return;
      const std::size_t used =
          size_ <= kInline ? 0 : (size_ - kInline + kChunk - 1) / kChunk;
      while (chunks_.size() > used + 1) {
        ::operator delete(chunks_.back());
        chunks_.pop_back();
      }
    }
    alignas(T) unsigned char inline_[kInline * sizeof(T)];
    std::vector<T*> chunks_;
    std::size_t size_ = 0;
  };

  void Begin(Dom::Kind kind);
  Dom& NodeOf(std::size_t frame) noexcept;
  // Where the next value goes.
  Dom& Slot() {
    if (frames_.size() == 0) return root_;
    const std::size_t top = frames_.size() - 1;
    if (frames_[top].object) return members_.back().value;
    if (items_.size() - frames_[top].start == kPending) Flush(top);
    return items_.Push();
  }
  void CompleteMember();
  void Flush(std::size_t frame);
  template <typename T>
  void Close(Dom& node, ChunkStack<T>& stack, std::size_t start);
  DomIndex* IndexOf(std::size_t frame) noexcept;

  Dom root_;
  ChunkStack<Frame> frames_;
  ChunkStack<Dom> items_;
  ChunkStack<DomMember> members_;
  // The indexes of open objects that have one, with the frame each is for.
  struct OpenIndex {
    std::size_t frame;
    DomIndex* index;
  };
  std::vector<OpenIndex> indexes_;
};

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_SRC_PLATFORM_DOM_INTERNAL_H_

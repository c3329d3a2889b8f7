// The document tree. A node is 16 bytes: its kind, a container's layout and
// entry count, and one word of value or storage (layouts: dom_internal.h).
// Destroying, copying, comparing and the search that guards moves use work
// lists instead of recursion, so a tree of any depth is safe on any stack.

#include "quarn/dom.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/platform/dom_internal.h"

namespace quarn {

namespace internal {

namespace {

// The shared null node, which reads of missing members and positions
// return. It is a constant of a trivial type laid out as a null `Dom`, so it
// needs no construction, destruction or guard: the library runs nothing
// when it is loaded or unloaded.
struct NullLayout {
  Dom::Kind kind;
  std::uint8_t form;
  std::uint8_t place;
  std::uint32_t size;
  long long bits;
};
constexpr NullLayout kNullLayout = {Dom::Kind::kNull, 0, 0, 0, 0};

void* Allocate(std::size_t bytes) { return ::operator new(bytes); }

// Keeps a rarely taken walk out of its caller, so that the common path does
// not pay for the walk's registers.
#if defined(__GNUC__)
#define QUARN_DOM_NOINLINE __attribute__((noinline))
#else
#define QUARN_DOM_NOINLINE
#endif
void Free(void* block) noexcept { ::operator delete(block); }

}  // namespace

const Dom& DomAccess::Null() noexcept {
  static_assert(sizeof(Dom) == sizeof(NullLayout), "null layout");
  static_assert(offsetof(Dom, kind_) == offsetof(NullLayout, kind) &&
                    offsetof(Dom, form_) == offsetof(NullLayout, form) &&
                    offsetof(Dom, place_) == offsetof(NullLayout, place) &&
                    offsetof(Dom, size_) == offsetof(NullLayout, size) &&
                    offsetof(Dom, int_) == offsetof(NullLayout, bits),
                "null layout");
  return *reinterpret_cast<const Dom*>(&kNullLayout);
}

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

// --- Keys --------------------------------------------------------------------

DomKey::DomKey(std::string_view text) {
  if (text.size() < kTag) {
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    bytes_[kTag] = static_cast<unsigned char>(text.size());
    return;
  }
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("key too long");
  }
  char* data = static_cast<char*>(Allocate(text.size()));
  std::memcpy(data, text.data(), text.size());
  const auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_, &data, sizeof data);
  std::memcpy(bytes_ + 8, &size, sizeof size);
  bytes_[kTag] = kLong;
}

DomKey::~DomKey() {
  if (bytes_[kTag] == kLong) {
    char* data;
    std::memcpy(&data, bytes_, sizeof data);
    Free(data);
  }
}

namespace {

// --- The object index ---------------------------------------------------------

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

std::size_t SlotOf(const DomIndex& index, std::string_view key) noexcept {
  return static_cast<std::size_t>(SipHash13(index.hash_key, key)) & index.mask;
}

void FreeIndex(DomIndex* index) noexcept {
  if (index == nullptr) return;
  Free(index->slots);
  Free(index);
}

// An empty index with room for `members` members.
DomIndex* NewIndex(std::size_t members) {
  std::size_t capacity = 16;
  while (capacity < members * 2) capacity *= 2;
  auto* index = static_cast<DomIndex*>(Allocate(sizeof(DomIndex)));
  try {
    index->slots =
        static_cast<std::uint32_t*>(Allocate(capacity * sizeof(std::uint32_t)));
  } catch (...) {
    Free(index);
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
  std::size_t s = SlotOf(index, key);
  while (index.slots[s] != 0) s = (s + 1) & index.mask;
  index.slots[s] = static_cast<std::uint32_t>(position + 1);
}

bool IndexHasRoom(const DomIndex* index, std::size_t members) noexcept {
  return index != nullptr && members * 2 <= index->mask + 1;
}

// Returns the position of `key` among the `count` members that `member(i)`
// gives, searching `index` when there is one; `count` when absent.
template <typename MemberAt>
std::size_t FindKey(const DomIndex* index, std::size_t count,
                    std::string_view key, MemberAt&& member) noexcept {
  if (index == nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      if (member(i).key.view() == key) return i;
    }
    return count;
  }
  for (std::size_t s = SlotOf(*index, key);; s = (s + 1) & index->mask) {
    const std::uint32_t slot = index->slots[s];
    if (slot == 0) return count;
    if (member(slot - 1).key.view() == key) return slot - 1;
  }
}

DomIndex*& IndexField(const Dom& node) noexcept {
  return static_cast<ObjectHead*>(DomAccess::storage(node))->index;
}

const DomIndex* IndexOfNode(const Dom& node) noexcept {
  const std::uint8_t form = DomAccess::form(node);
  if (form == kNoStorage || form == kSingle) return nullptr;
  return IndexField(node);
}

std::size_t FindMember(const Dom& object, std::string_view key) noexcept {
  return FindKey(IndexOfNode(object), DomAccess::size(object), key,
                 [&object](std::size_t i) -> const DomMember& {
                   return EntryAt<DomMember>(object, i);
                 });
}

// --- Growth ---------------------------------------------------------------------

template <typename T>
Head<T>* NewHead(std::size_t room, Form form) {
  auto* head =
      static_cast<Head<T>*>(Allocate(sizeof(Head<T>) + room * sizeof(T)));
  head->next_to_free = nullptr;
  head->count = 0;
  head->form = form;
  if constexpr (std::is_same<T, DomMember>::value) head->index = nullptr;
  return head;
}

// Returns raw room for the entry at position `size_` of the container
// `node`, adding storage as needed without moving any entry. Leaves the
// node as it was when an allocation fails.
template <typename T>
T* RoomForNext(Dom& node) {
  const std::uint32_t size = DomAccess::size(node);
  if (size == std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("container too large");
  }
  void* storage = DomAccess::storage(node);
  const std::uint8_t form = DomAccess::form(node);
  switch (form) {
    case kNoStorage: {
      Head<T>* head = NewHead<T>(kFirstRoom, kRoomy);
      DomAccess::Set(node, DomAccess::kind(node), kRoomy, 0, head);
      return PackedEntries<T>(head);
    }
    case kRoomy:
      if (size < kFirstRoom) {
        return PackedEntries<T>(static_cast<Head<T>*>(storage)) + size;
      }
      break;
    case kSegmented: {
      auto* table = static_cast<Table<T>*>(storage);
      const std::size_t rest = size - table->first_room;
      const std::size_t segment = 1 + rest / kSegment;
      if (segment < table->segment_count) {
        return table->segments[segment] + rest % kSegment;
      }
      T* fresh = static_cast<T*>(Allocate(kSegment * sizeof(T)));
      if (table->segment_count == table->segment_room) {
        T** more;
        try {
          more = static_cast<T**>(
              Allocate(2 * std::size_t{table->segment_room} * sizeof(T*)));
        } catch (...) {
          Free(fresh);
          throw;
        }
        std::memcpy(more, table->segments, table->segment_count * sizeof(T*));
        Free(table->segments);
        table->segments = more;
        table->segment_room *= 2;
      }
      table->segments[table->segment_count++] = fresh;
      return fresh;
    }
    default:
      break;
  }
  // A single or full packed block becomes segment 0 of a table, in place.
  auto* table = static_cast<Table<T>*>(Allocate(sizeof(Table<T>)));
  T** segments = nullptr;
  T* fresh = nullptr;
  try {
    segments = static_cast<T**>(Allocate(4 * sizeof(T*)));
    fresh = static_cast<T*>(Allocate(kSegment * sizeof(T)));
  } catch (...) {
    Free(segments);
    Free(table);
    throw;
  }
  table->next_to_free = nullptr;
  table->count = 0;
  table->form = kSegmented;
  table->first_form = form;
  table->first_block = storage;
  table->segment_room = 4;
  table->segment_count = 2;
  table->segments = segments;
  if (form == kSingle) {
    table->first_room = 1;
    segments[0] = static_cast<T*>(storage);
  } else {
    table->first_room = form == kRoomy ? kFirstRoom : size;
    segments[0] = PackedEntries<T>(static_cast<Head<T>*>(storage));
  }
  segments[1] = fresh;
  if constexpr (std::is_same<T, DomMember>::value) {
    table->index = nullptr;
    if (form != kSingle) {
      table->index = static_cast<Head<T>*>(storage)->index;
      static_cast<Head<T>*>(storage)->index = nullptr;
    }
  }
  DomAccess::Set(node, DomAccess::kind(node), kSegmented, size, table);
  return fresh;
}

// Adds the member `key` (not present yet) with a null value to the object
// `object`, and returns the value.
Dom& AddMember(Dom& object, DomKey&& key) {
  const std::size_t size = DomAccess::size(object);
  DomIndex* fresh = nullptr;
  if (size + 1 > kLinearLimit && !IndexHasRoom(IndexOfNode(object), size + 1)) {
    fresh = NewIndex(size + 1);
    for (std::size_t i = 0; i < size; ++i) {
      IndexAdd(*fresh, EntryAt<DomMember>(object, i).key.view(), i);
    }
  }
  DomMember* room;
  try {
    room = RoomForNext<DomMember>(object);
  } catch (...) {
    FreeIndex(fresh);
    throw;
  }
  auto* member = new (room) DomMember{Dom(), std::move(key)};
  DomAccess::MarkEntry(member->value);
  DomAccess::SetSize(object, static_cast<std::uint32_t>(size + 1));
  if (fresh != nullptr) {
    DomIndex*& field = IndexField(object);
    FreeIndex(field);
    field = fresh;
  }
  if (size + 1 > kLinearLimit) {
    IndexAdd(*IndexField(object), member->key.view(), size);
  }
  return member->value;
}

// --- Walks without recursion or allocation ----------------------------------------

// Blocks waiting on a walk, one list per entry type.
struct WalkLists {
  Block* arrays = nullptr;
  Block* objects = nullptr;
};

// Puts the packed or segmented storage of `node` on `lists`, with the
// node's count and form in its head.
void Enlist(const Dom& node, WalkLists& lists) noexcept {
  Block* block = static_cast<Block*>(DomAccess::storage(node));
  block->count = DomAccess::size(node);
  block->form = DomAccess::form(node);
  Block*& list =
      DomAccess::kind(node) == Dom::Kind::kArray ? lists.arrays : lists.objects;
  block->next_to_free = list;
  list = block;
}

// Calls `visit(entries, count)` for each run of the entries of a block taken
// off a walk list.
template <typename T, typename Visit>
void ForEachRunOfBlock(Block* block, Visit&& visit) {
  if (block->form == kSegmented) {
    ForEachSegment(*static_cast<Table<T>*>(block), block->count, visit);
  } else {
    visit(PackedEntries<T>(static_cast<Head<T>*>(block)),
          std::size_t{block->count});
  }
}

void ClearNode(Dom& node) noexcept {
  DomAccess::Set(node, Dom::Kind::kNull, 0, 0, nullptr);
}

// Frees what `node` holds directly and leaves it null; packed and segmented
// storage goes onto `lists`. A chain of single-entry containers is followed
// here, in a loop.
void Drop(Dom& node, WalkLists& lists) noexcept {
  for (;;) {
    const Dom::Kind kind = DomAccess::kind(node);
    if (kind == Dom::Kind::kString) {
      delete static_cast<std::string*>(DomAccess::storage(node));
    } else if ((kind == Dom::Kind::kArray || kind == Dom::Kind::kObject) &&
               DomAccess::size(node) != 0) {
      if (DomAccess::form(node) != kSingle) {
        Enlist(node, lists);
      } else {
        void* cell = DomAccess::storage(node);
        Dom child;
        if (kind == Dom::Kind::kArray) {
          DomAccess::Relocate(*static_cast<Dom*>(cell), child);
        } else {
          auto* member = static_cast<DomMember*>(cell);
          DomAccess::Relocate(member->value, child);
          member->key.~DomKey();
        }
        Free(cell);
        DomAccess::Relocate(child, node);
        continue;
      }
    }
    ClearNode(node);
    return;
  }
}

// Whether `node` owns anything on the heap: the scalars that most entries
// are need nothing done before their block is freed.
bool HoldsStorage(const Dom& node) noexcept {
  const Dom::Kind kind = DomAccess::kind(node);
  return kind == Dom::Kind::kString || kind == Dom::Kind::kArray ||
         kind == Dom::Kind::kObject;
}

template <typename T>
void FreeBlock(Block* block) noexcept {
  if (block->form == kSegmented) {
    auto* table = static_cast<Table<T>*>(block);
    for (std::uint32_t s = 1; s < table->segment_count; ++s) {
      Free(table->segments[s]);
    }
    if (table->first_form == kSingle) {
      Free(table->first_block);
    } else {
      FreeBlock<T>(static_cast<Block*>(table->first_block));
    }
    Free(table->segments);
  }
  if constexpr (std::is_same<T, DomMember>::value) {
    FreeIndex(static_cast<Head<T>*>(block)->index);
  }
  Free(block);
}

// Frees the container storage of `node`, a whole tree, and leaves it null.
// Each block taken off a list drops its entries (which puts their own
// blocks on the lists) and is freed with only shallow entries left.
QUARN_DOM_NOINLINE void FreeTree(Dom& node) noexcept {
  WalkLists lists;
  Drop(node, lists);
  while (lists.arrays != nullptr || lists.objects != nullptr) {
    if (lists.arrays != nullptr) {
      Block* block = lists.arrays;
      lists.arrays = block->next_to_free;
      ForEachRunOfBlock<Dom>(block, [&lists](Dom* entries, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          if (HoldsStorage(entries[i])) Drop(entries[i], lists);
        }
      });
      FreeBlock<Dom>(block);
    } else {
      Block* block = lists.objects;
      lists.objects = block->next_to_free;
      ForEachRunOfBlock<DomMember>(block,
                                   [&lists](DomMember* entries, std::size_t n) {
                                     for (std::size_t i = 0; i < n; ++i) {
                                       if (HoldsStorage(entries[i].value))
                                         Drop(entries[i].value, lists);
                                       entries[i].key.~DomKey();
                                     }
                                   });
      // The packed head's index goes with it; a table's first block has
      // handed its index over already.
      FreeBlock<DomMember>(block);
    }
  }
}

// True when `target` is a node inside the tree of `root` (not `root`
// itself). Uses the blocks' scratch fields as its work list, so it needs no
// memory; the caller has exclusive access to `root`.
QUARN_DOM_NOINLINE bool Holds(const Dom& root, const void* target) noexcept {
  const auto* where = static_cast<const char*>(target);
  WalkLists lists;
  bool found = false;
  // Checks the entries at [entries, entries + n) and queues their
  // containers; follows chains of single-entry containers in place.
  auto scan_value = [&](const Dom& value) {
    const Dom* node = &value;
    for (;;) {
      const Dom::Kind kind = DomAccess::kind(*node);
      if ((kind != Dom::Kind::kArray && kind != Dom::Kind::kObject) ||
          DomAccess::size(*node) == 0) {
        return;
      }
      if (DomAccess::form(*node) != kSingle) {
        Enlist(*node, lists);
        return;
      }
      const void* cell = DomAccess::storage(*node);
      if (kind == Dom::Kind::kArray) {
        node = static_cast<const Dom*>(cell);
      } else {
        node = &static_cast<const DomMember*>(cell)->value;
      }
      if (static_cast<const void*>(node) == target) found = true;
    }
  };
  scan_value(root);
  while (!found && (lists.arrays != nullptr || lists.objects != nullptr)) {
    const bool arrays = lists.arrays != nullptr;
    Block* block = arrays ? lists.arrays : lists.objects;
    (arrays ? lists.arrays : lists.objects) = block->next_to_free;
    if (arrays) {
      ForEachRunOfBlock<Dom>(block, [&](Dom* entries, std::size_t n) {
        const auto* begin = reinterpret_cast<const char*>(entries);
        if (where >= begin && where < begin + n * sizeof(Dom)) found = true;
        for (std::size_t i = 0; i < n && !found; ++i) scan_value(entries[i]);
      });
    } else {
      ForEachRunOfBlock<DomMember>(
          block, [&](DomMember* entries, std::size_t n) {
            const auto* begin = reinterpret_cast<const char*>(entries);
            if (where >= begin && where < begin + n * sizeof(DomMember)) {
              found = true;
            }
            for (std::size_t i = 0; i < n && !found; ++i) {
              scan_value(entries[i].value);
            }
          });
    }
  }
  return found;
}

}  // namespace
}  // namespace internal

using internal::DomAccess;
using internal::DomMember;
using internal::EntryAt;

// --- Construction, destruction ----------------------------------------------

namespace {

std::string* NewText(std::string_view text) {
  return text.empty() ? nullptr : new std::string(text);
}

}  // namespace

Dom::Dom(const std::string& value)
    : kind_(Kind::kString), string_(NewText(value)) {}

Dom::Dom(std::string&& value)
    : kind_(Kind::kString),
      string_(value.empty() ? nullptr : new std::string(std::move(value))) {}

Dom::Dom(const char* value)
    : kind_(Kind::kString), string_(NewText(KeyOf(value))) {}

Dom::Dom(Dom&& other) noexcept
    : kind_(other.kind_),
      form_(other.form_),
      size_(other.size_),
      int_(other.int_) {
  // Copying the widest union member moves whichever one is active.
  static_assert(sizeof(long long) >= sizeof(void*), "union copy");
  other.kind_ = Kind::kNull;
  other.form_ = 0;
  other.size_ = 0;
  other.int_ = 0;
}

Dom& Dom::operator=(Dom&& other) noexcept {
  if (this == &other) return *this;
  // A node that lies inside `other`'s tree cannot take it: it would hold
  // itself, a cycle nothing could free. Such a move changes nothing. Only
  // an entry of some container can lie there, so only then is `other`'s
  // tree searched.
  if (place_ != 0 &&
      (other.kind_ == Kind::kArray || other.kind_ == Kind::kObject) &&
      other.size_ != 0 && internal::Holds(other, this)) {
    return *this;
  }
  // `other` may live inside this node's tree: detach it before releasing.
  const Kind kind = other.kind_;
  const std::uint8_t form = other.form_;
  const std::uint32_t size = other.size_;
  const long long bits = other.int_;
  other.kind_ = Kind::kNull;
  other.form_ = 0;
  other.size_ = 0;
  other.int_ = 0;
  if (kind_ >= Kind::kString) Release();
  kind_ = kind;
  form_ = form;
  size_ = size;
  int_ = bits;
  return *this;
}

Dom::~Dom() { Release(); }

void Dom::Release() noexcept {
  switch (kind_) {
    case Kind::kString:
      delete string_;
      break;
    case Kind::kArray:
    case Kind::kObject:
      // The walk over a tree is a function of its own, out of line, so that
      // releasing the scalars and strings that most nodes are stays cheap.
      if (size_ != 0) internal::FreeTree(*this);
      break;
    default:
      break;
  }
  kind_ = Kind::kNull;
  form_ = 0;
  size_ = 0;
  int_ = 0;
}

// --- Copying ----------------------------------------------------------------

namespace {

struct CopyStep {
  const Dom* from;
  Dom* to;
};

// Gives the null node `to` storage for `count` entries of `from`'s kind,
// exactly as many, and constructs them: null values, and for an object the
// keys and the index. `to` stays a valid tree if an allocation fails.
template <typename T>
T* ShapeLike(const Dom& from, Dom& to) {
  const std::uint32_t count = DomAccess::size(from);
  T* entries;
  void* storage;
  std::uint8_t form;
  if (count == 1) {
    entries = static_cast<T*>(internal::Allocate(sizeof(T)));
    storage = entries;
    form = internal::kSingle;
  } else {
    internal::Head<T>* head = internal::NewHead<T>(count, internal::kPacked);
    entries = internal::PackedEntries<T>(head);
    storage = head;
    form = internal::kPacked;
  }
  DomAccess::Set(to, DomAccess::kind(from), form, 0, storage);
  for (std::uint32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same<T, DomMember>::value) {
      auto* member = new (entries + i)
          DomMember{Dom(), internal::DomKey(EntryAt<DomMember>(from, i).key)};
      DomAccess::MarkEntry(member->value);
    } else {
      DomAccess::MarkEntry(*new (entries + i) Dom());
    }
    DomAccess::SetSize(to, i + 1);
  }
  if constexpr (std::is_same<T, DomMember>::value) {
    const internal::DomIndex* index = internal::IndexOfNode(from);
    if (index != nullptr) {
      internal::DomIndex* copy = internal::NewIndex(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        internal::IndexAdd(*copy, entries[i].key.view(), i);
      }
      internal::IndexField(to) = copy;
    }
  }
  return entries;
}

}  // namespace

Dom::Dom(const Dom& other) : kind_(Kind::kNull), int_(0) {
  switch (other.kind_) {
    case Kind::kArray:
    case Kind::kObject:
      if (other.size_ != 0) break;
      kind_ = other.kind_;
      return;
    case Kind::kString:
      kind_ = Kind::kString;
      string_ =
          other.string_ == nullptr ? nullptr : new std::string(*other.string_);
      return;
    default:
      kind_ = other.kind_;
      int_ = other.int_;
      return;
  }
  // Build into a local root so a failed allocation frees what was built.
  Dom root;
  std::vector<CopyStep> steps;
  steps.push_back(CopyStep{&other, &root});
  while (!steps.empty()) {
    const CopyStep step = steps.back();
    steps.pop_back();
    // Scalars and strings are copied directly; containers get their shape
    // and are queued for their values.
    auto shallow = [&steps](const Dom& from, Dom& to) {
      switch (from.kind_) {
        case Kind::kString:
          if (from.string_ != nullptr)
            to.string_ = new std::string(*from.string_);
          to.kind_ = Kind::kString;
          break;
        case Kind::kArray:
        case Kind::kObject:
          if (from.size_ == 0) {
            to.kind_ = from.kind_;
          } else {
            steps.push_back(CopyStep{&from, &to});
          }
          break;
        default:
          to.kind_ = from.kind_;
          to.int_ = from.int_;
          break;
      }
    };
    if (step.from->kind_ == Kind::kArray) {
      Dom* target = ShapeLike<Dom>(*step.from, *step.to);
      std::size_t i = 0;
      internal::ForEachRun<Dom>(*step.from, [&](Dom* run, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) shallow(run[k], target[i++]);
      });
    } else {
      DomMember* target = ShapeLike<DomMember>(*step.from, *step.to);
      std::size_t i = 0;
      internal::ForEachRun<DomMember>(
          *step.from, [&](DomMember* run, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) {
              shallow(run[k].value, target[i++].value);
            }
          });
    }
  }
  DomAccess::Relocate(root, *this);
}

Dom& Dom::operator=(const Dom& other) {
  if (this == &other) return *this;
  // The copy is made first: `other` may live inside this node's tree.
  Dom copy(other);
  Release();
  DomAccess::Relocate(copy, *this);
  return *this;
}

// --- Reading ----------------------------------------------------------------

bool Dom::asBool(bool fallback) const noexcept {
  return kind_ == Kind::kBool ? int_ != 0 : fallback;
}

long long Dom::asInt(long long fallback) const noexcept {
  return kind_ == Kind::kInt ? int_ : fallback;
}

double Dom::asDouble(double fallback) const noexcept {
  return kind_ == Kind::kDouble ? double_ : fallback;
}

std::string Dom::asString(const std::string& fallback) const {
  if (kind_ != Kind::kString) return fallback;
  return string_ == nullptr ? std::string() : *string_;
}

const std::string* Dom::stringValue() const noexcept {
  return kind_ == Kind::kString ? string_ : nullptr;
}

bool Dom::has(std::string_view key) const noexcept {
  if (kind_ != Kind::kObject) return false;
  return internal::FindMember(*this, key) < size_;
}

Dom& Dom::operator[](std::string_view key) {
  if (kind_ == Kind::kObject) {
    const std::size_t found = internal::FindMember(*this, key);
    if (found < size_) return EntryAt<DomMember>(*this, found).value;
    return internal::AddMember(*this, internal::DomKey(key));
  }
  // Take the key first: it may point into this node's own tree.
  internal::DomKey copy(key);
  toObject();
  return internal::AddMember(*this, std::move(copy));
}

const Dom& Dom::operator[](std::string_view key) const noexcept {
  if (kind_ != Kind::kObject) return DomAccess::Null();
  const std::size_t found = internal::FindMember(*this, key);
  if (found >= size_) return DomAccess::Null();
  return EntryAt<DomMember>(*this, found).value;
}

std::size_t Dom::size() const noexcept {
  return kind_ == Kind::kArray || kind_ == Kind::kObject ? size_ : 0;
}

const Dom& Dom::operator[](std::size_t index) const noexcept {
  if (index < size_) {
    if (kind_ == Kind::kArray) return EntryAt<Dom>(*this, index);
    if (kind_ == Kind::kObject) return EntryAt<DomMember>(*this, index).value;
  }
  return DomAccess::Null();
}

std::string_view Dom::keyAt(std::size_t index) const noexcept {
  if (kind_ == Kind::kObject && index < size_) {
    return EntryAt<DomMember>(*this, index).key.view();
  }
  return std::string_view();
}

// --- Shaping ----------------------------------------------------------------

Dom& Dom::toArray() {
  if (kind_ == Kind::kArray) return *this;
  Release();
  kind_ = Kind::kArray;
  return *this;
}

Dom& Dom::toObject() {
  if (kind_ == Kind::kObject) return *this;
  Release();
  kind_ = Kind::kObject;
  return *this;
}

Dom& Dom::append() {
  toArray();
  Dom* room;
  // The common cases first: room left in the first block or in the last
  // segment.
  if (form_ == internal::kRoomy && size_ < internal::kFirstRoom) {
    room = internal::PackedEntries<Dom>(
               static_cast<internal::ArrayHead*>(storage_)) +
           size_;
  } else if (form_ == internal::kSegmented &&
             (size_ -
              static_cast<internal::Table<Dom>*>(storage_)->first_room) %
                     internal::kSegment !=
                 0) {
    const auto* table = static_cast<internal::Table<Dom>*>(storage_);
    const std::size_t rest = size_ - table->first_room;
    room = table->segments[1 + rest / internal::kSegment] +
           rest % internal::kSegment;
  } else {
    room = internal::RoomForNext<Dom>(*this);
  }
  DomAccess::MarkEntry(*new (room) Dom());
  ++size_;
  return *room;
}

// --- Equality ---------------------------------------------------------------

namespace {

struct CompareStep {
  const Dom* left;
  const Dom* right;
};

std::string_view TextOf(const std::string* text) noexcept {
  return text == nullptr ? std::string_view() : std::string_view(*text);
}

}  // namespace

bool Dom::operator==(const Dom& other) const {
  std::vector<CompareStep> steps;
  // Compares two nodes' kinds and scalar values; queues container pairs.
  auto same = [&steps](const Dom& a, const Dom& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
      case Kind::kNull:
        return true;
      case Kind::kBool:
      case Kind::kInt:
        return a.int_ == b.int_;
      case Kind::kDouble:
        return a.double_ == b.double_;
      case Kind::kString:
        return TextOf(a.string_) == TextOf(b.string_);
      case Kind::kArray:
      case Kind::kObject:
        if (a.size_ != b.size_) return false;
        break;
    }
    if (&a != &b && a.size_ != 0) steps.push_back(CompareStep{&a, &b});
    return true;
  };
  if (!same(*this, other)) return false;
  while (!steps.empty()) {
    const CompareStep step = steps.back();
    steps.pop_back();
    const std::size_t count = step.left->size_;
    if (step.left->kind_ == Kind::kArray) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!same(EntryAt<Dom>(*step.left, i), EntryAt<Dom>(*step.right, i))) {
          return false;
        }
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const DomMember& a = EntryAt<DomMember>(*step.left, i);
        const DomMember& b = EntryAt<DomMember>(*step.right, i);
        if (a.key.view() != b.key.view() || !same(a.value, b.value)) {
          return false;
        }
      }
    }
  }
  return true;
}

// --- Building from events ---------------------------------------------------

namespace internal {

TreeBuilder::~TreeBuilder() {
  for (const OpenIndex& open : indexes_) FreeIndex(open.index);
}

Dom& TreeBuilder::NodeOf(std::size_t frame) noexcept {
  if (frame == 0) return root_;
  const Frame& self = frames_[frame];
  if (frames_[frame - 1].object) {
    return members_[(self.object ? self.start : members_.size()) - 1].value;
  }
  return items_[(self.object ? items_.size() : self.start) - 1];
}

DomIndex* TreeBuilder::IndexOf(std::size_t frame) noexcept {
  if (!indexes_.empty() && indexes_.back().frame == frame) {
    return indexes_.back().index;
  }
  return nullptr;
}

void TreeBuilder::Begin(Dom::Kind kind) {
  Dom& node = Slot();
  const bool object = kind == Dom::Kind::kObject;
  frames_.Push(
      static_cast<std::uint32_t>(object ? members_.size() : items_.size()),
      object);
  DomAccess::Set(node, kind, kNoStorage, 0, nullptr);
}

void TreeBuilder::Key(std::string_view key) {
  const std::size_t top = frames_.size() - 1;
  if (members_.size() - frames_[top].start == kPending) Flush(top);
  DomKey copy(key);
  members_.Push(Dom(), std::move(copy));
}

void TreeBuilder::End() {
  const std::size_t top = frames_.size() - 1;
  Dom& node = NodeOf(top);
  if (frames_[top].object) {
    Close(node, members_, frames_[top].start);
    DomIndex* index = IndexOf(top);
    if (index != nullptr) {
      IndexField(node) = index;
      indexes_.pop_back();
    }
  } else {
    Close(node, items_, frames_[top].start);
  }
  frames_.Pop();
  if (InObject()) CompleteMember();
}

// Moves the waiting entries of the container `node`, from `start` on, into
// storage of its own and pops them.
template <typename T>
void TreeBuilder::Close(Dom& node, ChunkStack<T>& stack, std::size_t start) {
  const std::size_t waiting = stack.size() - start;
  const Dom::Kind kind = DomAccess::kind(node);
  auto take = [&stack, start](std::size_t i, T* to) {
    if constexpr (std::is_same<T, DomMember>::value) {
      DomMember& from = stack[start + i];
      new (to) DomMember{Dom(), std::move(from.key)};
      DomAccess::Relocate(from.value, DomAccess::MarkEntry(to->value));
    } else {
      DomAccess::Relocate(stack[start + i],
                          DomAccess::MarkEntry(*new (to) Dom()));
    }
  };
  if (DomAccess::form(node) != kNoStorage) {
    // A large container, flushed before: the rest go into segments added
    // as for writing access (a packed block of the first kPending becomes
    // segment 0, in place), a segment's worth at a time.
    for (std::size_t i = 0; i < waiting;) {
      T* room = RoomForNext<T>(node);
      const auto* table =
          static_cast<const Table<T>*>(DomAccess::storage(node));
      const std::size_t used =
          (DomAccess::size(node) - table->first_room) % kSegment;
      std::size_t n = kSegment - used;
      if (n > waiting - i) n = waiting - i;
      for (std::size_t k = 0; k < n; ++k) take(i + k, room + k);
      DomAccess::SetSize(node,
                         DomAccess::size(node) + static_cast<std::uint32_t>(n));
      i += n;
    }
  } else if (waiting == 1) {
    T* cell = static_cast<T*>(Allocate(sizeof(T)));
    take(0, cell);
    DomAccess::Set(node, kind, kSingle, 1, cell);
  } else if (waiting > 1) {
    Head<T>* head = NewHead<T>(waiting, kPacked);
    T* entries = PackedEntries<T>(head);
    for (std::size_t i = 0; i < waiting; ++i) take(i, entries + i);
    DomAccess::Set(node, kind, kPacked, static_cast<std::uint32_t>(waiting),
                   head);
  }
  stack.Discard(waiting);
}

// Moves the kPending waiting entries of the innermost open container
// `frame` into its storage, so that no container keeps more than that many
// waiting.
void TreeBuilder::Flush(std::size_t frame) {
  Dom& node = NodeOf(frame);
  if (frames_[frame].object) {
    Close(node, members_, frames_[frame].start);
  } else {
    Close(node, items_, frames_[frame].start);
  }
}

void TreeBuilder::CompleteMember() {
  const std::size_t top = frames_.size() - 1;
  Dom& node = NodeOf(top);
  const std::size_t start = frames_[top].start;
  const std::size_t stored = DomAccess::size(node);
  const std::size_t count = stored + (members_.size() - start);
  // The member just completed is the last; look for its key before it.
  auto member = [&](std::size_t i) -> DomMember& {
    return i < stored ? EntryAt<DomMember>(node, i)
                      : members_[start + (i - stored)];
  };
  DomIndex* index = IndexOf(top);
  const std::string_view key = members_.back().key.view();
  const std::size_t found = FindKey(index, count - 1, key, member);
  if (found < count - 1) {
    // A repeated key: the new value replaces the old in its first position.
    Dom old;
    DomAccess::Relocate(member(found).value, old);
    DomAccess::Relocate(members_.back().value, member(found).value);
    members_.Pop();
    return;
  }
  if (count <= kLinearLimit) return;
  if (!IndexHasRoom(index, count)) {
    DomIndex* fresh = NewIndex(count);
    for (std::size_t i = 0; i < count; ++i) {
      IndexAdd(*fresh, member(i).key.view(), i);
    }
    if (index != nullptr) {
      FreeIndex(index);
      indexes_.back().index = fresh;
    } else {
      try {
        indexes_.push_back(OpenIndex{top, fresh});
      } catch (...) {
        FreeIndex(fresh);
        throw;
      }
    }
    return;
  }
  IndexAdd(*index, key, count - 1);
}

}  // namespace internal

}  // namespace quarn

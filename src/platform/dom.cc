// The document tree's node: construction, copying, access, growth and
// equality. A node is 16 bytes: its kind, a container's layout and entry
// count, and one word of value or storage (layouts: dom_internal.h). The
// rest of the tree has a file per concern: dom_index.cc (hashing and the
// index of large objects), dom_walks.cc (freeing a tree and the search that
// guards moves, with work lists instead of recursion, so a tree of any
// depth is safe on any stack) and tree_builder.cc (building from events).
// Copying and comparing keep their work on the heap too.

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
  char* data = static_cast<char*>(DomAllocate(text.size()));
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
    DomFree(data);
  }
}

// --- Growth ---------------------------------------------------------------------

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
      T* fresh = static_cast<T*>(DomAllocate(kSegment * sizeof(T)));
      if (table->segment_count == table->segment_room) {
        T** more;
        try {
          more = static_cast<T**>(
              DomAllocate(2 * std::size_t{table->segment_room} * sizeof(T*)));
        } catch (...) {
          DomFree(fresh);
          throw;
        }
        std::memcpy(more, table->segments, table->segment_count * sizeof(T*));
        DomFree(table->segments);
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
  auto* table = static_cast<Table<T>*>(DomAllocate(sizeof(Table<T>)));
  T** segments = nullptr;
  T* fresh = nullptr;
  try {
    segments = static_cast<T**>(DomAllocate(4 * sizeof(T*)));
    fresh = static_cast<T*>(DomAllocate(kSegment * sizeof(T)));
  } catch (...) {
    DomFree(segments);
    DomFree(table);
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

template Dom* RoomForNext<Dom>(Dom& node);
template DomMember* RoomForNext<DomMember>(Dom& node);

namespace {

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
    entries = static_cast<T*>(internal::DomAllocate(sizeof(T)));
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

}  // namespace quarn

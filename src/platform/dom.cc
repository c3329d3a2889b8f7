// The document tree. Containers live on the heap behind one pointer, so a
// node is 16 bytes and moves are two word copies. Destroying, copying and
// comparing use explicit work lists instead of recursion, so a tree of any
// depth is safe on any stack.

#include "quarn/dom.h"

#include <cstdint>
#include <functional>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/platform/dom_internal.h"

namespace quarn {

namespace {

// The node that a lookup returns when it finds nothing. A null node is all
// zero bytes (Kind::kNull, no value), so zero-initialised static storage
// holds one: no code runs for it when the library is loaded or unloaded, and
// its first use takes no guard (a function-local static Dom would register
// a destructor and take a guard on first use).
static_assert(std::is_standard_layout<Dom>::value &&
                  static_cast<int>(Dom::Kind::kNull) == 0,
              "a null node is all zero bytes");
alignas(Dom) constexpr unsigned char kNullNodeBytes[sizeof(Dom)] = {};

const Dom& NullNode() noexcept {
  return *std::launder(reinterpret_cast<const Dom*>(kNullNodeBytes));
}

std::string_view KeyView(const char* key) noexcept {
  return key == nullptr ? std::string_view() : std::string_view(key);
}

// The member room of an object that writing access makes from another node.
constexpr std::size_t kInitialMembers = 4;

// Compares a member's key with `key`. Keys are short names, for which a loop
// beats a call to memcmp, and most keys that differ differ in length or in
// their first byte.
bool SameKey(const std::string& member, std::string_view key) noexcept {
  if (member.size() != key.size()) return false;
  if (key.size() > 16) return member == key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (member[i] != key[i]) return false;
  }
  return true;
}

// SipHash-1-3 of `key` under the 128-bit key `k`: a keyed hash whose
// collisions cannot be found without knowing `k`.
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

std::uint64_t SipHash13(const std::uint64_t k[2],
                        std::string_view key) noexcept {
  std::uint64_t v0 = k[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k[1] ^ 0x7465646279746573ULL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  const std::size_t size = key.size();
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

// A well-mixed 64-bit value of `x` (the finaliser of SplitMix64).
std::uint64_t Mix(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Draws an index key from where the object, the members' storage, this
// thread's stack and this code were placed: values that address-space
// randomisation makes unknown outside the process, with no shared state.
void DrawHashKey(const void* object, const void* storage,
                 std::uint64_t key[2]) noexcept {
  const int on_stack = 0;
  const auto address = [](const void* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  };
  const std::uint64_t code =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&Mix));
  const std::uint64_t a = Mix(address(object) ^ Mix(address(&on_stack)));
  key[0] = Mix(a ^ address(storage));
  key[1] = Mix(key[0] ^ code);
}

std::size_t HashKey(const std::uint64_t k[2], std::string_view key) noexcept {
  return static_cast<std::size_t>(SipHash13(k, key));
}

}  // namespace

// --- Object storage ---------------------------------------------------------

std::size_t Dom::Object::Find(std::string_view key) const noexcept {
  const std::size_t count = members.size();
  if (slots.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (SameKey(members[i].key, key)) return i;
    }
    return count;
  }
  const std::size_t mask = slots.size() - 1;
  for (std::size_t s = HashKey(hash_key, key) & mask;; s = (s + 1) & mask) {
    const std::size_t slot = slots[s];
    if (slot == 0) return count;
    if (SameKey(members[slot - 1].key, key)) return slot - 1;
  }
}

void Dom::Object::Rebuild() {
  std::size_t capacity = 16;
  while (capacity < members.size() * 2) capacity *= 2;
  if (slots.empty()) DrawHashKey(this, members.data(), hash_key);
  slots.assign(capacity, 0);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::size_t mask = capacity - 1;
    std::size_t s = HashKey(hash_key, members[i].key) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = i + 1;
  }
}

void Dom::Object::IndexNewMember(std::size_t position) {
  if (members.size() <= kLinearLimit) return;
  if (slots.empty() || members.size() * 2 > slots.size()) {
    Rebuild();
    return;
  }
  const std::size_t mask = slots.size() - 1;
  std::size_t s = HashKey(hash_key, members[position].key) & mask;
  while (slots[s] != 0) s = (s + 1) & mask;
  slots[s] = position + 1;
}

Dom& Dom::Object::Insert(std::string_view key) {
  const std::size_t found = Find(key);
  if (found < members.size()) return members[found].value;
  members.push_back(DomMember{std::string(key), Dom()});
  IndexNewMember(members.size() - 1);
  return members.back().value;
}

void Dom::Object::Set(std::string&& key, Dom&& value) {
  const std::size_t found = Find(key);
  if (found < members.size()) {
    members[found].value = std::move(value);
    return;
  }
  members.push_back(DomMember{std::move(key), std::move(value)});
  IndexNewMember(members.size() - 1);
}

Dom::Array& internal::DomAccess::MakeArray(Dom& node, std::size_t count) {
  node.toArray();
  node.array_->items.reserve(count);
  return *node.array_;
}

Dom::Object& internal::DomAccess::MakeObject(Dom& node, std::size_t count) {
  node.toObject();
  node.object_->members.reserve(count);
  return *node.object_;
}

// --- Construction, destruction ----------------------------------------------

#if defined(__GNUC__)
#define QUARN_DOM_NOINLINE __attribute__((noinline))
#else
#define QUARN_DOM_NOINLINE
#endif

Dom::Dom(const std::string& value)
    : kind_(Kind::kString), string_(new std::string(value)) {}

Dom::Dom(std::string&& value)
    : kind_(Kind::kString), string_(new std::string(std::move(value))) {}

Dom::Dom(const char* value)
    : kind_(Kind::kString),
      string_(new std::string(value == nullptr ? "" : value)) {}

Dom::Dom(Dom&& other) noexcept : kind_(other.kind_), int_(other.int_) {
  // Copying the widest union member moves whichever one is active.
  static_assert(sizeof(long long) >= sizeof(void*), "union copy");
  other.kind_ = Kind::kNull;
  other.int_ = 0;
}

Dom& Dom::operator=(Dom&& other) noexcept {
  if (this == &other) return *this;
  // `other` may live inside this node's tree: detach it before releasing.
  const Kind kind = other.kind_;
  const long long bits = other.int_;
  other.kind_ = Kind::kNull;
  other.int_ = 0;
  Release();
  kind_ = kind;
  int_ = bits;
  return *this;
}

Dom::~Dom() { Release(); }

// Frees containers through an intrusive list threaded through the containers
// themselves: each one taken off the list moves its container children onto
// it, then is deleted with only shallow children left. No allocation, no
// recursion.
void Dom::Release() noexcept {
  // Most nodes released are scalars and strings, so the walk over a tree
  // is a function of its own: the common case then costs a call that saves
  // nothing on the stack.
  struct Tree {
    QUARN_DOM_NOINLINE static void Free(Dom& node) noexcept {
      // Arrays and objects wait on separate lists, so each list knows the
      // type of what it holds.
      DomContainer* arrays = node.kind_ == Kind::kArray ? node.array_ : nullptr;
      DomContainer* objects =
          node.kind_ == Kind::kObject ? node.object_ : nullptr;
      auto detach = [&arrays, &objects](Dom& child) {
        if (child.kind_ == Kind::kArray) {
          child.array_->next_to_free = arrays;
          arrays = child.array_;
        } else if (child.kind_ == Kind::kObject) {
          child.object_->next_to_free = objects;
          objects = child.object_;
        } else {
          return;
        }
        child.kind_ = Kind::kNull;
        child.int_ = 0;
      };
      while (arrays != nullptr || objects != nullptr) {
        if (arrays != nullptr) {
          Array* array = static_cast<Array*>(arrays);
          arrays = array->next_to_free;
          for (Dom& child : array->items) detach(child);
          delete array;
        } else {
          Object* object = static_cast<Object*>(objects);
          objects = object->next_to_free;
          for (DomMember& member : object->members) detach(member.value);
          delete object;
        }
      }
    }
  };
  switch (kind_) {
    case Kind::kString:
      delete string_;
      break;
    case Kind::kArray:
    case Kind::kObject:
      Tree::Free(*this);
      break;
    default:
      break;
  }
  kind_ = Kind::kNull;
  int_ = 0;
}

// --- Copying ----------------------------------------------------------------

namespace {

struct CopyStep {
  const Dom* from;
  Dom* to;
};

}  // namespace

Dom::Dom(const Dom& other) : kind_(Kind::kNull), int_(0) {
  switch (other.kind_) {
    case Kind::kArray:
    case Kind::kObject:
      break;
    case Kind::kString:
      string_ = new std::string(*other.string_);
      kind_ = Kind::kString;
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
    // (null children, keys, index) and are queued for their children.
    auto shallow = [&steps](const Dom& from, Dom& to) {
      switch (from.kind_) {
        case Kind::kString:
          to = Dom(*from.string_);
          break;
        case Kind::kArray:
        case Kind::kObject:
          steps.push_back(CopyStep{&from, &to});
          break;
        default:
          to.kind_ = from.kind_;
          to.int_ = from.int_;
          break;
      }
    };
    if (step.from->kind_ == Kind::kArray) {
      const std::vector<Dom>& source = step.from->array_->items;
      std::vector<Dom>& target = step.to->toArray().array_->items;
      target.resize(source.size());
      for (std::size_t i = 0; i < source.size(); ++i) {
        shallow(source[i], target[i]);
      }
    } else {
      const Object& source = *step.from->object_;
      Object& target = *step.to->toObject().object_;
      target.members.reserve(source.members.size());
      for (const DomMember& member : source.members) {
        target.members.push_back(DomMember{member.key, Dom()});
      }
      target.slots = source.slots;
      target.hash_key[0] = source.hash_key[0];
      target.hash_key[1] = source.hash_key[1];
      for (std::size_t i = 0; i < source.members.size(); ++i) {
        shallow(source.members[i].value, target.members[i].value);
      }
    }
  }
  *this = std::move(root);
}

Dom& Dom::operator=(const Dom& other) {
  if (this != &other) *this = Dom(other);
  return *this;
}

// --- Reading ----------------------------------------------------------------

bool Dom::asBool(bool fallback) const noexcept {
  return kind_ == Kind::kBool ? bool_ : fallback;
}

long long Dom::asInt(long long fallback) const noexcept {
  return kind_ == Kind::kInt ? int_ : fallback;
}

double Dom::asDouble(double fallback) const noexcept {
  return kind_ == Kind::kDouble ? double_ : fallback;
}

std::string Dom::asString(const std::string& fallback) const {
  return kind_ == Kind::kString ? *string_ : fallback;
}

const std::string* Dom::stringValue() const noexcept {
  return kind_ == Kind::kString ? string_ : nullptr;
}

bool Dom::has(const char* key) const {
  if (kind_ != Kind::kObject) return false;
  return object_->Find(KeyView(key)) < object_->members.size();
}

Dom& Dom::operator[](const char* key) {
  // Take the key first: it may point into this node's own tree.
  const std::string_view view = KeyView(key);
  if (kind_ == Kind::kObject) return object_->Insert(view);
  std::string copy(view);
  toObject();
  // Room for a message's members at once, so that the first few inserts do
  // not move the vector each time.
  object_->members.reserve(kInitialMembers);
  return object_->Insert(copy);
}

const Dom& Dom::operator[](const char* key) const {
  if (kind_ != Kind::kObject) return NullNode();
  const std::size_t found = object_->Find(KeyView(key));
  if (found >= object_->members.size()) return NullNode();
  return object_->members[found].value;
}

std::size_t Dom::size() const noexcept {
  switch (kind_) {
    case Kind::kArray:
      return array_->items.size();
    case Kind::kObject:
      return object_->members.size();
    default:
      return 0;
  }
}

const Dom& Dom::operator[](std::size_t index) const noexcept {
  if (kind_ == Kind::kArray) {
    if (index < array_->items.size()) return array_->items[index];
  } else if (kind_ == Kind::kObject) {
    if (index < object_->members.size()) {
      return object_->members[index].value;
    }
  }
  return NullNode();
}

std::string_view Dom::keyAt(std::size_t index) const noexcept {
  if (kind_ == Kind::kObject && index < object_->members.size()) {
    return object_->members[index].key;
  }
  return {};
}

// --- Shaping ----------------------------------------------------------------

Dom& Dom::toArray() {
  if (kind_ == Kind::kArray) return *this;
  Array* array = new Array();
  Release();
  kind_ = Kind::kArray;
  array_ = array;
  return *this;
}

Dom& Dom::toObject() {
  if (kind_ == Kind::kObject) return *this;
  Object* object = new Object();
  Release();
  kind_ = Kind::kObject;
  object_ = object;
  return *this;
}

Dom& Dom::append() {
  toArray();
  array_->items.emplace_back();
  return array_->items.back();
}

// --- Equality ---------------------------------------------------------------

namespace {

struct CompareStep {
  const Dom* left;
  const Dom* right;
};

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
        return a.bool_ == b.bool_;
      case Kind::kInt:
        return a.int_ == b.int_;
      case Kind::kDouble:
        return a.double_ == b.double_;
      case Kind::kString:
        return *a.string_ == *b.string_;
      case Kind::kArray:
        if (a.array_->items.size() != b.array_->items.size()) return false;
        break;
      case Kind::kObject:
        if (a.object_->members.size() != b.object_->members.size()) {
          return false;
        }
        break;
    }
    if (&a != &b) steps.push_back(CompareStep{&a, &b});
    return true;
  };
  if (!same(*this, other)) return false;
  while (!steps.empty()) {
    const CompareStep step = steps.back();
    steps.pop_back();
    if (step.left->kind_ == Kind::kArray) {
      const std::vector<Dom>& a = step.left->array_->items;
      const std::vector<Dom>& b = step.right->array_->items;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
    } else {
      const std::vector<DomMember>& a = step.left->object_->members;
      const std::vector<DomMember>& b = step.right->object_->members;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || !same(a[i].value, b[i].value)) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace quarn

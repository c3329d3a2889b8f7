// Each kind's members, described once as data, and the reading rules that
// every path applies to them.
//
// A kind's description (`KindRules`, defined beside the kind in its .cc
// file) lists the members its `from` reads, in the order it reads them, and
// how to reach each member's field. Everything else follows from it: the
// kind's `to` and `from` on a `Dom`, its move assignment, the dispatch
// `fromDom`, the examination, and the text written without a tree. `KindOf`
// is the one switch from a kind code to its kind.
//
// Reading goes in two steps. A gatherer finds the values of the members in
// one object, by their slot (`Found`): `Gather` from a document, or a
// reader straight from a text. Then `Deliver` does what the dispatch does
// with them (build the kind, apply its rules, call the visitor), or
// `Examine` tells what the dispatch would make of them.
//
// The rules of one member, as every kind's `from` applies them:
// - an integer member is taken when it is a JSON integer (its low 32 bits);
//   a required one fails when it is missing or of another JSON type, an
//   optional one is then ignored;
// - a text member is taken whenever present, up to its first NUL unit, and
//   reads as "" when it is not a string;
// - a member with a range fails when the value its field holds afterwards,
//   read or kept, is above the range's last enumerator as unsigned;
// - a failure stops the reading: the members after it are not read.
//
// Nothing here keeps state; every function may run on any thread.

#ifndef QUARN_SRC_KINDS_KIND_RULES_H_
#define QUARN_SRC_KINDS_KIND_RULES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_tag_text.h"
#include "src/platform/simd.h"

namespace quarn {
namespace Tervane {
namespace internal {

// Every member any kind reads, "type" included, by its slot number: the
// message keys of json_tag_text.h, in their order there.
enum Slot : int {
#define QUARN_TERVANE_SLOT(name, text, is_text) k##name##Slot,
  QUARN_TERVANE_MESSAGE_KEYS(QUARN_TERVANE_SLOT)
#undef QUARN_TERVANE_SLOT
      kSlotCount,  // the number of slots
};

// Each slot's key (the text of its `JsonTag` constant) and whether it is a
// text member; the descriptions' rows are checked against it while
// compiling, so a kind reads a slot only as the type it has here.
struct SlotKey {
  std::string_view key;
  bool text;
};
inline constexpr SlotKey kSlotKeys[kSlotCount] = {
#define QUARN_TERVANE_SLOT_KEY(name, text, is_text) \
  {quarn::internal::k##name##Key, is_text},
    QUARN_TERVANE_MESSAGE_KEYS(QUARN_TERVANE_SLOT_KEY)
#undef QUARN_TERVANE_SLOT_KEY
};

// The key of `slot` (NUL-terminated), and its length in bytes.
constexpr const char* KeyOf(int slot) noexcept {
  return kSlotKeys[slot].key.data();
}
constexpr std::size_t KeyLengthOf(int slot) noexcept {
  return kSlotKeys[slot].key.size();
}
// True for the slots of text members.
constexpr bool IsTextSlot(int slot) noexcept { return kSlotKeys[slot].text; }
// The place of the text slot `slot` among the text slots, counted from 0.
constexpr int TextIndexOf(int slot) noexcept {
  int index = 0;
  for (int before = 0; before < slot; ++before) {
    if (IsTextSlot(before)) ++index;
  }
  return index;
}
inline constexpr int kTextSlotCount = TextIndexOf(kSlotCount);

// The slot of a key, or -1 when no kind reads it.
int SlotOf(std::string_view utf8_key) noexcept;
// The same for an unescaped UTF-16 key of `units` units.
inline int SlotOf(const WideChar* key, std::size_t units) noexcept;
// True when the kind `code` reads `slot` ("type" is read by every code,
// including those that name no kind).
bool KindReadsSlot(std::int32_t code, int slot) noexcept;

// --- Finding a key's slot ----------------------------------------------
//
// A key is looked up by a hash of its length and first unit, which gives
// every slot a place of its own (the multiplier is the least that does), so
// a key is compared with one slot's key at most; the comparison takes the
// key's units 4 at a time, in three loads of 64 bits that together cover
// every key of 4 to 12 units.
namespace slot_lookup {

constexpr std::size_t kShortestKey = 4;
constexpr std::size_t kLongestKey = 12;
constexpr std::size_t kHashSize = 32;

constexpr bool KeysFit() noexcept {
  for (const SlotKey& slot : kSlotKeys) {
    if (slot.key.size() < kShortestKey || slot.key.size() > kLongestKey) {
      return false;
    }
  }
  return true;
}
static_assert(KeysFit(), "SlotOf compares keys of 4 to 12 units");

constexpr std::uint32_t HashOf(std::uint32_t length, std::uint32_t first,
                               std::uint32_t multiplier) noexcept {
  return (length * multiplier + first) % kHashSize;
}

constexpr std::uint32_t FirstOf(int slot) noexcept {
  return static_cast<unsigned char>(kSlotKeys[slot].key[0]);
}

constexpr std::uint32_t FindMultiplier() noexcept {
  for (std::uint32_t multiplier = 1; multiplier < kHashSize; ++multiplier) {
    bool taken[kHashSize] = {};
    bool apart = true;
    for (int slot = 0; slot < kSlotCount && apart; ++slot) {
      const std::uint32_t place =
          HashOf(static_cast<std::uint32_t>(KeyLengthOf(slot)), FirstOf(slot),
                 multiplier);
      apart = !taken[place];
      taken[place] = true;
    }
    if (apart) return multiplier;
  }
  return 0;
}

inline constexpr std::uint32_t kMultiplier = FindMultiplier();
static_assert(kMultiplier != 0, "the slots need a wider hash");

// The slot of each hash, -1 for none; and each slot's key in UTF-16 units.
struct Table {
  int slot[kHashSize];
  WideChar units[kSlotCount][kLongestKey];
};

constexpr Table MakeTable() noexcept {
  Table table{};
  for (int& slot : table.slot) slot = -1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string_view key = kSlotKeys[slot].key;
    table.slot[HashOf(static_cast<std::uint32_t>(key.size()), FirstOf(slot),
                      kMultiplier)] = slot;
    for (std::size_t i = 0; i < key.size(); ++i) {
      table.units[slot][i] = static_cast<WideChar>(key[i]);
    }
  }
  return table;
}

inline constexpr Table kTable = MakeTable();

// The one slot whose key may be the key of `length` units starting with the
// unit `first`, or -1 when none may: its length matches.
inline int CandidateSlot(std::size_t length, std::uint32_t first) noexcept {
  if (length - kShortestKey > kLongestKey - kShortestKey) return -1;
  const int slot =
      kTable
          .slot[HashOf(static_cast<std::uint32_t>(length), first, kMultiplier)];
  return slot >= 0 && KeyLengthOf(slot) == length ? slot : -1;
}

// Four units at `units`.
inline std::uint64_t FourUnits(const WideChar* units) noexcept {
  static_assert(sizeof(WideChar) == 2, "UTF-16 units");
  std::uint64_t four;
  std::memcpy(&four, units, sizeof four);
  return four;
}

}  // namespace slot_lookup

inline int SlotOf(const WideChar* key, std::size_t units) noexcept {
  if (units == 0) return -1;
  const int slot =
      slot_lookup::CandidateSlot(units, static_cast<std::uint32_t>(key[0]));
  if (slot < 0) return -1;
  // Units 0 to 3, 4 to 7 (or fewer, overlapping) and the last four.
  const WideChar* const expected = slot_lookup::kTable.units[slot];
  const std::size_t last = units - 4;
  const std::size_t middle = last < 4 ? last : 4;
  const auto differ = [](const WideChar* a, const WideChar* b) noexcept {
    return slot_lookup::FourUnits(a) ^ slot_lookup::FourUnits(b);
  };
  return (differ(key, expected) | differ(key + middle, expected + middle) |
          differ(key + last, expected + last)) == 0
             ? slot
             : -1;
}

// The JSON type of a member as found.
enum class MemberForm : std::uint8_t {
  kAbsent,
  kInteger,
  kString,
  kOther,  // null, bool, a number that is no integer, array, object
};

// What was found of one member, but its text (which a `Found` keeps apart).
struct MemberValue {
  MemberForm form;
  // Set by a gatherer whose text holds no NUL unit (it cut the text, or
  // knows it holds none), so that the rules need not look for one.
  bool nul_free;
  // The member's place among the object's members (its first place, for a
  // repeated key), counted from 0.
  std::size_t position;
  long long integer;  // for kInteger
};

// The members of an object that no slot names, in document order: the keys
// of the first `keep` kept as UTF-8 text with their places, all of them
// counted.
struct UnknownMembers {
  struct Key {
    std::size_t position;
    std::string text;
  };

  std::size_t keep = 0;
  std::size_t count = 0;
  std::vector<Key> keys;

  void Add(std::string_view key, std::size_t position) {
    if (keys.size() < keep) keys.push_back(Key{position, std::string(key)});
    ++count;
  }
};

// What a gatherer found in one object: a value per slot found, and the
// members no slot names. A repeated key keeps its last value, as a `Dom`
// does. Nothing is made for a slot until it is found, and a text only when
// one is asked for: a new `Found` costs a few stores, whatever the kinds
// read. Not copyable.
class Found {
 public:
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): see `values_`
  Found() noexcept {}
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  ~Found() {
    for (unsigned made = made_; made != 0; made &= made - 1) {
      texts_[quarn::internal::LowestBit(made)].text.~WideString();
    }
  }

  // The slots found, bit `slot` for each.
  std::uint32_t found() const noexcept { return found_; }
  bool Has(int slot) const noexcept { return (found_ >> slot & 1) != 0; }
  // The JSON type of the value of `slot`, kAbsent when none was found.
  MemberForm FormOf(int slot) const noexcept {
    return Has(slot) ? values_[slot].form : MemberForm::kAbsent;
  }
  // The value of `slot`, which `Has`.
  const MemberValue& operator[](int slot) const noexcept {
    return values_[slot];
  }
  MemberValue& operator[](int slot) noexcept { return values_[slot]; }
  // Marks `slot` found at `position`, its value not yet known (kAbsent), and
  // returns it. A slot found before keeps its value and its place.
  MemberValue& Find(int slot, std::size_t position) noexcept {
    MemberValue& value = values_[slot];
    if (!Has(slot)) {
      found_ |= std::uint32_t{1} << slot;
      value = MemberValue{MemberForm::kAbsent, false, position, 0};
    }
    return value;
  }

  // The decoded units of the value of the text slot `slot`: all of them
  // (the rules cut the text at its first NUL unit), or empty when none
  // were decoded. Made empty when first asked for.
  WideString& Text(int slot) {
    const int index = TextIndexOf(slot);
    if ((made_ >> index & 1) == 0) {
      new (&texts_[index].text) WideString();
      made_ |= 1u << index;
    }
    return texts_[index].text;
  }
  // Moves the units of the text slot `slot` into `target` (empty when none
  // were decoded), leaving none behind.
  void TakeText(int slot, WideString& target) noexcept;
  // Frees what the text of `slot` holds, if anything.
  void DropText(int slot) noexcept {
    const int index = TextIndexOf(slot);
    if ((made_ >> index & 1) != 0) WideString().swap(texts_[index].text);
  }

  UnknownMembers unknown;

 private:
  // A text made in place only when asked for.
  union TextRoom {
    TextRoom() noexcept {}
    ~TextRoom() {}
    WideString text;
  };

  std::uint32_t found_ = 0;
  unsigned made_ = 0;  // the texts made, bit `TextIndexOf(slot)` for each
  // Only the slots in `found_` are ever read; the rest stay unset.
  MemberValue values_[kSlotCount];
  TextRoom texts_[kTextSlotCount];
};

// Fills `found` from `object` (an object node). Texts are decoded only for
// the slots the kind named by its "type" member reads; unknown keys are
// kept up to `found.unknown.keep`.
void Gather(const Dom& object, Found& found);

// What `fromDom` does with the values: builds a default message of the kind
// named by slot "type" (its low 32 bits), applies the kind's rules to the
// values, moving texts out of `found` into the fields, and calls the
// visitor. Returns false, calling nothing, for a type that is missing, not
// an integer or no kind.
bool Deliver(Found& found, Message::Visitor& receiver);

// What `examineDom` tells of the same values: the verdict, the kind and the
// problems, bounded as message.h says.
void Examine(const Found& found, Message::Examination& seen);

// --- The descriptions ----------------------------------------------------

enum class MemberType : std::uint8_t { kInteger, kText };

// One member of a kind, and how to reach its field.
struct MemberRule {
  Slot slot;
  MemberType type;
  bool required;      // reading fails when it is missing or not an integer
  std::int32_t last;  // the last enumerator of its range; -1 for none
  // For an integer member: the field's value, and storing one.
  std::int32_t (*get)(const Message& message);
  void (*set)(Message& message, std::int32_t value);
  // For a text member: the field.
  const WideString& (*text_of)(const Message& message);
  WideString& (*text)(Message& message);
};

// One kind: its code, its members in reading (and writing) order, and the
// few things only its own type can do.
struct KindRules {
  Message::MsgCode code;
  const MemberRule* members;
  std::size_t count;
  // Builds a default message of the kind on the stack and calls
  // `use(message, context)` with it; exceptions pass through.
  void (*with_default)(void (*use)(Message& message, void* context),
                       void* context);
  // Calls the visitor operation of the kind.
  void (*visit)(Message& message, Message::Visitor& receiver);
  // True when the dynamic type of `message` is the kind's class itself.
  bool (*is_exactly)(const Message& message);
  // What `Deliver` does once it has found the kind: builds a default
  // message of it on the stack, applies the kind's rules to `found` and
  // calls the visitor operation.
  void (*deliver)(Found& found, Message::Visitor& receiver);
};

// The one switch from a kind code to its kind: the description, or null for
// a code that is no kind.
const KindRules* KindOf(std::int32_t code) noexcept;
// The kind whose class is the dynamic type of `message` itself, or null (a
// subclass of the user's). A message keeps its class's kind whatever kind
// code an assignment through `Message` gave it.
const KindRules* KindOfMessage(const Message& message) noexcept;

// Applies the rules of `kind` to the values in `found`, moving its texts
// into the fields of `message` (of that kind), as the kind's `from` reads a
// document; returns what `from` returns.
bool ApplyRules(const KindRules& kind, Found& found, Message& message);
// The kind's `from` and `to` on a document, `Message`'s own ("type") first:
// the whole of each kind's override.
bool ReadMembers(const KindRules& kind, const Dom& document, Message& message);
void WriteMembers(const KindRules& kind, const Message& message, Dom& document);
// The kind's move assignment: `Message`'s own, then each member's field,
// its texts taken with `TakeText` (`source`'s left empty, owning nothing).
// Both are of the kind `kind`; safe when they are the same message.
void MoveMembers(const KindRules& kind, Message& source,
                 Message& target) noexcept;

// The friend of every kind: the descriptions, defined beside each kind,
// reach the fields through it.
struct KindAccess {
  static const KindRules kImport;
  static const KindRules kFinish;
  static const KindRules kProgress;
  static const KindRules kMessage;
  static const KindRules kCancel;

  // The kinds' members, beside each kind.
  static const MemberRule kImportMembers[];
  static const MemberRule kFinishMembers[];
  static const MemberRule kProgressMembers[];
  static const MemberRule kMessageMembers[];

  // A description of the kind `Kind`, whose visitor operation is `kVisit`.
  template <typename Kind, void (Message::Visitor::*kVisit)(Kind&)>
  static constexpr KindRules Describe(Message::MsgCode code,
                                      const MemberRule* members,
                                      std::size_t count) noexcept {
    return KindRules{code,
                     members,
                     count,
                     &Functions<Kind, kVisit>::WithDefault,
                     &Functions<Kind, kVisit>::Visit,
                     &Functions<Kind, kVisit>::IsExactly,
                     &Functions<Kind, kVisit>::Deliver};
  }

  // The rows of a description, for the field `kField` (a pointer to a data
  // member of a kind).
  template <Slot kSlot, auto kField>
  static constexpr MemberRule Integer(bool required,
                                      std::int32_t last) noexcept {
    static_assert(!IsTextSlot(kSlot), "the slot is a text member's");
    return MemberRule{kSlot,        MemberType::kInteger, required, last,
                      &Get<kField>, &Set<kField>,         nullptr,  nullptr};
  }
  template <Slot kSlot, auto kField>
  static constexpr MemberRule Text() noexcept {
    static_assert(IsTextSlot(kSlot), "the slot is an integer member's");
    return MemberRule{kSlot,   MemberType::kText, false,         -1, nullptr,
                      nullptr, &TextOf<kField>,   &Field<kField>};
  }

  // The functions of a description that need the kind's own type.
  template <typename Kind, void (Message::Visitor::*kVisit)(Kind&)>
  struct Functions {
    static void WithDefault(void (*use)(Message&, void*), void* context) {
      Kind message;
      use(message, context);
    }
    static void Visit(Message& message, Message::Visitor& receiver) {
      (receiver.*kVisit)(static_cast<Kind&>(message));
    }
    static bool IsExactly(const Message& message) {
      return typeid(message) == typeid(Kind);
    }
    static void Deliver(Found& found, Message::Visitor& receiver);
  };

 private:
  template <typename Pointer>
  struct MemberOf;
  template <typename Kind, typename Field>
  struct MemberOf<Field Kind::*> {
    using KindType = Kind;
    using FieldType = Field;
  };
  template <auto kField>
  using KindOfField = typename MemberOf<decltype(kField)>::KindType;

  template <auto kField>
  static std::int32_t Get(const Message& message) {
    return static_cast<std::int32_t>(
        static_cast<const KindOfField<kField>&>(message).*kField);
  }
  template <auto kField>
  static void Set(Message& message, std::int32_t value) {
    static_cast<KindOfField<kField>&>(message).*kField =
        static_cast<typename MemberOf<decltype(kField)>::FieldType>(value);
  }
  template <auto kField>
  static const WideString& TextOf(const Message& message) {
    return static_cast<const KindOfField<kField>&>(message).*kField;
  }
  template <auto kField>
  static WideString& Field(Message& message) {
    return static_cast<KindOfField<kField>&>(message).*kField;
  }
};

template <typename Kind, void (Message::Visitor::*kVisit)(Kind&)>
void KindAccess::Functions<Kind, kVisit>::Deliver(Found& found,
                                                  Message::Visitor& receiver) {
  Kind message;
  (void)ApplyRules(*KindOf(message.Type()), found, message);  // as read
  (receiver.*kVisit)(message);
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_SRC_KINDS_KIND_RULES_H_

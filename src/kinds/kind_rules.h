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
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_tag_text.h"

namespace quarn {
namespace Tervane {
namespace internal {

// Every member any kind reads, "type" included, by its slot number: the
// message keys of json_tag_text.h, in their order there.
enum Slot : int {
#define QUARN_TERVANE_SLOT(name, text, is_text) k##name##Slot,
  QUARN_TERVANE_MESSAGE_KEYS(QUARN_TERVANE_SLOT)
#undef QUARN_TERVANE_SLOT
};
#define QUARN_TERVANE_ONE(name, text, is_text) +1
inline constexpr int kSlotCount =
    0 QUARN_TERVANE_MESSAGE_KEYS(QUARN_TERVANE_ONE);
#undef QUARN_TERVANE_ONE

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
// The slot of a key, or -1 when no kind reads it.
int SlotOf(std::string_view utf8_key) noexcept;
// The same for an unescaped UTF-16 key of `units` units.
int SlotOf(const WideChar* key, std::size_t units) noexcept;
// True when the kind `code` reads `slot` ("type" is read by every code,
// including those that name no kind).
bool KindReadsSlot(std::int32_t code, int slot) noexcept;

// The JSON type of a member as found.
enum class MemberForm : std::uint8_t {
  kAbsent,
  kInteger,
  kString,
  kOther,  // null, bool, a number that is no integer, array, object
};

struct MemberValue {
  MemberForm form = MemberForm::kAbsent;
  // The member's place among the object's members (its first place, for a
  // repeated key), counted from 0.
  std::size_t position = 0;
  long long integer = 0;  // for kInteger
  // For kString of a text slot: the decoded units, all of them (the rules
  // cut the text at its first NUL unit). Other strings need not be decoded.
  WideString text;
  // Set by a gatherer whose `text` holds no NUL unit (it cut the text, or
  // knows it holds none), so that the rules need not look for one.
  bool nul_free = false;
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

// What a gatherer found in one object: a value per slot, and the members no
// slot names. A repeated key keeps its last value, as a `Dom` does.
struct Found {
  MemberValue slots[kSlotCount];
  UnknownMembers unknown;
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

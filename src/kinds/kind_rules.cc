// The reading rules of kind_rules.h, applied to the kinds' descriptions.

#include "src/kinds/kind_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/int_field.h"
#include "src/platform/json_scan.h"
#include "src/platform/wide_field.h"

namespace quarn {
namespace Tervane {
namespace internal {
namespace {

// The longest key a slot's hash takes.
constexpr std::size_t kLongestKey = 0xFFFFFF;

// The slots by a hash of a key's length and first unit: the length times a
// multiplier plus the unit, taken modulo kHashSize. The multiplier is
// the least that gives every slot a place of its own, so a key is compared
// with one slot's key at most.
constexpr std::size_t kHashSize = 32;

constexpr std::uint32_t HashOf(std::uint32_t length, std::uint32_t first,
                               std::uint32_t multiplier) noexcept {
  return (length * multiplier + first) % kHashSize;
}

constexpr std::uint32_t FindMultiplier() noexcept {
  for (std::uint32_t multiplier = 1; multiplier < kHashSize; ++multiplier) {
    bool taken[kHashSize] = {};
    bool apart = true;
    for (int slot = 0; slot < kSlotCount && apart; ++slot) {
      const std::uint32_t place = HashOf(
          static_cast<std::uint32_t>(KeyLengthOf(slot)),
          static_cast<unsigned char>(kSlotKeys[slot].key[0]), multiplier);
      apart = !taken[place];
      taken[place] = true;
    }
    if (apart) return multiplier;
  }
  return 0;
}

constexpr std::uint32_t kMultiplier = FindMultiplier();
static_assert(kMultiplier != 0, "the slots need a wider hash");

struct SlotTable {
  int slot[kHashSize];
};

constexpr SlotTable MakeSlotTable() noexcept {
  SlotTable table{};
  for (int& slot : table.slot) slot = -1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    table.slot[HashOf(static_cast<std::uint32_t>(KeyLengthOf(slot)),
                      static_cast<unsigned char>(kSlotKeys[slot].key[0]),
                      kMultiplier)] = slot;
  }
  return table;
}

constexpr SlotTable kSlotTable = MakeSlotTable();

// The one slot whose key may be the key of `length` units starting with the
// unit `first`, or -1 when none may: its length and first unit match.
inline int CandidateSlot(std::uint32_t length, std::uint32_t first) noexcept {
  const int slot = kSlotTable.slot[HashOf(length, first, kMultiplier)];
  return slot >= 0 && KeyLengthOf(slot) == length &&
                 static_cast<unsigned char>(kSlotKeys[slot].key[0]) == first
             ? slot
             : -1;
}

// Fills `value` from the member node `member`, decoding a string when
// `decode` is set.
void Fill(const Dom& member, bool decode, MemberValue& value) {
  if (member.isInt()) {
    value.form = MemberForm::kInteger;
    value.integer = member.asInt(0);
  } else if (member.isString()) {
    value.form = MemberForm::kString;
    if (decode) {
      // Cut at the first NUL; what follows is not decoded.
      value.text = quarn::internal::readWideField(member);
      value.nul_free = true;
    }
  } else {
    value.form = MemberForm::kOther;
  }
}

}  // namespace

int SlotOf(std::string_view utf8_key) noexcept {
  if (utf8_key.empty() || utf8_key.size() > kLongestKey) return -1;
  const int slot = CandidateSlot(static_cast<std::uint32_t>(utf8_key.size()),
                                 static_cast<unsigned char>(utf8_key[0]));
  return slot >= 0 && utf8_key == kSlotKeys[slot].key ? slot : -1;
}

int SlotOf(const WideChar* key, std::size_t units) noexcept {
  if (units == 0 || units > kLongestKey) return -1;
  const int slot = CandidateSlot(static_cast<std::uint32_t>(units),
                                 static_cast<std::uint32_t>(key[0]));
  if (slot < 0) return -1;
  const char* const tag = KeyOf(slot);
  for (std::size_t i = 1; i < units; ++i) {
    if (static_cast<std::uint32_t>(key[i]) !=
        static_cast<unsigned char>(tag[i])) {
      return -1;
    }
  }
  return slot;
}

bool KindReadsSlot(std::int32_t code, int slot) noexcept {
  if (slot == kTypeSlot) return true;
  const KindRules* const kind = KindOf(code);
  if (kind == nullptr) return false;
  for (std::size_t i = 0; i < kind->count; ++i) {
    if (kind->members[i].slot == slot) return true;
  }
  return false;
}

const KindRules* KindOfMessage(const Message& message) noexcept {
  const KindRules* const named = KindOf(message.Type());
  if (named != nullptr && named->is_exactly(message)) return named;
  // A kind code assigned through `Message` names another kind, or none.
  for (std::int32_t code = Message::kImport; code <= Message::kCancel; ++code) {
    const KindRules* const kind = KindOf(code);
    if (kind->is_exactly(message)) return kind;
  }
  return nullptr;
}

const KindRules* KindOf(std::int32_t code) noexcept {
  switch (code) {
    case Message::kImport:
      return &KindAccess::kImport;
    case Message::kFinish:
      return &KindAccess::kFinish;
    case Message::kProgress:
      return &KindAccess::kProgress;
    case Message::kMessage:
      return &KindAccess::kMessage;
    case Message::kCancel:
      return &KindAccess::kCancel;
    default:
      return nullptr;
  }
}

void Gather(const Dom& object, Found& found) {
  const std::int32_t code =
      quarn::internal::Int32Member(object, JsonTag::kTypeTag).value_or(-1);
  const std::size_t size = object.isObject() ? object.size() : 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::string_view key = object.keyAt(i);
    const int slot = SlotOf(key);
    if (slot < 0) {
      found.unknown.Add(key, i);
      continue;
    }
    found.slots[slot].position = i;
    Fill(object[i], IsTextSlot(slot) && KindReadsSlot(code, slot),
         found.slots[slot]);
  }
}

bool ApplyRules(const KindRules& kind, Found& found, Message& message) {
  for (std::size_t i = 0; i < kind.count; ++i) {
    const MemberRule& rule = kind.members[i];
    MemberValue& value = found.slots[rule.slot];
    if (rule.type == MemberType::kText) {
      if (value.form == MemberForm::kAbsent) continue;
      // A member that is not a string reads as the empty text.
      WideString text;
      if (value.form == MemberForm::kString) {
        quarn::internal::TakeText(text, value.text);
        const std::size_t nul =
            value.nul_free
                ? text.size()
                : quarn::internal::UnitsBeforeNul(text.data(), text.size());
        if (nul != text.size()) {
          WideString cut(text.data(), nul);
          text.swap(cut);
        }
      }
      quarn::internal::TakeText(rule.text(message), text);
      continue;
    }
    if (value.form == MemberForm::kInteger) {
      rule.set(message, quarn::internal::Low32Bits(value.integer));
    } else if (rule.required) {
      return false;  // missing or not an integer: nothing stored
    }
    // Stored before the test: a visitor sees the value that failed.
    if (rule.last >= 0 && static_cast<std::uint32_t>(rule.get(message)) >
                              static_cast<std::uint32_t>(rule.last)) {
      return false;
    }
  }
  return true;
}

bool ReadMembers(const KindRules& kind, const Dom& document, Message& message) {
  if (!message.Message::from(document)) return false;
  Found found;
  for (std::size_t i = 0; i < kind.count; ++i) {
    const MemberRule& rule = kind.members[i];
    const char* const key = KeyOf(rule.slot);
    MemberValue& value = found.slots[rule.slot];
    if (rule.type != MemberType::kText) {
      // Missing or not an integer: the rules treat both alike.
      const std::optional<std::int32_t> integer =
          quarn::internal::Int32Member(document, key);
      if (integer) {
        value.form = MemberForm::kInteger;
        value.integer = *integer;
      }
      continue;
    }
    const Dom& member = document[key];
    // A missing member reads as a null node; `has` tells it from a null.
    if (member.isNull() && !document.has(key)) continue;
    // Any other member is taken, as the empty text when not a string.
    value.form = MemberForm::kString;
    value.text = quarn::internal::readWideField(member);
    value.nul_free = true;
  }
  return ApplyRules(kind, found, message);
}

void WriteMembers(const KindRules& kind, const Message& message,
                  Dom& document) {
  message.Message::to(document);
  for (std::size_t i = 0; i < kind.count; ++i) {
    const MemberRule& rule = kind.members[i];
    const char* const key = KeyOf(rule.slot);
    if (rule.type == MemberType::kText) {
      quarn::internal::writeWideField(document, key, rule.text_of(message));
    } else {
      document[key] = Dom(static_cast<long long>(rule.get(message)));
    }
  }
}

void MoveMembers(const KindRules& kind, Message& source,
                 Message& target) noexcept {
  target.Message::operator=(source);
  for (std::size_t i = 0; i < kind.count; ++i) {
    const MemberRule& rule = kind.members[i];
    if (rule.type == MemberType::kText) {
      quarn::internal::TakeText(rule.text(target), rule.text(source));
    } else {
      rule.set(target, rule.get(source));
    }
  }
}

bool Deliver(Found& found, Message::Visitor& receiver) {
  const MemberValue& type = found.slots[kTypeSlot];
  if (type.form != MemberForm::kInteger) return false;
  // The kind code is the low 32 bits of the member: 2^32 + 1 names kind 1.
  const KindRules* const kind =
      KindOf(quarn::internal::Low32Bits(type.integer));
  if (kind == nullptr) return false;
  kind->deliver(found, receiver);
  return true;
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

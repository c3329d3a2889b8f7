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

// Fills the value of `slot` in `found` from the member node `member`,
// decoding a string when `decode` is set.
void Fill(const Dom& member, bool decode, int slot, Found& found) {
  MemberValue& value = found[slot];
  if (member.isInt()) {
    value.form = MemberForm::kInteger;
    value.integer = member.asInt(0);
  } else if (member.isString()) {
    value.form = MemberForm::kString;
    if (decode) {
      // Cut at the first NUL; what follows is not decoded.
      found.Text(slot) = quarn::internal::readWideField(member);
      value.nul_free = true;
    }
  } else {
    value.form = MemberForm::kOther;
  }
}

}  // namespace

int SlotOf(std::string_view utf8_key) noexcept {
  if (utf8_key.empty()) return -1;
  const int slot = slot_lookup::CandidateSlot(
      utf8_key.size(), static_cast<unsigned char>(utf8_key[0]));
  return slot >= 0 && utf8_key == kSlotKeys[slot].key ? slot : -1;
}

void Found::TakeText(int slot, WideString& target) noexcept {
  const int index = TextIndexOf(slot);
  if ((made_ >> index & 1) != 0) {
    quarn::internal::TakeText(target, texts_[index].text);
  } else {
    WideString().swap(target);
  }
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
    (void)found.Find(slot, i);
    Fill(object[i], IsTextSlot(slot) && KindReadsSlot(code, slot), slot, found);
  }
}

bool ApplyRules(const KindRules& kind, Found& found, Message& message) {
  for (std::size_t i = 0; i < kind.count; ++i) {
    const MemberRule& rule = kind.members[i];
    const MemberForm form = found.FormOf(rule.slot);
    if (rule.type == MemberType::kText) {
      if (form == MemberForm::kAbsent) continue;
      // A member that is not a string reads as the empty text.
      WideString text;
      if (form == MemberForm::kString) {
        found.TakeText(rule.slot, text);
        const std::size_t nul =
            found[rule.slot].nul_free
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
    if (form == MemberForm::kInteger) {
      rule.set(message, quarn::internal::Low32Bits(found[rule.slot].integer));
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
    if (rule.type != MemberType::kText) {
      // Missing or not an integer: the rules treat both alike.
      const std::optional<std::int32_t> integer =
          quarn::internal::Int32Member(document, key);
      if (integer) {
        MemberValue& value = found.Find(rule.slot, 0);
        value.form = MemberForm::kInteger;
        value.integer = *integer;
      }
      continue;
    }
    const Dom& member = document[key];
    // A missing member reads as a null node; `has` tells it from a null.
    if (member.isNull() && !document.has(key)) continue;
    // Any other member is taken, as the empty text when not a string.
    MemberValue& value = found.Find(rule.slot, 0);
    value.form = MemberForm::kString;
    found.Text(rule.slot) = quarn::internal::readWideField(member);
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
  if (found.FormOf(kTypeSlot) != MemberForm::kInteger) return false;
  // The kind code is the low 32 bits of the member: 2^32 + 1 names kind 1.
  const KindRules* const kind =
      KindOf(quarn::internal::Low32Bits(found[kTypeSlot].integer));
  if (kind == nullptr) return false;
  kind->deliver(found, receiver);
  return true;
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

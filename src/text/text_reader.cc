// The reading of a message's text (text_reader.h).
//
// The lexer reports every value of the text; the handler below keeps those
// of the outermost object's members and only follows the depth of the rest.
// Unknown keys, when the examination wants them, are told apart by a 64-bit
// keyed hash, so that each is counted once, as a document holds it, without
// keeping every key's text; two different keys with the same hash (a chance
// of about 2^-64 per pair, with a key no text can know ahead) would count
// as one. The hashes kept are bounded (kMaxKeyHashes, 32 KiB): past that
// many distinct unknown keys, each further member of a key not among them
// counts, repeated or not.

#include "src/text/text_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/kinds/kind_rules.h"
#include "src/platform/dom_internal.h"
#include "src/platform/json_lexer.h"

namespace quarn {
namespace Tervane {
namespace internal {

namespace {

using quarn::internal::JsonLexer;
using quarn::internal::JsonRefusal;

// The distinct keys a KeyHashes tells apart.
constexpr std::size_t kMaxKeyHashes = 2048;

// A set of 64-bit hashes of keys, open addressing, at most half full, of at
// most kMaxKeyHashes.
class KeyHashes {
 public:
  // Adds the key `units` and returns true, or false when it was there. Once
  // the set is full, returns true for every key it does not hold, each time.
  bool Insert(std::u16string_view units) {
    if (slots_.empty()) {
      // The hash key, drawn from where the table, the stack and this code
      // lie, which address-space randomisation makes hard to know ahead.
      Grow();
      const int on_stack = 0;
      key_[0] = Mix(reinterpret_cast<std::uintptr_t>(slots_.data()) ^
                    Mix(reinterpret_cast<std::uintptr_t>(&on_stack)));
      key_[1] = Mix(key_[0] ^ reinterpret_cast<std::uintptr_t>(&Mix));
    }
    std::uint64_t hash = quarn::internal::SipHash13(
        key_, std::string_view(reinterpret_cast<const char*>(units.data()),
                               units.size() * sizeof units[0]));
    if (hash == 0) hash = 1;  // 0 marks an empty slot
    if (count_ == kMaxKeyHashes) return slots_[Probe(hash)] != hash;
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const std::size_t s = Probe(hash);
    if (slots_[s] == hash) return false;
    slots_[s] = hash;
    ++count_;
    return true;
  }

 private:
  // The slot that holds `hash`, or the empty one where it would go.
  std::size_t Probe(std::uint64_t hash) const noexcept {
    std::size_t s = static_cast<std::size_t>(hash) & (slots_.size() - 1);
    while (slots_[s] != 0 && slots_[s] != hash) {
      s = (s + 1) & (slots_.size() - 1);
    }
    return s;
  }

  static std::uint64_t Mix(std::uint64_t x) noexcept {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  }

  void Grow() {
    std::vector<std::uint64_t> old(slots_.empty() ? 32 : 2 * slots_.size());
    old.swap(slots_);
    for (const std::uint64_t hash : old) {
      if (hash != 0) slots_[Probe(hash)] = hash;  // each is there once
    }
  }

  std::uint64_t key_[2] = {0, 0};
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

std::u16string_view Units(std::basic_string_view<WideChar> key) noexcept {
  static_assert(sizeof(WideChar) == sizeof(char16_t), "UTF-16 units");
  return std::u16string_view(reinterpret_cast<const char16_t*>(key.data()),
                             key.size());
}

// Keeps the values of the outermost object's members.
class FoundHandler {
 public:
  using View = std::basic_string_view<WideChar>;

  FoundHandler(Found& found, bool decode_texts) noexcept
      : found_(found), decode_texts_(decode_texts) {}

  bool object() const noexcept { return object_; }

  void BeginObject() { Open(true); }
  void BeginArray() { Open(false); }
  void End() noexcept { --depth_; }

  void Key(View key) {
    if (depth_ != 1 || !object_) return;
    const std::size_t position = members_++;
    slot_ = SlotOf(key.data(), key.size());
    if (slot_ < 0) {
      Unknown(key, position);
      return;
    }
    // A repeated key keeps its first place and takes the last value.
    repeated_ = found_.Has(slot_);
    current_ = &found_.Find(slot_, position);
  }

  WideString* StringSink(bool& room_for_rest) {
    if (!AtMember() || !decode_texts_ || !IsTextSlot(slot_)) return nullptr;
    WideString& text = found_.Text(slot_);
    text.clear();
    // The first value of each text slot goes into room for the rest of the
    // text, found without a pass of its own (a handful of fills of the
    // text's size at most); a repeated one into room for itself.
    room_for_rest = !repeated_;
    return &text;
  }
  void String(bool holds_nul) noexcept {
    // The rules need not look for a NUL in a text that holds none.
    if (AtMember()) current_->nul_free = !holds_nul;
    Take(MemberForm::kString);
  }
  void Integer(long long value) noexcept {
    if (AtMember()) current_->integer = value;
    Take(MemberForm::kInteger);
  }
  void Double(double /*value*/) { Other(); }
  void Bool(bool /*value*/) { Other(); }
  void Null() { Other(); }

 private:
  bool AtMember() const noexcept { return depth_ == 1 && current_ != nullptr; }

  void Take(MemberForm form) noexcept {
    if (!AtMember()) return;
    current_->form = form;
    current_ = nullptr;
  }

  void Other() {
    if (!AtMember()) return;
    if (IsTextSlot(slot_)) found_.DropText(slot_);
    Take(MemberForm::kOther);
  }

  void Open(bool object) {
    if (depth_ == 0) object_ = object;
    Other();
    ++depth_;
  }

  void Unknown(View key, std::size_t position) {
    UnknownMembers& unknown = found_.unknown;
    if (unknown.keep == 0 || !hashes_.Insert(Units(key))) return;
    if (unknown.keys.size() < unknown.keep) {
      unknown.Add(ToUtf8(key), position);
    } else {
      ++unknown.count;
    }
  }

  Found& found_;
  const bool decode_texts_;
  bool object_ = false;  // the outermost value is an object
  std::size_t depth_ = 0;
  std::size_t members_ = 0;  // of the outermost object, so far
  int slot_ = -1;
  bool repeated_ = false;           // the slot had a value before
  MemberValue* current_ = nullptr;  // the member whose value comes next
  KeyHashes hashes_;
};

}  // namespace

TextShape ReadText(WideStringView text, bool decode_texts, Found& found,
                   JsonRefusal& refusal) {
  FoundHandler handler(found, decode_texts);
  JsonLexer<WideChar> lexer(text.data(), text.size());
  if (!lexer.Read(handler)) {
    refusal = lexer.refusal();
    return TextShape::kNotJson;
  }
  return handler.object() ? TextShape::kObject : TextShape::kNotObject;
}

void ExamineRead(TextShape shape, const Found& found,
                 const JsonRefusal& refusal, Message::Examination& seen) {
  // Every field as a new examination has it (message.h), but the strings
  // and the vector keep their room, for an examination filled again and
  // again. `text` is set by every verdict below.
  seen.verdict = Message::Examination::kNotJson;
  seen.kind = Message::kImport;
  seen.reader_message.clear();
  seen.offset = 0;
  seen.problems.clear();
  seen.problem_limit = Message::Examination::kProblemLimit;
  seen.unlisted_problems = 0;
  switch (shape) {
    case TextShape::kNotJson:
      seen.verdict = Message::Examination::kNotJson;
      seen.reader_message.assign("expected ").append(refusal.expected);
      seen.offset = refusal.offset;
      seen.text = "not JSON at unit " + std::to_string(seen.offset) + ": " +
                  seen.reader_message;
      return;
    case TextShape::kNotObject:
      seen.verdict = Message::Examination::kNotObject;
      seen.text = "not an object";
      return;
    case TextShape::kObject:
      Examine(found, seen);
      return;
  }
}

}  // namespace internal
}  // namespace Tervane
}  // namespace quarn

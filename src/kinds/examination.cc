// `Message::examineDom`, and `Examine` of kind_rules.h: what the dispatch
// and each kind's `from` make of the members of one object, told rather
// than acted on.
//
// The examination follows the reading rules step by step, on the kind's
// description: the envelope as the dispatch reads it, then each member of a
// default message of the kind in the order its `from` reads them. The
// kinds' defaults are all within range, so a missing optional member never
// fails. The first failure stops the reading, so members after it are
// reported as not read. The fuzz target fuzz/examination_fuzzer.cc holds
// the verdicts against the dispatch and `from` themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "src/kinds/kind_rules.h"
#include "src/platform/int_field.h"
#include "src/platform/json_string.h"
#include "src/platform/simd.h"

namespace quarn {
namespace Tervane {
namespace internal {
namespace {

using Problem = Message::Examination::Problem;

// Lists the problems of one examination, each code up to the limit.
class Problems {
 public:
  explicit Problems(Message::Examination& seen) : seen_(seen) {}

  // Counts a problem, and lists it unless its code has reached the limit.
  // `member` and `text` are built only for a problem that is listed.
  template <typename Text>
  void Add(Problem::Code code, bool fails, std::string_view member,
           long long read, std::int32_t stored, const Text& text) {
    if (listed_[code]++ >= Message::Examination::kProblemLimit) {
      ++seen_.unlisted_problems;
      return;
    }
    Problem problem;
    problem.code = code;
    problem.fails = fails;
    problem.member = member;
    problem.read = read;
    problem.stored = stored;
    problem.text = text(problem.member);
    seen_.problems.push_back(std::move(problem));
  }

 private:
  Message::Examination& seen_;
  std::size_t listed_[Problem::kUnknownMember + 1] = {};
};

// The value of `read` as the text says it: "9", or "4294967297 read as 1".
std::string AsRead(long long read, std::int32_t stored) {
  std::string text = std::to_string(read);
  if (stored != read) text += " read as " + std::to_string(stored);
  return text;
}

// "delivered as " and a kind's name, for each kind code, made from
// `NameOf` while compiling.
struct DeliveredText {
  char units[32];
  std::size_t size;
};

constexpr DeliveredText MakeDeliveredText(Message::MsgCode code) noexcept {
  DeliveredText made{};
  for (const char* c = "delivered as "; *c != 0; ++c) {
    made.units[made.size++] = *c;
  }
  for (const char* c = NameOf(code); *c != 0; ++c) {
    made.units[made.size++] = *c;
  }
  return made;
}

constexpr std::size_t kKindCodes = Message::kCancel + 1;

struct DeliveredTexts {
  DeliveredText of[kKindCodes];
};

constexpr DeliveredTexts MakeDeliveredTexts() noexcept {
  DeliveredTexts made{};
  for (std::size_t code = 0; code < kKindCodes; ++code) {
    made.of[code] = MakeDeliveredText(static_cast<Message::MsgCode>(code));
  }
  return made;
}

inline constexpr DeliveredTexts kDeliveredTexts = MakeDeliveredTexts();

// Examines the members `kind` reads, in its order; returns the slots it
// reads, one bit each, "type" among them.
std::uint32_t ExamineMembers(const KindRules& kind, const Found& found,
                             Problems& problems) {
  std::uint32_t reads = std::uint32_t{1} << kTypeSlot;
  bool stopped = false;  // the kind's `from` has returned false
  for (std::size_t i = 0; i < kind.count; ++i) {
    const MemberRule& rule = kind.members[i];
    reads |= std::uint32_t{1} << rule.slot;
    const char* const key = KeyOf(rule.slot);
    const MemberForm form = found.FormOf(rule.slot);
    const bool integer = rule.type == MemberType::kInteger;
    if (form == MemberForm::kAbsent) {
      if (rule.required && !stopped) {
        problems.Add(
            Problem::kMissing, true, key, 0, 0,
            [](const std::string& k) { return k + " missing (required)"; });
        stopped = true;
      }
      continue;
    }
    if (stopped) {
      problems.Add(Problem::kNotRead, false, key, 0, 0,
                   [](const std::string& k) { return k + " not read"; });
      continue;
    }
    if (!integer) {
      if (form != MemberForm::kString) {
        problems.Add(Problem::kWrongType, false, key, 0, 0,
                     [](const std::string& k) {
                       return k + " is not a string; read as \"\"";
                     });
      }
      continue;
    }
    if (form != MemberForm::kInteger) {
      problems.Add(Problem::kWrongType, rule.required, key, 0, 0,
                   [&](const std::string& k) {
                     return k + " is not an integer" +
                            (rule.required ? "" : "; ignored");
                   });
      stopped = rule.required;
      continue;
    }
    const long long read = found[rule.slot].integer;
    const std::int32_t stored = quarn::internal::Low32Bits(read);
    if (rule.last >= 0 && static_cast<std::uint32_t>(stored) >
                              static_cast<std::uint32_t>(rule.last)) {
      problems.Add(Problem::kOutOfRange, true, key, read, stored,
                   [&](const std::string& k) {
                     return k + " " + AsRead(read, stored) +
                            (stored != read ? ", " : " ") + "not in 0.." +
                            std::to_string(rule.last);
                   });
      stopped = true;
    } else if (stored != read) {
      problems.Add(
          Problem::kNarrowed, false, key, read, stored,
          [&](const std::string& k) { return k + " " + AsRead(read, stored); });
    }
  }
  return reads;
}

}  // namespace

void Examine(const Found& found, Message::Examination& seen) {
  const char* const type_key = JsonTag::kTypeTag;
  const MemberForm type = found.FormOf(kTypeSlot);
  if (type == MemberForm::kAbsent) {
    seen.verdict = Message::Examination::kNoType;
    seen.text = std::string("no ") + type_key + " member";
    return;
  }
  if (type != MemberForm::kInteger) {
    seen.verdict = Message::Examination::kTypeNotInteger;
    seen.text = std::string(type_key) + " is not an integer";
    return;
  }
  const long long read = found[kTypeSlot].integer;
  const std::int32_t code = quarn::internal::Low32Bits(read);
  seen.kind = static_cast<Message::MsgCode>(code);
  const KindRules* const kind = KindOf(code);
  if (kind == nullptr) {
    seen.verdict = Message::Examination::kUnknownKind;
    seen.text = "unknown kind " + AsRead(read, code);
    return;
  }
  seen.verdict = Message::Examination::kDelivered;
  // Assigned in place, so that an examination filled again and again keeps
  // its room; left as it is when it says so already, as it does for a run
  // of messages of one kind.
  const DeliveredText& delivered = kDeliveredTexts.of[code];
  const std::string_view wanted(delivered.units, delivered.size);
  if (seen.text != wanted) seen.text.assign(wanted.data(), wanted.size());
  Problems problems(seen);
  if (code != read) {
    problems.Add(
        Problem::kNarrowed, false, JsonTag::kTypeTag, read, code,
        [&](const std::string& k) { return k + " " + AsRead(read, code); });
  }
  const std::uint32_t reads = ExamineMembers(*kind, found, problems);
  // Members the kind does not read, in document order: the unknown keys
  // kept, and the members of the other kinds. The keys left out all come
  // after the ones kept, so the limit lists the first of them all.
  std::uint32_t other_slots = 0;  // one bit each
  std::size_t other_count = 0;
  for (std::uint32_t left = found.found() & ~reads; left != 0;
       left &= left - 1) {
    const int slot = quarn::internal::LowestBit(left);
    if (found.FormOf(slot) != MemberForm::kAbsent) {
      other_slots |= std::uint32_t{1} << slot;
      ++other_count;
    }
  }
  seen.unlisted_problems += found.unknown.count - found.unknown.keys.size();
  if (found.unknown.keys.empty() && other_slots == 0) return;
  std::vector<std::pair<std::size_t, std::string_view>> others;
  others.reserve(found.unknown.keys.size() + other_count);
  for (const UnknownMembers::Key& key : found.unknown.keys) {
    others.emplace_back(key.position, key.text);
  }
  for (std::uint32_t left = other_slots; left != 0; left &= left - 1) {
    const int slot = quarn::internal::LowestBit(left);
    others.emplace_back(found[slot].position, KeyOf(slot));
  }
  std::sort(others.begin(), others.end());
  for (const auto& other : others) {
    problems.Add(Problem::kUnknownMember, false, other.second, 0, 0,
                 [](const std::string& k) {
                   std::string text = "member ";
                   quarn::internal::AppendJsonString(k, text);
                   return text + " ignored";
                 });
  }
}

}  // namespace internal

Message::Examination Message::examineDom(const Dom& document) {
  Examination seen;
  if (!document.isObject()) {
    seen.verdict = Examination::kNotObject;
    seen.text = "not an object";
    return seen;
  }
  internal::Found found;
  found.unknown.keep = Examination::kProblemLimit;
  internal::Gather(document, found);
  internal::Examine(found, seen);
  return seen;
}

}  // namespace Tervane
}  // namespace quarn

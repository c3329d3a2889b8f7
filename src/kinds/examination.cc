// `Message::examineDom` and `Message::examineString`: what the dispatch and
// each kind's `from` make of a document, told rather than acted on.
//
// The examination follows the reading rules step by step: the envelope as
// `fromDom` reads it, then, from a default message of the kind, each member
// in the order the kind's `from` reads it. A member rule says what JSON type
// the member must have, whether it is required, and the last enumerator of
// its range when it has one; the kinds' defaults are all within range, so a
// missing optional member never fails. The first failure stops the kind's
// `from`, so members after it are reported as not read. The fuzz target
// fuzz/examination_fuzzer.cc holds the verdicts against the dispatch and
// `from` themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/int_field.h"
#include "src/platform/json_error_offset.h"

namespace quarn {
namespace Tervane {
namespace {

using Problem = Message::Examination::Problem;

struct MemberRule {
  const char* key;
  bool integer;       // an integer member; otherwise a text member
  bool required;      // `from` fails when it is missing or not an integer
  std::int32_t last;  // the last enumerator of its range; -1 for none
};

// The members each kind's `from` reads, in the order it reads them.
// Returns the number of rules written to `rules` (at most 3).
std::size_t RulesOf(Message::MsgCode kind, MemberRule* rules) {
  switch (kind) {
    case Message::kImport:
      rules[0] = {JsonTag::kYalFileTag, false, false, -1};
      rules[1] = {JsonTag::kProjectFileTag, false, false, -1};
      rules[2] = {JsonTag::kTemplateFileTag, false, false, -1};
      return 3;
    case Message::kFinish:
      rules[0] = {JsonTag::kStatusTag, true, false, FinishMessage::kCancelled};
      return 1;
    case Message::kProgress:
      rules[0] = {JsonTag::kStageTag, true, true,
                  ProgressMessage::kSavingProject};
      rules[1] = {JsonTag::kCountTag, true, false, -1};
      rules[2] = {JsonTag::kTotalTag, true, false, -1};
      return 3;
    case Message::kMessage:
      rules[0] = {JsonTag::kSeverityTag, true, true, MessageMessage::kFatal};
      rules[1] = {JsonTag::kBodyTag, false, false, -1};
      return 2;
    case Message::kCancel:
      return 0;
  }
  return 0;
}

// A key as a quoted one-line text: control bytes, the quote and the
// backslash escaped; other bytes as they are.
std::string Quoted(const std::string& key) {
  std::string out = "\"";
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Add(std::vector<Problem>& problems, Problem::Code code, bool fails,
         const std::string& member, long long read, std::int32_t stored,
         std::string text) {
  Problem problem;
  problem.code = code;
  problem.fails = fails;
  problem.member = member;
  problem.read = read;
  problem.stored = stored;
  problem.text = std::move(text);
  problems.push_back(std::move(problem));
}

void ExamineMembers(const Dom& document, Message::MsgCode kind,
                    std::vector<Problem>& problems) {
  MemberRule rules[3];
  const std::size_t count = RulesOf(kind, rules);
  bool stopped = false;  // `from` has returned false
  for (std::size_t i = 0; i < count; ++i) {
    const MemberRule& rule = rules[i];
    const std::string key = rule.key;
    if (!document.has(rule.key)) {
      if (rule.required && !stopped) {
        Add(problems, Problem::kMissing, true, key, 0, 0,
            key + " missing (required)");
        stopped = true;
      }
      continue;
    }
    if (stopped) {
      Add(problems, Problem::kNotRead, false, key, 0, 0, key + " not read");
      continue;
    }
    const Dom& member = document[rule.key];
    if (!rule.integer) {
      if (!member.isString()) {
        Add(problems, Problem::kWrongType, false, key, 0, 0,
            key + " is not a string; read as \"\"");
      }
      continue;
    }
    if (!member.isInt()) {
      Add(problems, Problem::kWrongType, rule.required, key, 0, 0,
          key + " is not an integer" + (rule.required ? "" : "; ignored"));
      stopped = rule.required;
      continue;
    }
    const long long read = member.asInt(0);
    const std::int32_t stored = quarn::internal::Low32Bits(read);
    std::string as_read = key + " " + std::to_string(read);
    if (stored != read) as_read += " read as " + std::to_string(stored);
    if (rule.last >= 0 && static_cast<std::uint32_t>(stored) >
                              static_cast<std::uint32_t>(rule.last)) {
      Add(problems, Problem::kOutOfRange, true, key, read, stored,
          as_read + (stored != read ? ", " : " ") + "not in 0.." +
              std::to_string(rule.last));
      stopped = true;
    } else if (stored != read) {
      Add(problems, Problem::kNarrowed, false, key, read, stored, as_read);
    }
  }
  // Members the kind does not read, in document order.
  for (std::size_t i = 0; i < document.size(); ++i) {
    const std::string key(document.keyAt(i));
    bool known = key == JsonTag::kTypeTag;
    for (std::size_t r = 0; r < count && !known; ++r) {
      known = key == rules[r].key;
    }
    if (!known) {
      Add(problems, Problem::kUnknownMember, false, key, 0, 0,
          "member " + Quoted(key) + " ignored");
    }
  }
}

// The number of UTF-16 units of `input` whose UTF-8 form takes `bytes`
// bytes, the way the converter writes it: 1 to 3 bytes a unit, 4 for a
// surrogate pair, 3 for the U+FFFD of an unpaired surrogate.
std::size_t UnitsOfBytes(const WideChar* input, std::size_t units,
                         std::size_t bytes) noexcept {
  std::size_t i = 0;
  std::size_t taken = 0;
  while (i < units && taken < bytes) {
    const std::uint32_t unit = static_cast<std::uint32_t>(input[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units &&
        static_cast<std::uint32_t>(input[i + 1]) >= 0xDC00 &&
        static_cast<std::uint32_t>(input[i + 1]) <= 0xDFFF) {
      taken += 4;
      i += 2;
      continue;
    }
    taken += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    ++i;
  }
  return i;
}

// Examines the `units` units at `input`, which hold no NUL unit.
Message::Examination ExamineUnits(const WideChar* input, std::size_t units) {
  Dom document;
  {
    // Converted as `fromString` converts.
    std::string utf8;
    AppendUtf8(WideStringView(input, units), utf8);
    std::string reason;
    if (!DomReaderJson::FromString(document, utf8.data(), utf8.size(),
                                   &reason)) {
      std::size_t at = utf8.size();
      (void)quarn::internal::FindJsonError(utf8.data(), utf8.size(), &at);
      Message::Examination seen;
      seen.verdict = Message::Examination::kNotJson;
      seen.reader_message = std::move(reason);
      seen.offset = UnitsOfBytes(input, units, at);
      seen.text = "not JSON at unit " + std::to_string(seen.offset) + ": " +
                  seen.reader_message;
      return seen;
    }
  }
  return Message::examineDom(document);
}

}  // namespace

Message::Examination Message::examineDom(const Dom& document) {
  Examination seen;
  const std::string type_key = JsonTag::kTypeTag;
  if (!document.isObject()) {
    seen.verdict = Examination::kNotObject;
    seen.text = "not an object";
    return seen;
  }
  if (!document.has(JsonTag::kTypeTag)) {
    seen.verdict = Examination::kNoType;
    seen.text = "no " + type_key + " member";
    return seen;
  }
  const Dom& type = document[JsonTag::kTypeTag];
  if (!type.isInt()) {
    seen.verdict = Examination::kTypeNotInteger;
    seen.text = type_key + " is not an integer";
    return seen;
  }
  const long long read = type.asInt(0);
  const auto kind = static_cast<MsgCode>(quarn::internal::Low32Bits(read));
  seen.kind = kind;
  std::string as_read = std::to_string(read);
  if (kind != read) as_read += " read as " + std::to_string(kind);
  if (!IsDefined(kind)) {
    seen.verdict = Examination::kUnknownKind;
    seen.text = "unknown kind " + as_read;
    return seen;
  }
  seen.verdict = Examination::kDelivered;
  seen.text = std::string("delivered as ") + NameOf(kind);
  if (kind != read) {
    Add(seen.problems, Problem::kNarrowed, false, type_key, read, kind,
        type_key + " " + as_read);
  }
  ExamineMembers(document, kind, seen.problems);
  return seen;
}

Message::Examination Message::examineString(const WideChar* input) {
  if (input == nullptr) {
    // Refused, as `fromString` refuses it, with the reader's reason for
    // having no text.
    Examination seen;
    seen.verdict = Examination::kNotJson;
    Dom unused;
    (void)DomReaderJson::FromString(unused, nullptr, &seen.reader_message);
    seen.text = "not JSON at unit 0: " + seen.reader_message;
    return seen;
  }
  std::size_t units = 0;
  while (input[units] != 0) ++units;
  return ExamineUnits(input, units);
}

Message::Examination Message::examineString(WideStringView input) {
  const std::size_t units = std::min(input.find(WideChar{0}), input.size());
  return ExamineUnits(input.data(), units);
}

}  // namespace Tervane
}  // namespace quarn

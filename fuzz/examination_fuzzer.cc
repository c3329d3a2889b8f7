// Fuzzes `Message::examineString` and `Message::examineDom` against the
// operations whose verdict they tell: the dispatch and each kind's `from`.
//
// Input: UTF-16 units, two bytes each, little-endian, followed by a NUL
// unit, as for the `message` target. Checked properties:
// - read as UTF-8 bytes, a refused input is refused at an offset within it;
// - the pointer and view forms give the same examination, and so does the
//   careful `fromString`, into an examination filled before by the same
//   text or by others (each kind delivered with a problem, refusals);
// - refused exactly when `fromString` returns false (and then no problems);
//   a refused text's offset lies within the text;
// - once delivered, `examineDom` on the parsed document gives the same
//   examination; some problem `fails` exactly when the kind's `from`
//   returns false; the unknown members are exactly the document's keys the
//   kind does not read; there are no problems exactly when, in addition to
//   `from` returning true, every member is known, of the JSON type the kind
//   reads, and every integer member fits 32 bits;
// - every value a problem reports as stored is the one the delivered
//   message holds, and no member has two problems.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "quarn/tervane/message.h"
#include "quarn/tervane/wide_string.h"
#include "src/platform/json_reader.h"
#include "tests/kinds/kind_accepts.h"

namespace {

namespace JsonTag = quarn::Tervane::JsonTag;
using quarn::Dom;
using quarn::Tervane::CancelMessage;
using quarn::Tervane::FinishMessage;
using quarn::Tervane::ImportMessage;
using quarn::Tervane::Message;
using quarn::Tervane::MessageMessage;
using quarn::Tervane::ProgressMessage;
using quarn::Tervane::WideStringView;
using Examination = Message::Examination;
using Problem = Examination::Problem;

// The integer fields of the delivered message, by member name.
class FieldRecorder : public Message::Visitor {
 public:
  void VisitImport(ImportMessage& /*m*/) override { ++calls; }
  void VisitFinish(FinishMessage& m) override {
    ++calls;
    fields[JsonTag::kStatusTag] = m.Status();
  }
  void VisitProgress(ProgressMessage& m) override {
    ++calls;
    fields[JsonTag::kStageTag] = m.Stage();
    fields[JsonTag::kCountTag] = m.Count();
    fields[JsonTag::kTotalTag] = m.Total();
  }
  void VisitMessage(MessageMessage& m) override {
    ++calls;
    fields[JsonTag::kSeverityTag] = m.Severity();
  }
  void VisitCancel(CancelMessage& /*m*/) override { ++calls; }

  int calls = 0;
  std::map<std::string, std::int32_t> fields;
};

std::string Describe(const Examination& seen) {
  std::string out =
      std::to_string(seen.verdict) + " " + std::to_string(seen.kind) + " " +
      std::to_string(seen.offset) + " " + seen.reader_message + " " +
      seen.text + " " + std::to_string(seen.unlisted_problems) + "\n";
  for (const Problem& p : seen.problems) {
    out += std::to_string(p.code) + (p.fails ? "!" : " ") + p.member + " " +
           std::to_string(p.read) + " " + std::to_string(p.stored) + " " +
           p.text + "\n";
  }
  return out;
}

using quarn::testutil::KindAccepts;

// A plain model of the members each kind reads: key -> is an integer.
std::map<std::string, bool> KnownMembers(Message::MsgCode kind) {
  switch (kind) {
    case Message::kImport:
      return {{JsonTag::kYalFileTag, false},
              {JsonTag::kProjectFileTag, false},
              {JsonTag::kTemplateFileTag, false}};
    case Message::kFinish:
      return {{JsonTag::kStatusTag, true}};
    case Message::kProgress:
      return {{JsonTag::kStageTag, true},
              {JsonTag::kCountTag, true},
              {JsonTag::kTotalTag, true}};
    case Message::kMessage:
      return {{JsonTag::kSeverityTag, true}, {JsonTag::kBodyTag, false}};
    case Message::kCancel:
      return {};
  }
  return {};
}

bool FitsInt32(long long value) {
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The raw bytes as UTF-8 too, where NUL bytes and ill-formed UTF-8 can
  // stand: a refusal lies within the text.
  {
    const auto* bytes = reinterpret_cast<const char*>(data);
    Dom ignored;
    quarn::internal::JsonRefusal refusal;
    const bool read =
        quarn::internal::ReadJsonText(ignored, bytes, size, refusal);
    TERVANE_FUZZ_CHECK(read || refusal.offset <= size);
  }

  quarn::fuzz::Units units = quarn::fuzz::UnitsFromBytes(data, size);
  units.push_back(0);

  const Examination seen = Message::examineString(units.data());
  const Examination viewed =
      Message::examineString(WideStringView(units.data(), units.size()));
  TERVANE_FUZZ_CHECK(Describe(viewed) == Describe(seen));
  TERVANE_FUZZ_CHECK(!seen.text.empty());

  FieldRecorder recorder;
  const bool delivered = Message::fromString(units.data(), recorder);
  TERVANE_FUZZ_CHECK(delivered == seen.Delivered());
  TERVANE_FUZZ_CHECK(recorder.calls == (delivered ? 1 : 0));
  // The careful `fromString` tells, field by field, what `examineString`
  // tells, into an examination that held another one before.
  FieldRecorder careful_recorder;
  Examination careful = viewed;
  careful.problems.resize(careful.problems.size() + 1);
  careful.unlisted_problems += 1;
  TERVANE_FUZZ_CHECK(Message::fromString(units.data(), careful_recorder,
                                         &careful) == delivered);
  TERVANE_FUZZ_CHECK(Describe(careful) == Describe(seen));
  // And into examinations filled by other texts first: a delivered message
  // of each kind with a problem, and refusals.
  for (const quarn::Tervane::WideChar* before :
       {TERVANE_WIDE("{\"type\": 0, \"x\": 1}"),
        TERVANE_WIDE("{\"type\": 1, \"status\": 9}"),
        TERVANE_WIDE("{\"type\": 2, \"stage\": 9}"),
        TERVANE_WIDE("{\"type\": 3, \"body\": 1}"),
        TERVANE_WIDE("{\"type\": 4, \"type\": 4294967300}"),
        TERVANE_WIDE("{\"type\": 5}"), TERVANE_WIDE("["), TERVANE_WIDE("{}")}) {
    FieldRecorder other_recorder;
    Examination reused;
    (void)Message::fromString(before, other_recorder, &reused);
    TERVANE_FUZZ_CHECK(Message::fromString(units.data(), other_recorder,
                                           &reused) == delivered);
    TERVANE_FUZZ_CHECK(Describe(reused) == Describe(seen));
  }

  const std::string utf8 =
      quarn::Tervane::ToUtf8(units.data());  // up to the first NUL
  Dom document;
  quarn::internal::JsonRefusal refusal;
  const bool parsed = quarn::internal::ReadJsonText(document, utf8.data(),
                                                    utf8.size(), refusal);
  if (!parsed) TERVANE_FUZZ_CHECK(refusal.offset <= utf8.size());
  TERVANE_FUZZ_CHECK((seen.verdict == Examination::kNotJson) == !parsed);
  if (seen.verdict == Examination::kNotJson) {
    std::size_t text_units = 0;
    while (units[text_units] != 0) ++text_units;
    TERVANE_FUZZ_CHECK(seen.offset <= text_units);
    TERVANE_FUZZ_CHECK(!seen.reader_message.empty());
  }
  if (!seen.Delivered()) {
    TERVANE_FUZZ_CHECK(seen.problems.empty());
    TERVANE_FUZZ_CHECK(!seen.Valid());
    return 0;
  }

  TERVANE_FUZZ_CHECK(Describe(Message::examineDom(document)) == Describe(seen));
  const bool accepted = KindAccepts(document, seen.kind);
  TERVANE_FUZZ_CHECK(seen.Valid() == accepted);

  // The model's view of the members.
  const std::map<std::string, bool> known = KnownMembers(seen.kind);
  std::vector<std::string> unknown;  // in document order
  bool shapely = FitsInt32(document[JsonTag::kTypeTag].asInt(0));
  for (std::size_t i = 0; i < document.size(); ++i) {
    const std::string key(document.keyAt(i));
    if (key == JsonTag::kTypeTag) continue;
    const auto rule = known.find(key);
    if (rule == known.end()) {
      unknown.push_back(key);
      continue;
    }
    const Dom& member = document[i];
    if (rule->second) {
      shapely = shapely && member.isInt() && FitsInt32(member.asInt(0));
    } else {
      shapely = shapely && member.isString();
    }
  }

  std::vector<std::string> reported_unknown;
  std::set<std::string> members;
  for (const Problem& p : seen.problems) {
    TERVANE_FUZZ_CHECK(members.insert(p.member).second);
    TERVANE_FUZZ_CHECK(!p.text.empty());
    if (p.code == Problem::kUnknownMember) reported_unknown.push_back(p.member);
    if (p.code == Problem::kOutOfRange || p.code == Problem::kNarrowed) {
      TERVANE_FUZZ_CHECK(p.stored == static_cast<std::int32_t>(
                                         static_cast<std::uint32_t>(p.read)));
      const auto field = recorder.fields.find(p.member);
      if (field != recorder.fields.end()) {
        TERVANE_FUZZ_CHECK(field->second == p.stored);
      } else {
        TERVANE_FUZZ_CHECK(p.member == JsonTag::kTypeTag);
        TERVANE_FUZZ_CHECK(p.stored == seen.kind);
      }
    }
  }
  // The first of them listed, the others counted.
  const std::size_t listed =
      std::min(unknown.size(), Examination::kProblemLimit);
  TERVANE_FUZZ_CHECK(seen.problem_limit == Examination::kProblemLimit);
  TERVANE_FUZZ_CHECK(
      reported_unknown ==
      std::vector<std::string>(unknown.begin(), unknown.begin() + listed));
  TERVANE_FUZZ_CHECK(seen.unlisted_problems == unknown.size() - listed);
  TERVANE_FUZZ_CHECK(seen.problems.empty() ==
                     (accepted && unknown.empty() && shapely));
  return 0;
}

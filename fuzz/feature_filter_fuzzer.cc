// Fuzzes `FeatureFilter::from` on documents the JSON reader makes of the
// input, against a plain model of the filter's reading rules.
//
// Input: any bytes, taken as UTF-8 JSON text; texts the reader refuses are
// skipped. Checked properties:
// - `from` returns true and holds exactly the pairs of the model: elements
//   that are objects with an integer class id (its low 16 bits, signed),
//   each with the integer entries of its feature-id array;
// - `Passes` agrees with the model, on held pairs and on their neighbours;
// - `to` appends one object per class after what the document held, in
//   ascending order; reading that back, or reading the input twice, gives
//   the same filter; copies, moves and assignments carry the same pairs,
//   and so does a filter built by `Add` in another order;
// - `IsEmpty`, `ClassCount`, `PairCount` and the pairs `ForEachPair` visits
//   agree with the model, and `Clear` leaves an empty filter;
// - `examine` counts the classes `from` reads and lists exactly the model's
//   problems, in order: elements that are no object or have no integer
//   class id, members not read, feature ids missing, not an array or not
//   integers, and class ids narrowed to 16 bits; of each code the first
//   `kProblemLimit`, the rest counted.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quarn/dom.h"
#include "quarn/tervane/feature_filter.h"
#include "quarn/tervane/json_tag.h"

namespace {

using quarn::Dom;
using quarn::Tervane::FeatureFilter;
namespace JsonTag = quarn::Tervane::JsonTag;

using Model = std::map<std::int64_t, std::set<std::int64_t>>;

// What reading `document` should take, and the problems `examine` should
// list, one line each: "<code> <element> <entry> <member>".
struct Expected {
  Model model;
  std::size_t classes = 0;
  std::vector<std::string> problems;
};

std::string Line(int code, std::size_t element, std::size_t entry,
                 const std::string& member) {
  return std::to_string(code) + " " + std::to_string(element) + " " +
         std::to_string(entry) + " " + member;
}

Expected ModelFrom(const Dom& document) {
  using Problem = FeatureFilter::Examination::Problem;
  constexpr std::size_t kNone = Problem::kNone;
  Expected out;
  Model& model = out.model;
  if (!document.isArray()) {
    out.problems.push_back(Line(Problem::kNotArray, kNone, kNone, ""));
    return out;
  }
  for (std::size_t i = 0; i < document.size(); ++i) {
    const Dom& element = document[i];
    if (!element.isObject()) {
      out.problems.push_back(Line(Problem::kNotObject, i, kNone, ""));
      continue;
    }
    for (std::size_t m = 0; m < element.size(); ++m) {
      const std::string key(element.keyAt(m));
      if (key != JsonTag::kClassIdTag && key != JsonTag::kFeatureIdsTag) {
        out.problems.push_back(Line(Problem::kUnknownMember, i, kNone, key));
      }
    }
    if (!element.has(JsonTag::kClassIdTag)) {
      out.problems.push_back(
          Line(Problem::kMissing, i, kNone, JsonTag::kClassIdTag));
      continue;
    }
    const Dom& class_id = element[JsonTag::kClassIdTag];
    if (!class_id.isInt()) {
      out.problems.push_back(
          Line(Problem::kWrongType, i, kNone, JsonTag::kClassIdTag));
      continue;
    }
    ++out.classes;
    const std::int64_t id = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(class_id.asInt(0) & 0xFFFF));
    if (id != class_id.asInt(0)) {
      out.problems.push_back(
          Line(Problem::kNarrowed, i, kNone, JsonTag::kClassIdTag));
    }
    std::set<std::int64_t>& features = model[id];
    if (!element.has(JsonTag::kFeatureIdsTag)) {
      out.problems.push_back(
          Line(Problem::kMissing, i, kNone, JsonTag::kFeatureIdsTag));
      continue;
    }
    const Dom& ids = element[JsonTag::kFeatureIdsTag];
    if (!ids.isArray()) {
      out.problems.push_back(
          Line(Problem::kWrongType, i, kNone, JsonTag::kFeatureIdsTag));
      continue;
    }
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (ids[k].isInt()) {
        features.insert(ids[k].asInt(0));
      } else {
        out.problems.push_back(
            Line(Problem::kWrongType, i, k, JsonTag::kFeatureIdsTag));
      }
    }
  }
  return out;
}

// The document `to` should append for `model`.
Dom Written(const Model& model) {
  Dom document;
  for (const auto& entry : model) {
    Dom& element = document.append();
    element[JsonTag::kClassIdTag] = Dom(static_cast<long long>(entry.first));
    Dom& ids = element[JsonTag::kFeatureIdsTag].toArray();
    for (std::int64_t id : entry.second) {
      ids.append() = Dom(static_cast<long long>(id));
    }
  }
  return document;
}

void CheckPasses(const FeatureFilter& filter, const Model& model,
                 std::int64_t class_id, std::int64_t feature_id) {
  bool expected = model.empty();
  const auto found = model.find(class_id);
  if (found != model.end()) expected = found->second.count(feature_id) != 0;
  TERVANE_FUZZ_CHECK(filter.Passes(class_id, feature_id) == expected);
}

// The filter's pairs, as `to` writes them into a fresh document.
Dom Pairs(const FeatureFilter& filter) {
  Dom document;
  filter.to(document);
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Dom document;
  if (!quarn::DomReaderJson::FromString(
          document, reinterpret_cast<const char*>(data), size, nullptr)) {
    return 0;
  }
  const Expected expected_reading = ModelFrom(document);
  const Model& model = expected_reading.model;

  FeatureFilter filter;
  TERVANE_FUZZ_CHECK(filter.from(document));
  const Dom expected = Written(model);
  TERVANE_FUZZ_CHECK(Pairs(filter) == expected);

  CheckPasses(filter, model, 0, 0);
  CheckPasses(filter, model, 1, -1);
  CheckPasses(filter, model, 70000, 0);
  for (const auto& entry : model) {
    CheckPasses(filter, model, entry.first, INT64_MIN);
    CheckPasses(filter, model, entry.first + 1, 0);
    for (std::int64_t id : entry.second) {
      CheckPasses(filter, model, entry.first, id);
      if (id != INT64_MAX) CheckPasses(filter, model, entry.first, id + 1);
      if (id != INT64_MIN) CheckPasses(filter, model, entry.first, id - 1);
    }
  }

  // Reading the same document again adds nothing.
  TERVANE_FUZZ_CHECK(filter.from(document));
  TERVANE_FUZZ_CHECK(Pairs(filter) == expected);

  // `to` appends after an existing element, and leaves a null document
  // untouched for an empty filter.
  Dom appended;
  appended.append() = Dom("first");
  filter.to(appended);
  if (model.empty()) {
    TERVANE_FUZZ_CHECK(appended.size() == 1);
    Dom untouched;
    filter.to(untouched);
    TERVANE_FUZZ_CHECK(untouched.isNull());
  } else {
    TERVANE_FUZZ_CHECK(appended.size() == 1 + model.size());
    TERVANE_FUZZ_CHECK(appended[std::size_t{0}] == Dom("first"));
  }

  // What `to` wrote reads back into the same filter: its class ids are
  // already 16-bit.
  FeatureFilter reread;
  TERVANE_FUZZ_CHECK(reread.from(expected));
  TERVANE_FUZZ_CHECK(Pairs(reread) == expected);

  // Copies and moves carry the pairs; a moved-from filter is empty.
  FeatureFilter copy(filter);
  TERVANE_FUZZ_CHECK(Pairs(copy) == expected);
  FeatureFilter moved(std::move(copy));
  TERVANE_FUZZ_CHECK(Pairs(moved) == expected);
  TERVANE_FUZZ_CHECK(Pairs(copy).isNull());
  TERVANE_FUZZ_CHECK(copy.Passes(12345, 678));

  // Assignments replace what the target held; assigning to itself keeps it.
  FeatureFilter assigned;
  assigned.Add(-1, 2);
  assigned = filter;
  TERVANE_FUZZ_CHECK(Pairs(assigned) == expected);
  FeatureFilter& self = assigned;
  assigned = self;
  TERVANE_FUZZ_CHECK(Pairs(assigned) == expected);
  FeatureFilter target;
  target.Add(5, 5);
  target = std::move(assigned);
  TERVANE_FUZZ_CHECK(Pairs(target) == expected);
  TERVANE_FUZZ_CHECK(Pairs(assigned).isNull());

  // The same pairs added one by one, last class first and each class's
  // features in descending order, make the same filter.
  FeatureFilter added;
  for (auto entry = model.rbegin(); entry != model.rend(); ++entry) {
    if (entry->second.empty()) continue;
    for (auto id = entry->second.rbegin(); id != entry->second.rend(); ++id) {
      added.Add(entry->first, *id);
    }
  }
  Model with_features = model;
  for (auto entry = with_features.begin(); entry != with_features.end();) {
    entry = entry->second.empty() ? with_features.erase(entry) : ++entry;
  }
  TERVANE_FUZZ_CHECK(Pairs(added) == Written(with_features));

  // The counts and the visit agree with the model.
  std::size_t pair_count = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> model_pairs;
  for (const auto& entry : model) {
    pair_count += entry.second.size();
    for (std::int64_t id : entry.second)
      model_pairs.emplace_back(entry.first, id);
  }
  TERVANE_FUZZ_CHECK(filter.IsEmpty() == model.empty());
  TERVANE_FUZZ_CHECK(filter.ClassCount() == model.size());
  TERVANE_FUZZ_CHECK(filter.PairCount() == pair_count);
  std::vector<std::pair<std::int64_t, std::int64_t>> visited;
  filter.ForEachPair([&visited](std::int64_t class_id, std::int64_t id) {
    visited.emplace_back(class_id, id);
  });
  TERVANE_FUZZ_CHECK(visited == model_pairs);
  TERVANE_FUZZ_CHECK(added.PairCount() == pair_count);

  // `examine` says what `from` did.
  const FeatureFilter::Examination seen = FeatureFilter::examine(document);
  TERVANE_FUZZ_CHECK(seen.classes == expected_reading.classes);
  TERVANE_FUZZ_CHECK((seen.classes == 0) == model.empty());
  std::vector<std::string> problems;
  for (const auto& problem : seen.problems) {
    problems.push_back(
        Line(problem.code, problem.element, problem.entry, problem.member));
    TERVANE_FUZZ_CHECK(!problem.text.empty());
  }
  // Of each code the first `kProblemLimit` are listed, the rest counted.
  std::vector<std::string> listed;
  std::size_t unlisted = 0;
  std::map<std::string, std::size_t> of_code;
  for (const std::string& line : expected_reading.problems) {
    if (of_code[line.substr(0, line.find(' '))]++ <
        FeatureFilter::Examination::kProblemLimit) {
      listed.push_back(line);
    } else {
      ++unlisted;
    }
  }
  TERVANE_FUZZ_CHECK(problems == listed);
  TERVANE_FUZZ_CHECK(seen.unlisted_problems == unlisted);
  TERVANE_FUZZ_CHECK(seen.problem_limit ==
                     FeatureFilter::Examination::kProblemLimit);
  TERVANE_FUZZ_CHECK(seen.Whole() == expected_reading.problems.empty());

  filter.Clear();
  TERVANE_FUZZ_CHECK(filter.IsEmpty() && filter.PairCount() == 0);
  TERVANE_FUZZ_CHECK(Pairs(filter).isNull());
  return 0;
}

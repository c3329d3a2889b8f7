// The feature filter: an ordered map from class id to an ordered set of
// feature ids, and its JSON form.
//
// JSON form, written by `to` and read by `from`:
//
//   [                                      one object per class, ascending
//     {
//       "classId": <integer>,              written with all 64 bits, read
//                                          back as its low 16 bits, signed
//       "featureIds": [<integer>, ...]     ascending; [] for no features
//     },
//     ...
//   ]
//
// `to` writes the class id member before the feature ids member. `from`
// skips elements without an integer class id and feature ids that are not
// integers, and adds everything else to what the filter holds.
//
// Storage: B+ trees (id_tree.h), one for the classes and one per class for
// its features. `Passes` is the hot path of an import (one call per
// feature), so the layout is chosen for random probes of a large filter:
// each level is one branch-free pass over a node of adjacent cache lines,
// where binary search in a sorted array takes a cache miss and a
// mispredicted branch per step; the trees still insert in logarithmic time
// in any order, and a class of a few features costs little more than its
// ids. bench/filter_structure_bench.cc compares the candidates, and
// bench/filter_bench.cc measures time and heap per pair.
//
// Every insertion is whole or absent: `Add` builds a new class's set, with
// its feature, before it inserts the class; a feature enters only its own
// class's set; and each tree allocates an insertion's nodes before it
// changes anything.

#include "quarn/tervane/feature_filter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/tervane/json_tag.h"
#include "src/filter/id_tree.h"

namespace quarn {
namespace Tervane {

namespace {

using FeatureSet = internal::IdTree<internal::NoValue>;
using ClassMap = internal::IdTree<FeatureSet>;

// Reads a class id from a document: its low 16 bits as a signed number.
std::int64_t ClassIdFromDocument(long long value) {
  const std::int64_t low = static_cast<std::int64_t>(value) & 0xFFFF;
  return low >= 0x8000 ? low - 0x10000 : low;
}

}  // namespace

struct FeatureFilter::Classes {
  ClassMap map;
  std::size_t pairs = 0;

  // Adds the pair, or throws and changes nothing.
  void Add(std::int64_t class_id, std::int64_t feature_id) {
    if (FeatureSet* features = map.Find(class_id)) {
      if (features->Insert(feature_id)) ++pairs;
      return;
    }
    FeatureSet features;
    (void)features.Insert(feature_id);  // the first id of a new set
    (void)map.Insert(class_id, std::move(features));  // the class is absent
    ++pairs;
  }

  // Returns the class's set, inserting the class with an empty set when
  // absent.
  FeatureSet& Class(std::int64_t class_id) {
    if (FeatureSet* features = map.Find(class_id)) return *features;
    (void)map.Insert(class_id);  // the class is absent
    return *map.Find(class_id);
  }
};

FeatureFilter::FeatureFilter() noexcept = default;

FeatureFilter::FeatureFilter(const FeatureFilter& other)
    : classes_(other.classes_ ? std::make_unique<Classes>(*other.classes_)
                              : nullptr) {}

FeatureFilter::FeatureFilter(FeatureFilter&& other) noexcept = default;

FeatureFilter& FeatureFilter::operator=(const FeatureFilter& other) {
  if (this == &other) return *this;
  // Released first, so that running out of memory leaves this filter empty.
  classes_.reset();
  if (other.classes_) classes_ = std::make_unique<Classes>(*other.classes_);
  return *this;
}

FeatureFilter& FeatureFilter::operator=(FeatureFilter&& other) noexcept {
  if (this != &other) classes_ = std::move(other.classes_);
  return *this;
}

FeatureFilter::~FeatureFilter() = default;

void FeatureFilter::Add(std::int64_t class_id, std::int64_t feature_id) {
  if (classes_) {
    classes_->Add(class_id, feature_id);
    return;
  }
  // Held aside until the pair is in, so that a failure leaves this filter
  // empty.
  auto classes = std::make_unique<Classes>();
  classes->Add(class_id, feature_id);
  classes_ = std::move(classes);
}

bool FeatureFilter::Passes(std::int64_t class_id,
                           std::int64_t feature_id) const noexcept {
  // A `Classes` whose first insertion in `from` failed is empty too.
  if (!classes_ || classes_->map.empty()) return true;
  const FeatureSet* features = classes_->map.Find(class_id);
  return features && features->Contains(feature_id);
}

bool FeatureFilter::IsEmpty() const noexcept { return ClassCount() == 0; }

std::size_t FeatureFilter::ClassCount() const noexcept {
  return classes_ ? classes_->map.size() : 0;
}

std::size_t FeatureFilter::PairCount() const noexcept {
  return classes_ ? classes_->pairs : 0;
}

void FeatureFilter::Clear() noexcept { classes_.reset(); }

void FeatureFilter::Visit(Visitor& visitor) const {
  if (!classes_) return;
  classes_->map.ForEach(
      [&visitor](std::int64_t class_id, const FeatureSet& features) {
        visitor.VisitClass(class_id);
        features.ForEachKey([&visitor, class_id](std::int64_t feature_id) {
          visitor.VisitPair(class_id, feature_id);
        });
      });
}

FeatureFilter::Visitor::~Visitor() = default;
void FeatureFilter::Visitor::VisitClass(std::int64_t) {}
void FeatureFilter::Visitor::VisitPair(std::int64_t, std::int64_t) {}

bool FeatureFilter::from(const Dom& document) {
  if (!document.isArray()) return true;
  const std::size_t count = document.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Dom& element = document[i];
    if (!element.has(JsonTag::kClassIdTag)) continue;
    const Dom& class_id = element[JsonTag::kClassIdTag];
    if (!class_id.isInt()) continue;
    if (!classes_) classes_ = std::make_unique<Classes>();
    FeatureSet& features =
        classes_->Class(ClassIdFromDocument(class_id.asInt(0)));
    if (!element.has(JsonTag::kFeatureIdsTag)) continue;
    const Dom& ids = element[JsonTag::kFeatureIdsTag];
    if (!ids.isArray()) continue;
    const std::size_t id_count = ids.size();
    for (std::size_t j = 0; j < id_count; ++j) {
      const Dom& id = ids[j];
      if (id.isInt() &&
          features.Insert(static_cast<std::int64_t>(id.asInt(0)))) {
        ++classes_->pairs;
      }
    }
  }
  return true;
}

void FeatureFilter::to(Dom& document) const {
  if (!classes_) return;
  classes_->map.ForEach(
      [&document](std::int64_t class_id, const FeatureSet& features) {
        Dom& element = document.append();
        element[JsonTag::kClassIdTag] = Dom(static_cast<long long>(class_id));
        Dom& ids = element[JsonTag::kFeatureIdsTag].toArray();
        features.ForEachKey([&ids](std::int64_t feature_id) {
          ids.append() = Dom(static_cast<long long>(feature_id));
        });
      });
}

namespace {

using Examination = FeatureFilter::Examination;
using Problem = Examination::Problem;

// Lists the problems of one examination: the first `kProblemLimit` of each
// code in full, the rest only counted, so that a document of a million bad
// entries costs a few problems, not a million.
class Reporter {
 public:
  explicit Reporter(Examination& seen) : seen_(seen) {}

  // Lists a problem of element `element` and returns it for the caller to
  // complete; returns nullptr, counting it in `unlisted_problems`, when its
  // code has its problems listed already.
  Problem* Report(Problem::Code code, bool skipped, std::size_t element,
                  std::string_view member) {
    if (listed_[code]++ >= Examination::kProblemLimit) {
      ++seen_.unlisted_problems;
      return nullptr;
    }
    Problem problem;
    problem.code = code;
    problem.skipped = skipped;
    problem.element = element;
    problem.member = std::string(member);
    seen_.problems.push_back(std::move(problem));
    return &seen_.problems.back();
  }

  // The same, with its line for people, which names the element.
  Problem* Report(Problem::Code code, bool skipped, std::size_t element,
                  std::string_view member, const std::string& text) {
    Problem* problem = Report(code, skipped, element, member);
    if (problem != nullptr) {
      problem->text = element == Problem::kNone
                          ? text
                          : "element " + std::to_string(element) + ": " + text;
    }
    return problem;
  }

 private:
  Examination& seen_;
  std::size_t listed_[Problem::kUnknownMember + 1] = {};
};

}  // namespace

// Mirrors `from` step by step; the filter fuzz target checks that the two
// agree on every document.
FeatureFilter::Examination FeatureFilter::examine(const Dom& document) {
  Examination seen;
  Reporter reporter(seen);
  if (!document.isArray()) {
    reporter.Report(Problem::kNotArray, true, Problem::kNone, "",
                    "the document is not an array: it adds nothing");
    return seen;
  }
  const std::string class_tag = JsonTag::kClassIdTag;
  const std::string features_tag = JsonTag::kFeatureIdsTag;
  const std::size_t count = document.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Dom& element = document[i];
    if (!element.isObject()) {
      reporter.Report(Problem::kNotObject, true, i, "",
                      "not an object: skipped");
      continue;
    }
    for (std::size_t m = 0; m < element.size(); ++m) {
      const std::string_view key = element.keyAt(m);
      if (key != class_tag && key != features_tag) {
        Problem* problem =
            reporter.Report(Problem::kUnknownMember, false, i, key);
        if (problem != nullptr) {
          problem->text = "element " + std::to_string(i) + ": member \"" +
                          problem->member + "\" is not read";
        }
      }
    }
    if (!element.has(JsonTag::kClassIdTag)) {
      reporter.Report(Problem::kMissing, true, i, class_tag,
                      "no " + class_tag + ": skipped");
      continue;
    }
    const Dom& class_id = element[JsonTag::kClassIdTag];
    if (!class_id.isInt()) {
      reporter.Report(Problem::kWrongType, true, i, class_tag,
                      class_tag + " is not an integer: skipped");
      continue;
    }
    ++seen.classes;
    const long long read = class_id.asInt(0);
    const std::int64_t stored = ClassIdFromDocument(read);
    if (stored != read) {
      Problem* problem =
          reporter.Report(Problem::kNarrowed, false, i, class_tag,
                          class_tag + " " + std::to_string(read) +
                              " is read as " + std::to_string(stored));
      if (problem != nullptr) {
        problem->read = read;
        problem->stored = stored;
      }
    }
    if (!element.has(JsonTag::kFeatureIdsTag)) {
      reporter.Report(Problem::kMissing, false, i, features_tag,
                      "no " + features_tag + ": class " +
                          std::to_string(stored) +
                          " is taken without features");
      continue;
    }
    const Dom& ids = element[JsonTag::kFeatureIdsTag];
    if (!ids.isArray()) {
      reporter.Report(Problem::kWrongType, true, i, features_tag,
                      features_tag + " is not an array: class " +
                          std::to_string(stored) +
                          " is taken without features");
      continue;
    }
    for (std::size_t j = 0; j < ids.size(); ++j) {
      if (ids[j].isInt()) continue;
      Problem* problem =
          reporter.Report(Problem::kWrongType, true, i, features_tag);
      if (problem == nullptr) continue;
      problem->entry = j;
      problem->text = "element " + std::to_string(i) + ": " + features_tag +
                      " entry " + std::to_string(j) +
                      " is not an integer: skipped";
    }
  }
  return seen;
}

}  // namespace Tervane
}  // namespace quarn

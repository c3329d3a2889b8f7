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
// in any order. bench/filter_structure_bench.cc compares the candidates.
//
// Every insertion is whole or absent: a new class enters with an empty set,
// whose construction allocates nothing, a feature enters only its own
// class's set, and each tree allocates an insertion's nodes before it
// changes anything.

#include "quarn/tervane/feature_filter.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "quarn/tervane/json_tag.h"
#include "src/filter/id_tree.h"

namespace quarn {
namespace Tervane {

namespace {

using FeatureSet = internal::IdTree<void>;
using ClassMap = internal::IdTree<FeatureSet>;

// Reads a class id from a document: its low 16 bits as a signed number.
std::int64_t ClassIdFromDocument(long long value) {
  const std::int64_t low = static_cast<std::int64_t>(value) & 0xFFFF;
  return low >= 0x8000 ? low - 0x10000 : low;
}

}  // namespace

struct FeatureFilter::Classes {
  ClassMap map;

  // Returns the class's set, inserting the class with an empty set when
  // absent.
  FeatureSet& Class(std::int64_t class_id) { return *map.Insert(class_id); }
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
  if (!classes_) classes_ = std::make_unique<Classes>();
  classes_->Class(class_id).Insert(feature_id);
}

bool FeatureFilter::Passes(std::int64_t class_id,
                           std::int64_t feature_id) const noexcept {
  // A `Classes` whose first insertion failed is empty too.
  if (!classes_ || classes_->map.empty()) return true;
  const FeatureSet* features = classes_->map.FindValue(class_id);
  return features && features->Contains(feature_id);
}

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
      if (id.isInt()) {
        features.Insert(static_cast<std::int64_t>(id.asInt(0)));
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
        features.ForEach([&ids](std::int64_t feature_id) {
          ids.append() = Dom(static_cast<long long>(feature_id));
        });
      });
}

}  // namespace Tervane
}  // namespace quarn

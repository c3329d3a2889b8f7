// The selection of features an import job takes.
//
// A `FeatureFilter` is a set of (class id, feature id) pairs, grouped by
// class. A caller fills it with `Add` or reads it from a document with
// `from`, asks `Passes` whether a pair is selected, and writes it into a
// document with `to`. An empty filter selects everything; a class without
// features selects nothing of that class.
//
// JSON form: an array with one object per class, in ascending class id
// order, each holding the class id and an array of its feature ids in
// ascending order (empty for a class without features):
//
//   [
//     {"classId": -2, "featureIds": [5, 9]},
//     {"classId": 7, "featureIds": []}
//   ]
//
// The filter does not travel inside a message: the caller places its
// document wherever it needs it.
//
// A plain value: copies are deep and share nothing; a moved-from filter is
// empty. `Passes` and `to` only read the filter and may run at the same time
// on several threads; `Add`, `from` and the assignments need exclusive
// access. Out of memory, or a container grown past its maximum size
// (`std::length_error` "map/set too long"), throws the standard exception;
// every insertion is then whole or absent.

#ifndef QUARN_TERVANE_FEATURE_FILTER_H_
#define QUARN_TERVANE_FEATURE_FILTER_H_

#include <cstdint>
#include <memory>

#include "quarn/dom.h"
#include "quarn/tervane/export.h"

namespace quarn {
namespace Tervane {

class TERVANE_EXPORT FeatureFilter {
 public:
  // Builds an empty filter, which passes every pair. Allocates nothing.
  FeatureFilter() noexcept;
  // Copies every class with its own copy of its features.
  FeatureFilter(const FeatureFilter& other);
  // Takes over the source's classes; the source is left empty.
  FeatureFilter(FeatureFilter&& other) noexcept;
  // Assigning a filter to itself changes nothing. A copy assignment that
  // runs out of memory leaves this filter empty.
  FeatureFilter& operator=(const FeatureFilter& other);
  FeatureFilter& operator=(FeatureFilter&& other) noexcept;
  ~FeatureFilter();

  // Adds the pair; adding a pair the filter holds changes nothing.
  void Add(std::int64_t class_id, std::int64_t feature_id);

  // Returns true when the filter is empty, or holds the pair. Allocates
  // nothing.
  bool Passes(std::int64_t class_id, std::int64_t feature_id) const noexcept;

  // Adds the pairs `document` holds to those this filter holds. Elements
  // that are not objects with an integer class id, and feature ids that are
  // not integers, are skipped. A class id read from a document keeps its low
  // 16 bits, as a signed number (70000 reads as 4464); feature ids keep all
  // 64 bits. A document that is not an array adds nothing. Returns true.
  bool from(const Dom& document);

  // Appends one object per class to the array `document`, after any elements
  // it already holds; a node that is not an array (a null one included) is
  // first replaced by an empty array. An empty filter leaves `document`
  // untouched, even a null one.
  void to(Dom& document) const;

 private:
  struct Classes;
  std::unique_ptr<Classes> classes_;  // null until the first class is added
};

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_FEATURE_FILTER_H_

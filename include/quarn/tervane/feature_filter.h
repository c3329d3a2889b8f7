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
// `examine` says what `from` makes of a document: each element or entry it
// skips and why, and each class id it narrows (see `Examination`).
//
// A plain value: copies are deep and share nothing; a moved-from filter is
// empty. The read-only operations (`Passes`, `to`, `IsEmpty`, the counts,
// `Visit`) may run at the same time on several threads; `Add`, `from`,
// `Clear` and the assignments need exclusive access. Out of memory, or a
// container grown past its maximum size (`std::length_error` "map/set too
// long"), throws the standard exception; every insertion is then whole or
// absent: a failed `Add` leaves the filter exactly as it was.
//
//   FeatureFilter filter;
//   filter.Add(-2, 5);
//   filter.Add(7, 9);
//   filter.Passes(-2, 5);  // true
//   filter.Passes(-2, 6);  // false
//   filter.ForEachPair([](std::int64_t c, std::int64_t f) {
//     std::cout << c << ":" << f << "\n";  // -2:5, then 7:9
//   });

#ifndef QUARN_TERVANE_FEATURE_FILTER_H_
#define QUARN_TERVANE_FEATURE_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarn/dom.h"
#include "quarn/tervane/export.h"

namespace quarn {
namespace Tervane {

class TERVANE_EXPORT FeatureFilter {
 public:
  class Visitor;
  struct Examination;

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

  // Adds the pair; adding a pair the filter holds changes nothing. Allocates
  // at most a few nodes, in logarithmic time. If it throws, the filter is
  // exactly as it was: a new class leaves no trace, and an empty filter
  // stays empty.
  void Add(std::int64_t class_id, std::int64_t feature_id);

  // Returns true when the filter is empty, or holds the pair. Allocates
  // nothing; logarithmic in the number of classes and of the class's
  // features.
  bool Passes(std::int64_t class_id, std::int64_t feature_id) const noexcept;

  // Returns true when the filter holds no class, and so passes every pair. A
  // filter whose classes have no features is not empty: it passes nothing.
  // Constant time.
  bool IsEmpty() const noexcept;
  // The number of classes, those without features included. Constant time.
  std::size_t ClassCount() const noexcept;
  // The number of (class id, feature id) pairs. Constant time.
  std::size_t PairCount() const noexcept;

  // Releases every class: the filter is then empty and passes every pair, as
  // a default-constructed one does. Linear in the size; throws nothing.
  void Clear() noexcept;

  // Calls `visitor.VisitClass` for each class in ascending class id order,
  // each followed by `visitor.VisitPair` for each of its features in
  // ascending order; a class without features gets `VisitClass` alone. An
  // empty filter makes no call. Linear in the size; allocates nothing and
  // changes nothing; the visitor must not change the filter. What the
  // visitor throws passes to the caller, and the visit stops there.
  void Visit(Visitor& visitor) const;
  // Calls visit(class_id, feature_id) for each pair, in the order of `Visit`
  // (classes without features have no pair and no call).
  template <typename F>
  void ForEachPair(F&& visit) const;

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

  // Says what `from` makes of `document`, without building a filter: see
  // `Examination`. Reads `document` and changes nothing; costs one pass over
  // it, allocating only for the problems it lists, at most
  // `Examination::kProblemLimit` of each code. Memory exhaustion throws
  // `std::bad_alloc`.
  //
  //   const auto seen = quarn::Tervane::FeatureFilter::examine(document);
  //   for (const auto& problem : seen.problems) log(problem.text);
  static Examination examine(const Dom& document);

 private:
  struct Classes;
  std::unique_ptr<Classes> classes_;  // null until the first class is added
};

// The receiver of `FeatureFilter::Visit`: one operation per class and one
// per pair, each doing nothing unless overridden.
class TERVANE_EXPORT FeatureFilter::Visitor {
 public:
  Visitor() = default;
  Visitor(const Visitor&) = default;
  Visitor& operator=(const Visitor&) = default;
  virtual ~Visitor();

  // A class, before its pairs.
  virtual void VisitClass(std::int64_t class_id);
  // A pair of the class last visited.
  virtual void VisitPair(std::int64_t class_id, std::int64_t feature_id);
};

// What `FeatureFilter::examine` found in a document: a plain value, copyable
// and movable, that the library fills and then no longer touches.
//
// `problems` lists, in document order, what `from` does otherwise than the
// document reads:
// - a document that is not an array (`kNotArray`): it adds nothing;
// - an element skipped: not an object (`kNotObject`), without a class id
//   (`kMissing`) or with one that is not an integer (`kWrongType`);
// - a class id outside -32768..32767 (`kNarrowed`), read as its low 16 bits;
// - a class without a feature-id member (`kMissing`) or with one that is not
//   an array (`kWrongType`): the class is taken, with no features;
// - a feature-id entry that is not an integer (`kWrongType`): skipped;
// - a member an element has besides these two (`kUnknownMember`): ignored.
// Within an element: its unknown members first, then the class id, then the
// feature ids. `problems` is empty exactly when `from` takes every element
// and every entry as the document writes it.
//
// The result stays small whatever the document holds: of each problem code,
// the first `kProblemLimit` (16) problems are listed in full, in document
// order, and the rest are only counted in `unlisted_problems`.
struct FeatureFilter::Examination {
  struct Problem {
    enum Code : std::int32_t {
      kNotArray = 0,       // the document is not an array
      kNotObject = 1,      // an element is not an object
      kMissing = 2,        // a member is absent
      kWrongType = 3,      // a member or entry is not of the JSON type read
      kNarrowed = 4,       // a class id beyond 16 bits, kept as its low 16
      kUnknownMember = 5,  // a member that `from` does not read
    };
    // No element or entry: `element` of `kNotArray`, `entry` of a problem
    // that is not about one feature-id entry.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    Code code = kNotArray;
    // True when `from` skips what this problem is about: the document
    // (`kNotArray`), an element (`kNotObject`, and `kMissing` or
    // `kWrongType` of the class id), the feature-id member (`kWrongType` of
    // it) or one entry.
    bool skipped = false;
    // The position of the element in the document, and of the entry in its
    // feature-id array.
    std::size_t element = kNone;
    std::size_t entry = kNone;
    // The member's key, as the document holds it (UTF-8); empty for
    // `kNotArray` and `kNotObject`.
    std::string member;
    // For `kNarrowed`: the class id as read, 64-bit, and as stored, its low
    // 16 bits as a signed number. 0 for the other codes.
    long long read = 0;
    std::int64_t stored = 0;
    // One line for people, e.g. `element 2: classId 70000 is read as 4464`.
    std::string text;
  };

  // The number of problems of one code listed in full.
  static constexpr std::size_t kProblemLimit = 16;

  // The number of elements `from` takes as classes (those with an integer
  // class id); 0 exactly when `from` adds nothing to an empty filter, which
  // then passes everything.
  std::size_t classes = 0;
  std::vector<Problem> problems;
  // The number of problems of one code listed in full (`kProblemLimit`),
  // and the number of problems found beyond it, which `problems` leaves
  // out.
  std::size_t problem_limit = kProblemLimit;
  std::size_t unlisted_problems = 0;

  // True when `from` takes the document exactly as written: nothing
  // skipped, narrowed or ignored.
  bool Whole() const noexcept { return problems.empty(); }
};

template <typename F>
void FeatureFilter::ForEachPair(F&& visit) const {
  struct Adapter final : Visitor {
    explicit Adapter(F& f) : visit(f) {}
    void VisitPair(std::int64_t class_id, std::int64_t feature_id) override {
      visit(class_id, feature_id);
    }
    F& visit;
  } adapter(visit);
  Visit(adapter);
}

}  // namespace Tervane
}  // namespace quarn

#endif  // QUARN_TERVANE_FEATURE_FILTER_H_

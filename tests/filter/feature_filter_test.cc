/*
 * Checks FeatureFilter, a collection of class id and feature id pairs that passes everything while
 * empty and, once it holds a class, passes just the pairs it holds. Filters are filled by Add or
 * from a parsed JSON document, and the document they write back is compared with an expected one,
 * since it shows the whole contents in order. Large filters are checked against a std::map of
 * std::set fed with the same ids. The failure tests share two counters with the allocation
 * functions defined here: a test arms the countdown, runs one operation, and must set it back to
 * -1 before anything else allocates.
 */
#include "quarn/tervane/feature_filter.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"
#include "tests/support/global_new.h"

// Allocation can be made to fail (the binary links
// tests/support/global_new.cc): after `allocations_left` more successful
// allocations, the next one fails. Negative: never.
namespace {
long allocations_left = -1;
// Counts the requests let through, whoever makes them, so a test sets it to 0 right before the
// operation it wants to measure.
long allocations_made = 0;
}  // namespace

// The function cannot throw, so null is how it reports failure. With allocations_left at 2, two
// requests succeed and the third gets null. The countdown then stays at 0, so later requests fail
// as well until a test restores a negative value.
void* quarn::testutil::AllocateBlock(std::size_t size) noexcept {
  if (allocations_left == 0) return nullptr;
  if (allocations_left > 0) --allocations_left;
  ++allocations_made;
  return MallocBlock(size);
}
// Releasing neither looks at the countdown nor changes it, so code that cleans up after a forced
// failure can still free its blocks.
void quarn::testutil::ReleaseBlock(void* block) noexcept { FreeBlock(block); }

namespace quarn {
namespace Tervane {
namespace {

using Pair = std::pair<std::int64_t, std::int64_t>;

// Checked while compiling: making an empty filter and moving one cannot throw, whereas copying is
// only required to be possible, because a copy has to allocate and may fail. The last line keeps
// virtual functions out of the class.
static_assert(std::is_nothrow_default_constructible<FeatureFilter>::value, "");
static_assert(std::is_copy_constructible<FeatureFilter>::value, "");
static_assert(std::is_copy_assignable<FeatureFilter>::value, "");
static_assert(std::is_nothrow_move_constructible<FeatureFilter>::value, "");
static_assert(std::is_nothrow_move_assignable<FeatureFilter>::value, "");
static_assert(!std::is_polymorphic<FeatureFilter>::value, "");

// Both ends of the id range occur as ordinary ids in these tests. Code that steps to a
// neighbouring id has to check for them first, because kMin - 1 and kMax + 1 overflow.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A parse error is recorded with the reader's message but does not stop the caller, which carries
// on with whatever the document then holds. A fatal ASSERT cannot be used in a function that
// returns a value.
Dom Parse(const char* text) {
  Dom document;
  std::string error;
  EXPECT_TRUE(DomReaderJson::FromString(document, text, &error)) << error;
  return document;
}

// The filter as its document, which shows every class and feature in order.
Dom Written(const FeatureFilter& filter) {
  Dom document;
  // An empty filter leaves the document it is given alone, so without this step it would come out
  // as null and not as the empty array the tests compare with.
  document.toArray();
  filter.to(document);
  return document;
}

// Starts from an empty filter, so the result holds what the document gave and nothing else. The
// expectation on `from` also holds for documents that add nothing, because it returns true for
// those too.
FeatureFilter Read(const char* text) {
  FeatureFilter filter;
  EXPECT_TRUE(filter.from(Parse(text)));
  return filter;
}

// Having no classes means no restriction. The extreme ids are included so that neither end of the
// range is treated as a special marker.
TEST(FeatureFilterTest, EmptyPassesEveryPair) {
  const FeatureFilter filter;
  for (const Pair& p : std::vector<Pair>{
           {0, 0}, {-1, -1}, {kMin, kMax}, {kMax, kMin}, {3, 10}}) {
    SCOPED_TRACE(testing::Message() << p.first << "," << p.second);
    EXPECT_TRUE(filter.Passes(p.first, p.second));
  }
}

TEST(FeatureFilterTest, AddSelectsOnlyThatPair) {
  FeatureFilter filter;
  filter.Add(3, 10);
  filter.Add(kMin, kMax);
  // The failing pairs differ from a held one in one half at a time: {3, 11} shares the class and
  // {4, 10} the feature. {kMin, 10} joins the class of one held pair to the feature of the other,
  // which would pass if the two halves were looked up independently.
  const struct {
    Pair pair;
    bool passes;
  } cases[] = {
      {{3, 10}, true},      {{3, 11}, false},    {{4, 10}, false},
      {{kMin, kMax}, true}, {{kMin, 10}, false}, {{kMax, kMax}, false},
      {{0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pair.first << "," << c.pair.second);
    EXPECT_EQ(filter.Passes(c.pair.first, c.pair.second), c.passes);
  }
}

// The written documents are compared because Passes gives the same answer whether an id is stored
// once or twice.
TEST(FeatureFilterTest, AddingAPairTwiceChangesNothing) {
  FeatureFilter once;
  once.Add(3, 10);
  FeatureFilter twice;
  twice.Add(3, 10);
  twice.Add(3, 10);
  EXPECT_EQ(Written(twice), Written(once));
}

TEST(FeatureFilterTest, ClassWithoutFeaturesPassesNothing) {
  // In these documents featureIds is absent, is no array, is empty or has no integer in it. All of
  // them still register class 3, so the filter is no longer empty and the rule that everything
  // passes ends, for other classes as well.
  const char* const documents[] = {
      R"([{"classId": 3}])",
      R"([{"classId": 3, "featureIds": 10}])",
      R"([{"classId": 3, "featureIds": {"a": 10}}])",
      R"([{"classId": 3, "featureIds": []}])",
      R"([{"classId": 3, "featureIds": ["10", 1.5, null]}])",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    const FeatureFilter filter = Read(text);
    EXPECT_FALSE(filter.Passes(3, 10));
    EXPECT_FALSE(filter.Passes(4, 10));
    EXPECT_FALSE(filter.Passes(0, 0));
    EXPECT_EQ(Written(filter), Parse(R"([{"classId": 3, "featureIds": []}])"));
  }
}

TEST(FeatureFilterTest, FromWithoutArrayChangesNothing) {
  // The last text is a JSON string that merely looks like an array, and \"[]\" is a real array
  // with nothing in it. For these `from` still returns true, so its result does not tell whether
  // anything was added.
  const char* const documents[] = {"null", R"({"classId": 3})", "7", "[]",
                                   R"("[]")"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    FeatureFilter empty;
    EXPECT_TRUE(empty.from(Parse(text)));
    EXPECT_EQ(Written(empty), Dom().toArray());
    EXPECT_TRUE(empty.Passes(1, 2));

    // A second filter that already holds a pair shows that such a document does not clear earlier
    // contents either.
    FeatureFilter filled;
    filled.Add(1, 2);
    EXPECT_TRUE(filled.from(Parse(text)));
    EXPECT_EQ(Written(filled), Parse(R"([{"classId": 1, "featureIds": [2]}])"));
  }
}

TEST(FeatureFilterTest, FromMergesAndKeepsWhatItHolds) {
  FeatureFilter filter;
  filter.Add(5, 1);
  filter.Add(9, 4);
  // Class 5 holds 1, gains 3 and 2 from the first element and 6 from the third, where the repeated
  // 1 changes nothing, so it ends as 1, 2, 3, 6. Class 9 is not in the document and stays as it
  // was.
  EXPECT_TRUE(filter.from(Parse(R"([
      {"classId": 5, "featureIds": [3, 2]},
      {"classId": 7, "featureIds": [8]},
      {"classId": 5, "featureIds": [1, 6]}
  ])")));
  EXPECT_EQ(Written(filter), Parse(R"([
      {"classId": 5, "featureIds": [1, 2, 3, 6]},
      {"classId": 7, "featureIds": [8]},
      {"classId": 9, "featureIds": [4]}
  ])"));
}

TEST(FeatureFilterTest, FromSkipsBadElementsAndEntries) {
  // What counts is the JSON type, not the numeric value: 2.0 and \"2\" are refused as class ids.
  // Member names are case sensitive, so \"classid\" does not count. Of the eight entries for class
  // 4 just the integers 5 and 10 remain, and a bad entry does not cost the class its good ones.
  const FeatureFilter filter = Read(R"([
      {"featureIds": [1]},
      {"classId": "2", "featureIds": [1]},
      {"classId": 2.0, "featureIds": [1]},
      {"classId": null, "featureIds": [1]},
      7, "x", null, [1, 2], [{"classId": 2, "featureIds": [1]}],
      {"classId": 4, "featureIds": [true, 5, "6", 7.5, [8], {"a": 9}, 10, null]},
      {"classid": 3, "featureIds": [1]},
      {"classId": 6, "featureIds": [-1]}
  ])");
  EXPECT_EQ(Written(filter), Parse(R"([
      {"classId": 4, "featureIds": [5, 10]},
      {"classId": 6, "featureIds": [-1]}
  ])"));
}

TEST(FeatureFilterTest, FromTakesAThousandIds) {
  // The ids are written from 999 down to 0, so each one read is smaller than those before it. The
  // probes run from -1 to 1000, one step beyond each end.
  std::string text = R"([{"classId": 1, "featureIds": [)";
  for (int i = 0; i < 1000; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(999 - i);
  }
  text += "]}]";
  const FeatureFilter filter = Read(text.c_str());
  for (int i = -1; i <= 1000; ++i) {
    EXPECT_EQ(filter.Passes(1, i), i >= 0 && i < 1000) << i;
  }
}

TEST(FeatureFilterTest, ClassIdFromDocumentKeepsLow16BitsSigned) {
  // A class id read from a document wraps to a signed 16-bit value: 70000 - 65536 = 4464, and
  // 40000 - 65536 = -25536. Just past the limits, 32768 becomes -32768 and -32769 becomes 32767.
  const struct {
    const char* written;
    std::int64_t read;
  } cases[] = {
      {"70000", 4464},
      {"40000", -25536},
      {"65535", -1},
      {"65536", 0},
      {"-70000", -4464},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", -32768},
      {"-32769", 32767},
      {"9223372036854775807", -1},
      {"-9223372036854775808", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string text =
        std::string(R"([{"classId": )") + c.written +
        R"(, "featureIds": [70000, -9223372036854775808]}])";
    const FeatureFilter filter = Read(text.c_str());
    // Feature ids are not narrowed. 70000 passes as a feature of the narrowed class, while 4464,
    // which it would become in 16 bits, does not.
    EXPECT_TRUE(filter.Passes(c.read, 70000));
    EXPECT_TRUE(filter.Passes(c.read, kMin));
    EXPECT_FALSE(filter.Passes(c.read, 4464));
    // Built by hand in the order `to` writes: classId first, then the features ascending, so kMin
    // goes in before 70000 although the text lists them the other way round.
    Dom expected;
    Dom& element = expected.append();
    element[JsonTag::kClassIdTag] = Dom(static_cast<long long>(c.read));
    element[JsonTag::kFeatureIdsTag].append() =
        Dom(static_cast<long long>(kMin));
    element[JsonTag::kFeatureIdsTag].append() = Dom(70000);
    EXPECT_EQ(Written(filter), expected);
  }
}

// Narrowing belongs to reading a document, not to Add. A filter like this one therefore does not
// survive being written and read: class 70000 would come back as 4464.
TEST(FeatureFilterTest, AddKeepsAll64BitsOfAClassId) {
  FeatureFilter filter;
  filter.Add(70000, 1);
  EXPECT_TRUE(filter.Passes(70000, 1));
  EXPECT_FALSE(filter.Passes(4464, 1));
  EXPECT_EQ(Written(filter),
            Parse(R"([{"classId": 70000, "featureIds": [1]}])"));
}

TEST(FeatureFilterTest, RoundTripWhenClassIdsFit16Bits) {
  FeatureFilter filter;
  // -32768 and 32767 are the outermost class ids that reading leaves unchanged, while the feature
  // ids may use the full 64 bits.
  for (const Pair& p : std::vector<Pair>{
           {-32768, kMin}, {-32768, 0}, {32767, kMax}, {0, -7}, {12, 12}}) {
    filter.Add(p.first, p.second);
  }
  const Dom document = Written(filter);
  FeatureFilter read;
  EXPECT_TRUE(read.from(document));
  EXPECT_EQ(Written(read), document);
}

TEST(FeatureFilterTest, ToOnEmptyFilterTouchesNothing) {
  const FeatureFilter empty;
  // The document must stay null and not become an empty array, so a caller can tell that the
  // filter had nothing to write.
  Dom null_document;
  empty.to(null_document);
  EXPECT_TRUE(null_document.isNull());

  Dom array = Parse(R"([1, {"x": 2}])");
  const Dom before = array;
  empty.to(array);
  EXPECT_EQ(array, before);
}

TEST(FeatureFilterTest, ToAppendsAfterExistingElements) {
  FeatureFilter filter;
  filter.Add(2, 3);
  Dom document = Parse(R"(["keep"])");
  filter.to(document);
  EXPECT_EQ(document, Parse(R"(["keep", {"classId": 2, "featureIds": [3]}])"));
}

TEST(FeatureFilterTest, ToTwiceReadsBackAsOnce) {
  FeatureFilter filter;
  filter.Add(-1, 5);
  filter.Add(4, 6);
  filter.Add(4, 2);
  Dom document;
  filter.to(document);
  filter.to(document);
  ASSERT_TRUE(document.isArray());
  // Two classes written twice make four elements, because `to` appends without looking for classes
  // already there. Reading merges them again, which is why the filter read back equals the
  // original.
  EXPECT_EQ(document.size(), 4u);
  FeatureFilter read;
  EXPECT_TRUE(read.from(document));
  EXPECT_EQ(Written(read), Written(filter));
}

TEST(FeatureFilterTest, WritesAscendingOrderAndExactShape) {
  FeatureFilter filter;
  // Classes and features are both added out of order and include a negative id, so the result
  // shows signed numeric order. Every class in this loop gets the same three features, and kMax
  // gets kMin alone, which is what the choice at i < 3 below expresses.
  for (const std::int64_t c : {3, -5, 0}) {
    for (const std::int64_t f : {0, 3, -5}) filter.Add(c, f);
  }
  filter.Add(kMax, kMin);
  Dom document;
  filter.to(document);
  ASSERT_TRUE(document.isArray());
  ASSERT_EQ(document.size(), 4u);
  const std::int64_t classes[] = {-5, 0, 3, kMax};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Dom& element = document[i];
    ASSERT_TRUE(element.isObject());
    ASSERT_EQ(element.size(), 2u);
    // The members are read by position from here on, so their names and order are checked first.
    EXPECT_EQ(element.keyAt(0), JsonTag::kClassIdTag);
    EXPECT_EQ(element.keyAt(1), JsonTag::kFeatureIdsTag);
    ASSERT_TRUE(element[0].isInt());
    EXPECT_EQ(element[0].asInt(0), classes[i]);
    const Dom& ids = element[1];
    ASSERT_TRUE(ids.isArray());
    const std::vector<std::int64_t> expected =
        i < 3 ? std::vector<std::int64_t>{-5, 0, 3}
              : std::vector<std::int64_t>{kMin};
    ASSERT_EQ(ids.size(), expected.size());
    for (std::size_t j = 0; j < expected.size(); ++j) {
      ASSERT_TRUE(ids[j].isInt());
      EXPECT_EQ(ids[j].asInt(0), expected[j]);
    }
  }
}

TEST(FeatureFilterTest, CopiesShareNothing) {
  FeatureFilter original;
  original.Add(1, 1);

  // After the copies are made, the three filters each gain a different feature of class 1: 2, 3
  // and 4. Storage shared between two of them would show up as one filter's id in the document of
  // another.
  FeatureFilter copy(original);
  copy.Add(1, 2);
  copy.Add(2, 1);
  FeatureFilter assigned;
  // The pair the target held beforehand must be gone afterwards, as assignment replaces the
  // contents and does not merge them.
  assigned.Add(9, 9);
  assigned = original;
  assigned.Add(1, 3);
  original.Add(1, 4);

  EXPECT_EQ(Written(original),
            Parse(R"([{"classId": 1, "featureIds": [1, 4]}])"));
  EXPECT_EQ(Written(copy), Parse(R"([{"classId": 1, "featureIds": [1, 2]},
                                     {"classId": 2, "featureIds": [1]}])"));
  EXPECT_EQ(Written(assigned),
            Parse(R"([{"classId": 1, "featureIds": [1, 3]}])"));

  // Empty filters are assigned from a temporary and from a named object. That a pair never added
  // passes shows no class was left behind.
  FeatureFilter from_empty;
  from_empty.Add(5, 5);
  from_empty = FeatureFilter(FeatureFilter());
  const FeatureFilter empty;
  from_empty = empty;
  EXPECT_TRUE(from_empty.Passes(7, 7));
}

TEST(FeatureFilterTest, MovedFromIsEmptyAndReusable) {
  FeatureFilter source;
  source.Add(1, 1);
  FeatureFilter constructed(std::move(source));
  // The language leaves a moved-from object of a class to the class itself; FeatureFilter promises
  // an empty one. Passing (2, 2), which was never added, is the sign of that.
  EXPECT_TRUE(source.Passes(2, 2));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(Written(source), Dom().toArray());
  EXPECT_TRUE(constructed.Passes(1, 1));
  EXPECT_FALSE(constructed.Passes(2, 2));

  source.Add(3, 3);
  FeatureFilter assigned;
  assigned.Add(4, 4);
  assigned = std::move(source);
  EXPECT_TRUE(source.Passes(4, 4));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(assigned.Passes(3, 3));
  EXPECT_FALSE(assigned.Passes(4, 4));

  // The filter gave away (3, 3) in the move above, so after a new pair is added the old one must
  // not pass. Assigning from the filter that received it brings it back.
  source.Add(5, 5);
  EXPECT_FALSE(source.Passes(3, 3));
  source = assigned;
  EXPECT_TRUE(source.Passes(3, 3));
}

TEST(FeatureFilterTest, SelfAssignmentChangesNothing) {
  FeatureFilter filter;
  filter.Add(1, 2);
  filter.Add(3, 4);
  const Dom before = Written(filter);
  // Assigning through a reference makes source and target the same object. An assignment that
  // released its target before reading the source would lose both pairs, in the copying as well as
  // the moving form.
  FeatureFilter& alias = filter;
  filter = alias;
  EXPECT_EQ(Written(filter), before);
  filter = std::move(alias);
  EXPECT_EQ(Written(filter), before);
}

// A document written by hand, in shapes `to` never produces, probed over a
// grid of pairs.
TEST(FeatureFilterTest, HandWrittenDocumentOverGrid) {
  const FeatureFilter filter = Read(R"(
  [
    {"featureIds": [0, 1], "classId": 2},
    {"classId": -1, "note": "x", "featureIds": [3, -2, 3]},
    {"classId": 65537, "featureIds": [0]},
    {"classId": 0},
    {"classId": 2, "featureIds": [-3, "1", 2]},
    {"classId": "3", "featureIds": [0, 1, 2, 3]},
    [ {"classId": 3, "featureIds": [0]} ]
  ])");
  // Class 2 collects 0 and 1 from one element and -3 and 2 from another, and 65537 wraps to class
  // 1. Class 0 has no features, so it passes nothing; the class id \"3\" is a string and the
  // nested array is no object, so class 3 is absent.
  const std::set<Pair> expected = {{2, 0},  {2, 1},   {2, -3}, {2, 2},
                                   {-1, 3}, {-1, -2}, {1, 0}};
  for (std::int64_t c = -4; c <= 4; ++c) {
    for (std::int64_t f = -4; f <= 4; ++f) {
      SCOPED_TRACE(testing::Message() << c << "," << f);
      EXPECT_EQ(filter.Passes(c, f), expected.count({c, f}) == 1);
    }
  }
}

// Turns each visitor call into text: "c3 p3,10 p3,11 c4".
class RecordingVisitor : public FeatureFilter::Visitor {
 public:
  // Each record starts with a space. The test below depends on this when it finds the pairs in a
  // recorded text by searching for a space followed by p.
  void VisitClass(std::int64_t class_id) override {
    text += " c" + std::to_string(class_id);
  }
  void VisitPair(std::int64_t class_id, std::int64_t feature_id) override {
    text += " p" + std::to_string(class_id) + "," + std::to_string(feature_id);
  }
  std::string text;
};

std::string Visited(const FeatureFilter& filter) {
  RecordingVisitor visitor;
  visitor.text = "visits:";  // shows that Visit only appends
  filter.Visit(visitor);
  return visitor.text;
}

// How a filter stands after a sequence of operations: empty or not, its
// counts, and every call `Visit` makes.
TEST(FeatureFilterTest, EmptinessCountsAndVisitsFollowTheOperations) {
  // Each case runs `build` on a new, empty filter. `empty` goes with the number of classes and not
  // of pairs: a class without features gives one class, no pairs and a filter that is not empty.
  const struct {
    const char* name;
    std::function<void(FeatureFilter&)> build;
    bool empty;
    std::size_t classes;
    std::size_t pairs;
    const char* visits;
  } cases[] = {
      {"default", [](FeatureFilter&) {}, true, 0, 0, "visits:"},
      {"one pair", [](FeatureFilter& f) { f.Add(3, 10); }, false, 1, 1,
       "visits: c3 p3,10"},
      {"a pair twice",
       [](FeatureFilter& f) {
         f.Add(3, 10);
         f.Add(3, 10);
       },
       false, 1, 1, "visits: c3 p3,10"},
      {"ascending order of classes and features",
       [](FeatureFilter& f) {
         f.Add(3, 0);
         f.Add(kMax, kMin);
         f.Add(-5, 3);
         f.Add(3, -5);
         f.Add(-5, -5);
       },
       false, 3, 5,
       "visits: c-5 p-5,-5 p-5,3 c3 p3,-5 p3,0 c9223372036854775807 "
       "p9223372036854775807,-9223372036854775808"},
      {"a class without features",
       [](FeatureFilter& f) { f.from(Parse(R"([{"classId": 4}])")); }, false, 1,
       0, "visits: c4"},
      {"a document with repeated classes and ids",
       [](FeatureFilter& f) {
         // 65538 wraps to 2, so the third element adds 2 and 3 to the class that already holds 1
         // and 2. That makes two classes with three pairs, and class 1 is visited although it has
         // none.
         f.from(Parse(R"([{"classId": 2, "featureIds": [1, 1, 2]},
                          {"classId": 1, "featureIds": []},
                          {"classId": 65538, "featureIds": [2, 3]}])"));
       },
       false, 2, 3, "visits: c1 c2 p2,1 p2,2 p2,3"},
      {"from twice",
       [](FeatureFilter& f) {
         const Dom document = Parse(R"([{"classId": 2, "featureIds": [1]}])");
         f.from(document);
         f.from(document);
       },
       false, 1, 1, "visits: c2 p2,1"},
      {"a document that adds nothing",
       [](FeatureFilter& f) { f.from(Parse(R"([{"classid": 4}, 5])")); }, true,
       0, 0, "visits:"},
      {"cleared",
       [](FeatureFilter& f) {
         f.Add(1, 1);
         f.Add(2, 2);
         f.Clear();
       },
       true, 0, 0, "visits:"},
      {"cleared, then added to",
       [](FeatureFilter& f) {
         f.Add(1, 1);
         f.Clear();
         f.Add(2, 2);
       },
       false, 1, 1, "visits: c2 p2,2"},
      {"cleared twice",
       [](FeatureFilter& f) {
         f.Clear();
         f.Clear();
       },
       true, 0, 0, "visits:"},
      {"copied",
       [](FeatureFilter& f) {
         FeatureFilter source;
         source.Add(1, 1);
         source.Add(1, 2);
         // The target is a filter made by the caller, and the source dies at the end of this
         // function, so the visits that follow can only succeed on storage of the target's own.
         f = source;
       },
       false, 1, 2, "visits: c1 p1,1 p1,2"},
      {"moved from",
       [](FeatureFilter& f) {
         f.Add(1, 1);
         // The target takes the contents and is destroyed here, while the caller goes on to
         // examine the filter that was moved from.
         FeatureFilter target(std::move(f));
       },
       true, 0, 0, "visits:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureFilter filter;
    c.build(filter);
    EXPECT_EQ(filter.IsEmpty(), c.empty);
    // No case holds (-77, 77), so it passes exactly when the filter is empty. This ties IsEmpty to
    // the rule that Passes follows.
    EXPECT_EQ(filter.IsEmpty(), filter.Passes(-77, 77));
    EXPECT_EQ(filter.ClassCount(), c.classes);
    EXPECT_EQ(filter.PairCount(), c.pairs);
    EXPECT_EQ(Visited(filter), c.visits);
    // ForEachPair reports pairs but not classes, so a class without features leaves no trace in
    // this text.
    std::string pairs = "visits:";
    filter.ForEachPair([&pairs](std::int64_t class_id,
                                std::int64_t feature_id) {
      pairs +=
          " p" + std::to_string(class_id) + "," + std::to_string(feature_id);
    });
    // The expected text is the visits without their class records: \"visits: c1 p1,1 p1,2\"
    // becomes \"visits: p1,1 p1,2\".
    std::string expected_pairs = "visits:";
    std::string rest = c.visits;
    for (std::size_t at = rest.find(" p"); at != std::string::npos;
         at = rest.find(" p", at + 1)) {
      // For the last record the inner search finds no further space and yields npos. The length is
      // then larger than what is left, and substr stops at the end of the string.
      expected_pairs += rest.substr(at, rest.find(' ', at + 1) - at);
    }
    EXPECT_EQ(pairs, expected_pairs);
  }
}

TEST(FeatureFilterTest, ClearReleasesEverything) {
  FeatureFilter filter;
  // Makes 70 classes with 71 or 72 features each, all of which Clear then has to drop.
  for (std::int64_t i = 0; i < 5000; ++i) filter.Add(i % 70, i);
  filter.Clear();
  EXPECT_TRUE(filter.Passes(1, 1));
  Dom null_document;
  filter.to(null_document);
  EXPECT_TRUE(null_document.isNull());
  // One new pair ends the state in which everything passes. That (1, 1) now fails shows it is
  // really gone, which the check right after Clear could not tell.
  filter.Add(7, 7);
  EXPECT_TRUE(filter.Passes(7, 7));
  EXPECT_FALSE(filter.Passes(1, 1));
}

// What a visitor throws leaves `Visit` with nothing changed.
TEST(FeatureFilterTest, VisitPassesOnWhatTheVisitorThrows) {
  struct Throwing : FeatureFilter::Visitor {
    // Throws at the second pair, so the walk is broken off after a class and a pair have already
    // been reported. VisitClass is left to the base class.
    void VisitPair(std::int64_t, std::int64_t feature_id) override {
      if (feature_id == 2) throw std::runtime_error("stop");
    }
  } visitor;
  FeatureFilter filter;
  filter.Add(1, 1);
  filter.Add(1, 2);
  EXPECT_THROW(filter.Visit(visitor), std::runtime_error);
  EXPECT_EQ(Visited(filter), "visits: c1 p1,1 p1,2");
}

// A problem as one line: code, element, entry, member, skipped or not.
std::string Render(const FeatureFilter::Examination::Problem& p) {
  using Problem = FeatureFilter::Examination::Problem;
  // Indexed directly by the problem's code, so the strings must stay in the order of the
  // enumerators and a new code needs its string here.
  static const char* const kCodes[] = {"not-array",  "not-object", "missing",
                                       "wrong-type", "narrowed",   "unknown"};
  std::string line = kCodes[p.code];
  // kNone marks a position that does not apply, such as the element when the document as a whole
  // is no array. Index 0 is a real position and is printed.
  if (p.element != Problem::kNone) line += " e" + std::to_string(p.element);
  if (p.entry != Problem::kNone) line += " x" + std::to_string(p.entry);
  // An unknown member may have the empty string as its name. It is printed all the same, which
  // leaves a space at the end, as in \"unknown e0 \".
  if (!p.member.empty() || p.code == Problem::kUnknownMember) {
    line += " " + p.member;
  }
  if (p.code == Problem::kNarrowed) {
    line += " " + std::to_string(p.read) + "->" + std::to_string(p.stored);
  }
  if (p.skipped) line += " skipped";
  return line;
}

// Joins the count and the problems in the order listed, for example \"1 classes; missing e0
// featureIds\". The plural is fixed, whatever the number.
std::string Rendered(const FeatureFilter::Examination& seen) {
  std::string text = std::to_string(seen.classes) + " classes";
  for (const auto& problem : seen.problems) text += "; " + Render(problem);
  return text;
}

TEST(FeatureFilterTest, ExamineReportsWhatFromSkipsOrNarrows) {
  // The count is of elements that yield a class, not of distinct classes: class 3 written twice
  // gives 2. Within an element, unknown members come first, then classId, then featureIds.
  // \"skipped\" tells what was dropped: a missing classId drops the element, whereas a missing
  // featureIds drops nothing, as the class is still taken.
  const struct {
    const char* document;
    const char* problems;
  } cases[] = {
      // Whole documents.
      {"[]", "0 classes"},
      {R"([{"classId": 3, "featureIds": [1, 2]}])", "1 classes"},
      {R"([{"featureIds": [], "classId": -32768}, {"classId": 32767,
           "featureIds": [-9223372036854775808]}])",
       "2 classes"},
      {R"([{"classId": 3, "featureIds": []}, {"classId": 3,
           "featureIds": [5, 5]}])",
       "2 classes"},
      // Not an array.
      {"null", "0 classes; not-array skipped"},
      {R"({"classId": 3, "featureIds": [1]})", "0 classes; not-array skipped"},
      {"7", "0 classes; not-array skipped"},
      {R"("[]")", "0 classes; not-array skipped"},
      // Elements skipped.
      {R"([7, "x", null, [1], true, 1.5])",
       "0 classes; not-object e0 skipped; not-object e1 skipped; not-object "
       "e2 skipped; not-object e3 skipped; not-object e4 skipped; not-object "
       "e5 skipped"},
      {R"([{}])", "0 classes; missing e0 classId skipped"},
      {R"([{"classid": 3, "featureIds": [1]}])",
       "0 classes; unknown e0 classid; missing e0 classId skipped"},
      {R"([{"classId": "3"}, {"classId": 3.0}, {"classId": null},
           {"classId": [3]}, {"classId": true}])",
       "0 classes; wrong-type e0 classId skipped; wrong-type e1 classId "
       "skipped; wrong-type e2 classId skipped; wrong-type e3 classId "
       "skipped; wrong-type e4 classId skipped"},
      // Class ids narrowed to 16 bits.
      {R"([{"classId": 70000, "featureIds": [70000]}])",
       "1 classes; narrowed e0 classId 70000->4464"},
      {R"([{"classId": -70000, "featureIds": []}, {"classId": 32768,
           "featureIds": []}, {"classId": -32769, "featureIds": []},
           {"classId": -9223372036854775808, "featureIds": []}])",
       "4 classes; narrowed e0 classId -70000->-4464; narrowed e1 classId "
       "32768->-32768; narrowed e2 classId -32769->32767; narrowed e3 classId "
       "-9223372036854775808->0"},
      // Classes taken without features.
      {R"([{"classId": 3}])", "1 classes; missing e0 featureIds"},
      {R"([{"classId": 3, "featureids": [1]}])",
       "1 classes; unknown e0 featureids; missing e0 featureIds"},
      {R"([{"classId": 3, "featureIds": 1}, {"classId": 4, "featureIds":
           {"a": 1}}])",
       "2 classes; wrong-type e0 featureIds skipped; wrong-type e1 "
       "featureIds skipped"},
      // Entries skipped.
      {R"([{"classId": 4, "featureIds": [true, 5, "6", 7.5, [8], {"a": 9},
           10, null]}])",
       "1 classes; wrong-type e0 x0 featureIds skipped; wrong-type e0 x2 "
       "featureIds skipped; wrong-type e0 x3 featureIds skipped; wrong-type "
       "e0 x4 featureIds skipped; wrong-type e0 x5 featureIds skipped; "
       "wrong-type e0 x7 featureIds skipped"},
      // Unknown members, first within their element; the rest still read.
      {R"([{"featureIds": [1], "note": "x", "classId": 70000, "": 0}])",
       "1 classes; unknown e0 note; unknown e0 ; narrowed e0 classId "
       "70000->4464"},
      {R"([5, {"classId": 1, "featureIds": [1]}, {"x": 1}])",
       "1 classes; not-object e0 skipped; unknown e2 x; missing e2 classId "
       "skipped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const Dom document = Parse(c.document);
    const FeatureFilter::Examination seen = FeatureFilter::examine(document);
    EXPECT_EQ(Rendered(seen), c.problems);
    // The verdict agrees with `from`: a document that adds no class leaves
    // an empty filter empty, and a whole one reads back as written.
    FeatureFilter filter;
    EXPECT_TRUE(filter.from(document));
    // Just zero is compared, because the two counts may differ otherwise: the examination counts a
    // repeated class each time, and the filter holds it once.
    EXPECT_EQ(filter.IsEmpty(), seen.classes == 0);
    if (seen.Whole() && document.isArray()) {
      // Without a narrowed class id every id fits what reading keeps, so writing the filter and
      // reading it back must give the same filter.
      FeatureFilter written;
      EXPECT_TRUE(written.from(Written(filter)));
      EXPECT_EQ(Written(written), Written(filter));
    }
  }
}

// Of each code, `examine` lists the first `kProblemLimit` problems in
// document order and counts the rest; the codes count apart.
TEST(FeatureFilterTest, ExamineListsAtMostTheLimitOfEachCode) {
  using Problem = FeatureFilter::Examination::Problem;
  constexpr std::size_t kLimit = FeatureFilter::Examination::kProblemLimit;
  // A document with `n` problems of one code, where the i-th problem is
  // about element (or entry, or member) i.
  struct Shape {
    const char* name;
    Problem::Code code;
    std::function<std::string(std::size_t n)> document;
    // Gives the number of the defect a problem is about, taken from the element index, the entry
    // index or the digits of a member name such as \"m7\". The i-th listed problem must return i,
    // which proves that the first ones are kept, and in order.
    std::function<std::size_t(const Problem&)> position;
  };
  // Joins n copies of a part with commas, so \"5\" and 3 give \"5,5,5\", and 0 gives an empty
  // string.
  const auto repeated = [](const std::string& part, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i == 0 ? "" : ",") + part;
    return text;
  };
  const auto element = [](const Problem& p) { return p.element; };
  // Apart from its one defect, each repeated part is complete, for example with an empty
  // featureIds array. So n parts give exactly n problems, all of one code, and the counts below
  // can be exact.
  const Shape shapes[] = {
      {"elements that are no object", Problem::kNotObject,
       [&](std::size_t n) { return "[" + repeated("5", n) + "]"; }, element},
      {"elements without a class id", Problem::kMissing,
       [&](std::size_t n) {
         return "[" + repeated(R"({"featureIds":[]})", n) + "]";
       },
       element},
      {"class ids narrowed", Problem::kNarrowed,
       [&](std::size_t n) {
         return "[" + repeated(R"({"classId":70000,"featureIds":[]})", n) + "]";
       },
       element},
      {"null feature ids", Problem::kWrongType,
       [&](std::size_t n) {
         return R"([{"classId":1,"featureIds":[)" + repeated("null", n) + "]}]";
       },
       [](const Problem& p) { return p.entry; }},
      {"unknown members", Problem::kUnknownMember,
       [](std::size_t n) {
         std::string text = R"([{"classId":1,"featureIds":[])";
         for (std::size_t i = 0; i < n; ++i) {
           text += ",\"m" + std::to_string(i) + "\":0";
         }
         return text + "}]";
       },
       [](const Problem& p) { return std::stoul(p.member.substr(1)); }},
  };
  for (const Shape& shape : shapes) {
    // One below the limit, at it, one above and far beyond. With one above, a single problem goes
    // unlisted; at the limit and below, none do.
    for (const std::size_t n : {kLimit - 1, kLimit, kLimit + 1, kLimit * 64}) {
      SCOPED_TRACE(std::to_string(n) + " " + shape.name);
      const FeatureFilter::Examination seen =
          FeatureFilter::examine(Parse(shape.document(n).c_str()));
      const std::size_t listed = std::min(n, kLimit);
      EXPECT_EQ(seen.problem_limit, kLimit);
      ASSERT_EQ(seen.problems.size(), listed);
      EXPECT_EQ(seen.unlisted_problems, n - listed);
      // Problems make a document not whole even when all of them fit into the list.
      EXPECT_FALSE(seen.Whole());
      for (std::size_t i = 0; i < listed; ++i) {
        EXPECT_EQ(seen.problems[i].code, shape.code);
        EXPECT_EQ(shape.position(seen.problems[i]), i);
        EXPECT_FALSE(seen.problems[i].text.empty());
      }
    }
  }

  // Two codes in one element, each beyond the limit: each lists its own
  // first ones, the unknown members first, as within any element.
  std::string both =
      R"([{"classId":1,"featureIds":[)" + repeated("null", 20) + "]";
  for (int i = 0; i < 20; ++i) both += ",\"m" + std::to_string(i) + "\":0";
  const FeatureFilter::Examination seen =
      FeatureFilter::examine(Parse((both + "}]").c_str()));
  // Each code has 20 problems and a limit of 16, so 32 are listed: members m0 to m15, then entries
  // 0 to 15. Four of each code remain, and unlisted_problems is their sum, 8.
  ASSERT_EQ(seen.problems.size(), 2 * kLimit);
  EXPECT_EQ(seen.problems[0].member, "m0");
  EXPECT_EQ(seen.problems[kLimit - 1].member, "m15");
  EXPECT_EQ(seen.problems[kLimit].entry, 0u);
  EXPECT_EQ(seen.problems.back().entry, kLimit - 1);
  EXPECT_EQ(seen.unlisted_problems, 2 * (20 - kLimit));
}

TEST(FeatureFilterTest, ExamineTextsNameElementAndMember) {
  const Dom document = Parse(R"([
      3,
      {"classId": 70000, "featureIds": [1, "2"], "note": 0},
      {"classId": "3"},
      {"classId": 5, "featureIds": 5},
      {"classId": 6},
      {"featureIds": []}
  ])");
  // The wording is compared exactly, so a change to a message has to be made here too. Element 1
  // has three defects and shows their order: unknown member, class id, then feature entry.
  std::vector<std::string> texts;
  for (const auto& problem : FeatureFilter::examine(document).problems) {
    texts.push_back(problem.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "element 0: not an object: skipped",
                       "element 1: member \"note\" is not read",
                       "element 1: classId 70000 is read as 4464",
                       "element 1: featureIds entry 1 is not an integer: "
                       "skipped",
                       "element 2: classId is not an integer: skipped",
                       "element 3: featureIds is not an array: class 5 is "
                       "taken without features",
                       "element 4: no featureIds: class 6 is taken without "
                       "features",
                       "element 5: no classId: skipped",
                   }));
  // A default Dom is null and so no array. Reading through at() throws if no problem was listed,
  // where plain indexing would be undefined.
  EXPECT_EQ(FeatureFilter::examine(Dom()).problems.at(0).text,
            "the document is not an array: it adds nothing");
}

static_assert(std::is_copy_constructible<FeatureFilter::Examination>::value,
              "");
static_assert(
    std::is_nothrow_move_constructible<FeatureFilter::Examination>::value, "");

using Model = std::map<std::int64_t, std::set<std::int64_t>>;

// Builds the document `to` should give without using the filter at all. The ascending order comes
// from std::map and std::set, and an empty model gives an empty array, as Written does for an
// empty filter.
Dom WrittenModel(const Model& model) {
  Dom document;
  document.toArray();
  for (const auto& entry : model) {
    Dom& element = document.append();
    element[JsonTag::kClassIdTag] = Dom(static_cast<long long>(entry.first));
    Dom& ids = element[JsonTag::kFeatureIdsTag].toArray();
    for (const std::int64_t id : entry.second) {
      ids.append() = Dom(static_cast<long long>(id));
    }
  }
  return document;
}

// Ids in ascending, descending, random and outside-in order, around the
// sizes where nodes split and the trees grow a level, the extreme ids
// included (the largest id is also what fills a node's unused slots).
std::vector<std::int64_t> Ids(int order, std::size_t count) {
  std::vector<std::int64_t> ids;
  // The ids lie three apart, so the numbers next to most of them are not held and can be probed as
  // misses. A count of 3 gives -1000, -997 and -994, and the three extreme ids come on top, so
  // even a count of 0 yields three ids.
  for (std::size_t i = 0; i < count; ++i) {
    ids.push_back(static_cast<std::int64_t>(i) * 3 - 1000);
  }
  ids.push_back(kMax);
  ids.push_back(kMax - 1);
  ids.push_back(kMin);
  // Sorting gives all orders the same starting point. Order 0 reaches the default branch below and
  // stays ascending.
  std::sort(ids.begin(), ids.end());
  switch (order) {
    case 1:
      std::reverse(ids.begin(), ids.end());
      break;
    case 2:
      // Seeded with the count, so a second call with the same arguments returns the same sequence.
      std::shuffle(ids.begin(), ids.end(), std::mt19937_64(count));
      break;
    case 3: {
      std::vector<std::int64_t> outside_in;
      // Takes the smallest, the largest, the second smallest and so on: 1, 2, 3 becomes 1, 3, 2.
      // The inner check keeps the middle id of an odd count from being taken twice.
      for (std::size_t lo = 0, hi = ids.size(); lo < hi;) {
        outside_in.push_back(ids[lo++]);
        if (lo < hi) outside_in.push_back(ids[--hi]);
      }
      ids = outside_in;
      break;
    }
    default:
      break;
  }
  return ids;
}

// Compares the contents in three ways: the written document, the walk over the pairs with its
// counts, and a lookup of each pair. The ASSERTs end just this function at the first mismatch, so
// a caller that must stop has to ask HasFailure.
void ExpectSame(const FeatureFilter& filter, const Model& model) {
  EXPECT_EQ(Written(filter), WrittenModel(model));
  EXPECT_EQ(filter.ClassCount(), model.size());
  std::vector<Pair> pairs;
  filter.ForEachPair([&pairs](std::int64_t class_id, std::int64_t feature_id) {
    pairs.emplace_back(class_id, feature_id);
  });
  std::vector<Pair> model_pairs;
  for (const auto& entry : model) {
    for (const std::int64_t f : entry.second)
      model_pairs.emplace_back(entry.first, f);
  }
  EXPECT_EQ(pairs, model_pairs);
  EXPECT_EQ(filter.PairCount(), model_pairs.size());
  for (const auto& entry : model) {
    for (const std::int64_t f : entry.second) {
      ASSERT_TRUE(filter.Passes(entry.first, f)) << entry.first << "," << f;
      // At either end of the range the id itself stands in for the neighbour that would overflow.
      // A neighbour may be held too, as kMax is next to kMax - 1, so the model decides what to
      // expect.
      const std::int64_t below = f == kMin ? f : f - 1;
      const std::int64_t above = f == kMax ? f : f + 1;
      for (const std::int64_t near : {below, above}) {
        ASSERT_EQ(filter.Passes(entry.first, near),
                  entry.second.count(near) == 1)
            << entry.first << "," << near;
      }
    }
  }
}

TEST(FeatureFilterTest, LargeFiltersMatchAnOrderedModelInAnyOrder) {
  for (int order = 0; order < 4; ++order) {
    for (const std::size_t count : {0, 1, 62, 63, 64, 65, 200, 2200, 40000}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", " << count);
      // The same ids serve as features of a single class in one filter and as class ids in the
      // other. That way both levels of the structure meet each size and each order of insertion.
      FeatureFilter one_class;
      FeatureFilter many_classes;
      Model one_model;
      Model many_model;
      std::size_t n = 0;
      for (const std::int64_t id : Ids(order, count)) {
        one_class.Add(7, id);
        one_model[7].insert(id);
        many_classes.Add(id, static_cast<std::int64_t>(n % 5));
        many_model[id].insert(static_cast<std::int64_t>(n % 5));
        ++n;
      }
      // Adds everything a second time. The comparison that follows would show a duplicate as a
      // wrong pair count.
      for (const std::int64_t id : Ids(order, count)) one_class.Add(7, id);
      ExpectSame(one_class, one_model);
      ExpectSame(many_classes, many_model);
      // kMax - 1 and kMax are held and kMax - 2 is not, so the lookup has to refuse a class that
      // lies just below held ones at the top of the range.
      EXPECT_FALSE(many_classes.Passes(kMax - 2, 0));
      const FeatureFilter copy(many_classes);
      ExpectSame(copy, many_model);
    }
  }
}

// What can be seen of a filter: the document `to` writes, and what `Passes`
// answers for `probes` (the pair about to be added among them, and pairs no
// filter holds, which only an empty filter passes).
struct Seen {
  Dom written;
  std::vector<bool> passes;
  bool operator==(const Seen& other) const {
    return written == other.written && passes == other.passes;
  }
};

// Writing the document and growing the vector allocate, so this may run only while
// allocations_left is negative.
Seen SeenOf(const FeatureFilter& filter, const std::vector<Pair>& probes) {
  Seen seen{Written(filter), {}};
  for (const Pair& p : probes)
    seen.passes.push_back(filter.Passes(p.first, p.second));
  return seen;
}

std::vector<Pair> ProbesFor(std::int64_t c, std::int64_t f) {
  // The second probe is a neighbour within the same class, taken below instead of above at kMax,
  // where adding one would overflow.
  return {
      {c, f}, {c, f == kMax ? f - 1 : f + 1}, {0, 0}, {kMin, kMax}, {-77, 77}};
}

// Runs `filter.Add(c, f)` with allocation `fail_after` failing, and checks
// that the filter is exactly as it was if the `Add` threw. Returns whether
// the `Add` succeeded.
bool ExpectAddFailsWholeOrAbsent(FeatureFilter& filter, std::int64_t c,
                                 std::int64_t f, long fail_after) {
  const std::vector<Pair> probes = ProbesFor(c, f);
  // Recorded before the countdown is armed, since the recording allocates as well.
  const Seen before = SeenOf(filter, probes);
  allocations_made = 0;
  allocations_left = fail_after;
  bool threw = false;
  try {
    filter.Add(c, f);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  // Disarmed on both paths before anything is checked. Otherwise the forced failure would hit the
  // checks instead of the Add.
  allocations_left = -1;
  if (!threw) {
    EXPECT_TRUE(filter.Passes(c, f));
    return true;
  }
  EXPECT_TRUE(SeenOf(filter, probes) == before)
      << "failing allocation " << fail_after << " of Add(" << c << ", " << f
      << ")";
  return false;
}

// Makes each allocation of `filter.Add(c, f)` fail in turn, and checks after
// each failure that the filter is exactly as it was. Returns the number of
// allocations of the `Add` that succeeded, which then holds the pair.
long ExpectAddWholeOrAbsent(FeatureFilter& filter, std::int64_t c,
                            std::int64_t f) {
  // Failing allocation 0, 1, 2 and so on, this ends once the Add needs no more than fail_after
  // allocations. An Add that makes three fails three times and succeeds at fail_after 3, so 3 is
  // returned. The retries use the same filter, and the loop also ends on a failed check, as the
  // filter's state can then no longer be relied on.
  for (long fail_after = 0;; ++fail_after) {
    if (ExpectAddFailsWholeOrAbsent(filter, c, f, fail_after) ||
        testing::Test::HasFailure()) {
      return allocations_made;
    }
  }
}

// A failed `Add` leaves the filter exactly as it was: an empty filter stays
// empty (it passes everything), a new class leaves no trace, and a class
// held keeps the features it had. Each failing allocation is tried on a
// filter built afresh, so that no attempt starts from what an earlier one
// left behind.
TEST(FeatureFilterTest, FailedAddIntoEmptyOrSmallFilterLeavesNoTrace) {
  // The document \"null\" leaves the filter empty. The one with class 4 is needed because Add
  // cannot produce a class without features.
  const struct {
    const char* name;
    const char* document;  // read before the pairs are added
    std::vector<Pair> held;
    Pair added;
  } cases[] = {
      {"first pair of an empty filter", "null", {}, {3, 10}},
      {"first pair, extreme ids", "null", {}, {kMin, kMax}},
      {"new class beside one held", "null", {{1, 1}}, {2, 1}},
      {"new class below one held", "null", {{1, 1}}, {kMin, 1}},
      {"new feature of a held class", "null", {{1, 1}}, {1, 2}},
      {"pair already held", "null", {{1, 1}}, {1, 1}},
      {"new class beside a class without features",
       R"([{"classId": 4}])",
       {},
       {9, 9}},
      {"first feature of a class without features",
       R"([{"classId": 4}])",
       {},
       {4, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (long fail_after = 0;; ++fail_after) {
      FeatureFilter filter = Read(c.document);
      for (const Pair& p : c.held) filter.Add(p.first, p.second);
      if (ExpectAddFailsWholeOrAbsent(filter, c.added.first, c.added.second,
                                      fail_after)) {
        break;
      }
    }
  }
}

// Every allocation an `Add` makes is made to fail in turn, at every size up
// to three levels of nodes, from an empty filter to a full one: a failed
// `Add` leaves the filter as it was, and the first one that succeeds adds
// the pair.
TEST(FeatureFilterTest, FailedAddLeavesNoTrace) {
  // The seed is fixed and the engine's output is set by the standard, so a failing step number can
  // be reproduced.
  std::mt19937_64 rng(11);
  FeatureFilter filter;
  Model model;
  long most_allocations = 0;  // by one Add into a class already held
  for (int step = 0; step < 5000; ++step) {
    // About nine steps in ten go to class 0, which lets one class grow to some 4500 features. The
    // others take a random 64-bit class id and grow the set of classes.
    const std::int64_t c =
        rng() % 10 == 0 ? static_cast<std::int64_t>(rng()) : 0;
    const std::int64_t f = static_cast<std::int64_t>(rng() % 1000000);
    SCOPED_TRACE(step);
    const long made = ExpectAddWholeOrAbsent(filter, c, f);
    // Asked before the pair enters the model, so it tells whether the class was held before this
    // step. An Add that creates a class is left out, because its allocations are not just those of
    // a growing feature set.
    if (model.count(c) != 0)
      most_allocations = std::max(most_allocations, made);
    model[c].insert(f);
    // The full comparison goes through everything held so far, so it runs at every 500th step and
    // once more after the loop.
    if (step % 500 == 0) ExpectSame(filter, model);
    if (HasFailure()) return;
  }
  ExpectSame(filter, model);
  // A leaf, an inner node and a new root: the class's set grew to three
  // levels, through every split.
  EXPECT_GE(most_allocations, 3);

  // A copy that fails part way releases what it built; an assignment that
  // fails leaves the target empty.
  allocations_made = 0;
  { const FeatureFilter copy(filter); }
  // Measured on a copy that succeeds. Another copy of the same filter needs as many allocations,
  // so each smaller fail_after must make it fail.
  const long copy_allocations = allocations_made;
  for (long fail_after = 0; fail_after < copy_allocations; ++fail_after) {
    FeatureFilter target;
    // Gives the target contents of its own. If the failed assignment kept them, (5, 5) would not
    // pass below.
    target.Add(1, 1);
    allocations_left = fail_after;
    try {
      const FeatureFilter copy(filter);
      // Reached only if the copy went through. The countdown is disarmed first because reporting
      // the failure allocates.
      allocations_left = -1;
      ADD_FAILURE() << "the copy did not fail";
    } catch (const std::bad_alloc&) {
    }
    // The failed copy has run the countdown to 0, so it is set again to let the assignment get
    // equally far.
    allocations_left = fail_after;
    try {
      target = filter;
      allocations_left = -1;
      ADD_FAILURE() << "the assignment did not fail";
    } catch (const std::bad_alloc&) {
      allocations_left = -1;
      EXPECT_TRUE(target.Passes(5, 5));
    }
  }
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn

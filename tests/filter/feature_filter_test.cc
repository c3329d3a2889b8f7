#include "quarn/tervane/feature_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "quarn/dom.h"
#include "quarn/tervane/json_tag.h"

// Allocation can be made to fail: after `allocations_left` more successful
// allocations, the next one throws. Negative: never.
namespace {
long allocations_left = -1;
long allocations_made = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (allocations_left == 0) throw std::bad_alloc();
  if (allocations_left > 0) --allocations_left;
  ++allocations_made;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace quarn {
namespace Tervane {
namespace {

using Pair = std::pair<std::int64_t, std::int64_t>;

static_assert(std::is_nothrow_default_constructible<FeatureFilter>::value, "");
static_assert(std::is_copy_constructible<FeatureFilter>::value, "");
static_assert(std::is_copy_assignable<FeatureFilter>::value, "");
static_assert(std::is_nothrow_move_constructible<FeatureFilter>::value, "");
static_assert(std::is_nothrow_move_assignable<FeatureFilter>::value, "");
static_assert(!std::is_polymorphic<FeatureFilter>::value, "");

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Dom Parse(const char* text) {
  Dom document;
  std::string error;
  EXPECT_TRUE(DomReaderJson::FromString(document, text, &error)) << error;
  return document;
}

// The filter as its document, which shows every class and feature in order.
Dom Written(const FeatureFilter& filter) {
  Dom document;
  document.toArray();
  filter.to(document);
  return document;
}

FeatureFilter Read(const char* text) {
  FeatureFilter filter;
  EXPECT_TRUE(filter.from(Parse(text)));
  return filter;
}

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

TEST(FeatureFilterTest, AddingAPairTwiceChangesNothing) {
  FeatureFilter once;
  once.Add(3, 10);
  FeatureFilter twice;
  twice.Add(3, 10);
  twice.Add(3, 10);
  EXPECT_EQ(Written(twice), Written(once));
}

TEST(FeatureFilterTest, ClassWithoutFeaturesPassesNothing) {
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
  const char* const documents[] = {"null", R"({"classId": 3})", "7", "[]",
                                   R"("[]")"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    FeatureFilter empty;
    EXPECT_TRUE(empty.from(Parse(text)));
    EXPECT_EQ(Written(empty), Dom().toArray());
    EXPECT_TRUE(empty.Passes(1, 2));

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
    EXPECT_TRUE(filter.Passes(c.read, 70000));
    EXPECT_TRUE(filter.Passes(c.read, kMin));
    EXPECT_FALSE(filter.Passes(c.read, 4464));
    Dom expected;
    Dom& element = expected.append();
    element[JsonTag::kClassIdTag] = Dom(static_cast<long long>(c.read));
    element[JsonTag::kFeatureIdsTag].append() =
        Dom(static_cast<long long>(kMin));
    element[JsonTag::kFeatureIdsTag].append() = Dom(70000);
    EXPECT_EQ(Written(filter), expected);
  }
}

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
  EXPECT_EQ(document.size(), 4u);
  FeatureFilter read;
  EXPECT_TRUE(read.from(document));
  EXPECT_EQ(Written(read), Written(filter));
}

TEST(FeatureFilterTest, WritesAscendingOrderAndExactShape) {
  FeatureFilter filter;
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

  FeatureFilter copy(original);
  copy.Add(1, 2);
  copy.Add(2, 1);
  FeatureFilter assigned;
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
  const std::set<Pair> expected = {{2, 0},  {2, 1},   {2, -3}, {2, 2},
                                   {-1, 3}, {-1, -2}, {1, 0}};
  for (std::int64_t c = -4; c <= 4; ++c) {
    for (std::int64_t f = -4; f <= 4; ++f) {
      SCOPED_TRACE(testing::Message() << c << "," << f);
      EXPECT_EQ(filter.Passes(c, f), expected.count({c, f}) == 1);
    }
  }
}

using Model = std::map<std::int64_t, std::set<std::int64_t>>;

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
  for (std::size_t i = 0; i < count; ++i) {
    ids.push_back(static_cast<std::int64_t>(i) * 3 - 1000);
  }
  ids.push_back(kMax);
  ids.push_back(kMax - 1);
  ids.push_back(kMin);
  std::sort(ids.begin(), ids.end());
  switch (order) {
    case 1:
      std::reverse(ids.begin(), ids.end());
      break;
    case 2:
      std::shuffle(ids.begin(), ids.end(), std::mt19937_64(count));
      break;
    case 3: {
      std::vector<std::int64_t> outside_in;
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

void ExpectSame(const FeatureFilter& filter, const Model& model) {
  EXPECT_EQ(Written(filter), WrittenModel(model));
  for (const auto& entry : model) {
    for (const std::int64_t f : entry.second) {
      ASSERT_TRUE(filter.Passes(entry.first, f)) << entry.first << "," << f;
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
      for (const std::int64_t id : Ids(order, count)) one_class.Add(7, id);
      ExpectSame(one_class, one_model);
      ExpectSame(many_classes, many_model);
      EXPECT_FALSE(many_classes.Passes(kMax - 2, 0));
      const FeatureFilter copy(many_classes);
      ExpectSame(copy, many_model);
    }
  }
}

// Every allocation an `Add` makes is made to fail in turn, at every size up
// to three levels of nodes: a failed `Add` leaves the filter as it was, and
// the first one that succeeds adds the pair.
TEST(FeatureFilterTest, FailedAddLeavesNoTrace) {
  std::mt19937_64 rng(11);
  FeatureFilter filter;
  Model model;
  long most_allocations = 0;  // by one Add into a class already held
  for (int step = 0; step < 5000; ++step) {
    const std::int64_t c =
        rng() % 10 == 0 ? static_cast<std::int64_t>(rng()) : 0;
    const std::int64_t f = static_cast<std::int64_t>(rng() % 1000000);
    for (long fail_after = 0;; ++fail_after) {
      allocations_made = 0;
      allocations_left = fail_after;
      bool threw = false;
      try {
        filter.Add(c, f);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      allocations_left = -1;
      if (!threw) {
        if (model.count(c) != 0) {
          most_allocations = std::max(most_allocations, allocations_made);
        }
        break;
      }
      // A new class may stay, with no features.
      Model with_class = model;
      with_class[c];
      const Dom now = Written(filter);
      ASSERT_TRUE(now == WrittenModel(model) ||
                  (model.count(c) == 0 && now == WrittenModel(with_class)))
          << step << " " << fail_after;
    }
    model[c].insert(f);
  }
  ExpectSame(filter, model);
  // A leaf, an inner node and a new root: the class's set grew to three
  // levels, through every split.
  EXPECT_GE(most_allocations, 3);

  // A copy that fails part way releases what it built; an assignment that
  // fails leaves the target empty.
  allocations_made = 0;
  { const FeatureFilter copy(filter); }
  const long copy_allocations = allocations_made;
  for (long fail_after = 0; fail_after < copy_allocations; ++fail_after) {
    FeatureFilter target;
    target.Add(1, 1);
    allocations_left = fail_after;
    try {
      const FeatureFilter copy(filter);
      allocations_left = -1;
      ADD_FAILURE() << "the copy did not fail";
    } catch (const std::bad_alloc&) {
    }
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

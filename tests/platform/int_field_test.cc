// Tests of the integer-member read that every 32-bit field of a message and
// the kind code go through.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "src/platform/int_field.h"

namespace quarn {
namespace internal {
namespace {

// Checks Int32Member on small documents built in place: a member that holds an integer gives its
// low 32 bits as a signed number, and a member of another kind, a missing key or a document that
// is no object gives nullopt.
constexpr long long kTwo32 = 4294967296LL;

TEST(IntFieldTest, TakesThePresentIntegersLow32Bits) {
  struct Case {
    const char* name;
    Dom member;  // stored under "n"
    std::optional<std::int32_t> expected;
  };
  // The low half of INT64_MIN is all zero bits and that of INT64_MAX all ones, hence 0 and -1.
  const std::vector<Case> cases = {
      {"zero", Dom(0), 0},
      {"negative", Dom(-7), -7},
      {"INT32_MAX", Dom(2147483647LL), 2147483647},
      {"2^31 wraps to INT32_MIN", Dom(2147483648LL),
       std::numeric_limits<std::int32_t>::min()},
      {"2^32 + 1", Dom(kTwo32 + 1), 1},
      {"-2^32 + 4", Dom(-kTwo32 + 4), 4},
      {"INT64_MIN", Dom(std::numeric_limits<long long>::min()), 0},
      {"INT64_MAX", Dom(std::numeric_limits<long long>::max()), -1},
      {"whole double", Dom(1.0), std::nullopt},
      {"digit as string", Dom("1"), std::nullopt},
      {"boolean", Dom(true), std::nullopt},
      {"null", Dom(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The member ahead of "n" holds 5, which no case expects, so a read that ignored the key would
    // fail.
    Dom document;
    document["other"] = Dom(5);
    document["n"] = c.member;
    EXPECT_EQ(Int32Member(document, "n"), c.expected);
  }
}

TEST(IntFieldTest, FindsNothingOutsideAnObjectsMembers) {
  Dom object;
  object["n"] = Dom(5);
  EXPECT_EQ(Int32Member(object, "m"), std::nullopt);
  EXPECT_EQ(Int32Member(object, "N"), std::nullopt);
  Dom array;
  array.append() = Dom(5);
  // The last document is a string equal to the key itself.
  for (const Dom& document : {array, Dom(5), Dom(), Dom("n")}) {
    EXPECT_EQ(Int32Member(document, "n"), std::nullopt);
  }
}

}  // namespace
}  // namespace internal
}  // namespace quarn

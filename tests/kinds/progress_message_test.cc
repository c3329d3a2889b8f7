// Tests of ProgressMessage: its members, reading rules and round trip.

#include <climits>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/dom.h"
#include "quarn/tervane/message.h"
#include "tests/kinds/recording_visitor.h"

namespace quarn {
namespace Tervane {
namespace {

using testutil::ExpectArrivesUnchanged;
using testutil::Json;
using testutil::RecordingVisitor;
using testutil::Render;

// Exercises the progress message through its document form, its text form, and assignment. All its
// fields are numbers, so even copying is required not to throw, and a moved-from message keeps its
// values. The table test fixes the reading order: stage decides whether the read succeeds, and
// count and total are looked at only after it has passed.
static_assert(std::is_nothrow_default_constructible<ProgressMessage>::value,
              "");
static_assert(std::is_nothrow_copy_constructible<ProgressMessage>::value, "");
static_assert(std::is_nothrow_copy_assignable<ProgressMessage>::value, "");
static_assert(std::is_nothrow_move_constructible<ProgressMessage>::value, "");
static_assert(std::is_nothrow_move_assignable<ProgressMessage>::value, "");
static_assert(std::is_base_of<Message, ProgressMessage>::value, "");

// Used to show narrowing to the low 32 bits in both directions: kTwo32 + 5 reads as 5, and -kTwo32
// - 1 reads as -1.
constexpr long long kTwo32 = 4294967296LL;

TEST(ProgressMessageTest, DefaultWritesEveryMemberAndKeepsOthers) {
  const ProgressMessage message;
  Dom document;
  document["other"] = Dom("x");
  message.to(document);
  EXPECT_EQ(Json(document),
            "{ \"other\": \"x\", \"type\": 2, \"stage\": 0, \"count\": 0, "
            "\"total\": -1 }");
}

TEST(ProgressMessageTest, ToWritesValuesAsGivenWithTheirSign) {
  Dom document;
  // The extremes of int show that no field is clamped or loses its sign on writing, and a stage of
  // -9 is written although from would refuse it.
  ProgressMessage(static_cast<ProgressMessage::ProgressStage>(-9), INT_MIN,
                  INT_MAX)
      .to(document);
  EXPECT_EQ(Json(document),
            "{ \"type\": 2, \"stage\": -9, \"count\": -2147483648, "
            "\"total\": 2147483647 }");
}

// Stage must be present and an integer; even the double 1.0 is refused. It is stored before the
// range check, so 3 fails but leaves stage=3, with count and total untouched. Count and total are
// optional: when absent or of another type they keep their old values and the read still succeeds.
TEST(ProgressMessageTest, FromReadsAndChecksTheMembers) {
  struct Case {
    const char* name;
    Dom stage, count, total;  // null: member absent
    bool ok;
    std::string expected;
  };
  // A default Dom is null, which the loop below takes as "leave this member out".
  const Dom kAbsent;
  // Every case starts from stage 2, count 7, total 8.
  const std::vector<Case> cases = {
      {"all three", Dom(1), Dom(5), Dom(10), true,
       "Progress[2](stage=1 count=5 total=10)"},
      {"stage 0, others absent", Dom(0), kAbsent, kAbsent, true,
       "Progress[2](stage=0 count=7 total=8)"},
      {"stage 2 is the last", Dom(2), Dom(-3), kAbsent, true,
       "Progress[2](stage=2 count=-3 total=8)"},
      {"no stage", kAbsent, Dom(5), Dom(10), false,
       "Progress[2](stage=2 count=7 total=8)"},
      {"stage as string", Dom("1"), Dom(5), Dom(10), false,
       "Progress[2](stage=2 count=7 total=8)"},
      {"stage as double", Dom(1.0), Dom(5), Dom(10), false,
       "Progress[2](stage=2 count=7 total=8)"},
      {"stage 3 stored, others unread", Dom(3), Dom(5), Dom(10), false,
       "Progress[2](stage=3 count=7 total=8)"},
      {"stage -1 stored", Dom(-1), Dom(5), Dom(10), false,
       "Progress[2](stage=-1 count=7 total=8)"},
      {"stage 2^32 + 1 is 1", Dom(kTwo32 + 1), Dom(kTwo32 + 5),
       Dom(-kTwo32 - 1), true, "Progress[2](stage=1 count=5 total=-1)"},
      {"stage 2^32 + 3 is 3", Dom(kTwo32 + 3), Dom(5), Dom(10), false,
       "Progress[2](stage=3 count=7 total=8)"},
      {"count and total of other types", Dom(1), Dom("5"), Dom(10.0), true,
       "Progress[2](stage=1 count=7 total=8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dom document;
    // The result still renders with code 2, so from neither checks this member nor takes it over.
    document["type"] = Dom(1);  // another kind's code: not looked at
    if (!c.stage.isNull()) document["stage"] = c.stage;
    if (!c.count.isNull()) document["count"] = c.count;
    if (!c.total.isNull()) document["total"] = c.total;
    // Stage 2, count 7 and total 8 are the values that a skipped field must still show in the
    // expected text.
    ProgressMessage message(ProgressMessage::kSavingProject, 7, 8);
    EXPECT_EQ(message.from(document), c.ok);
    // Checked after failed reads too, since a refused document may already have changed the stage.
    EXPECT_EQ(Render(message), c.expected);
  }
}

TEST(ProgressMessageTest, RoundTripsThroughText) {
  // INT_MIN and INT_MAX each appear in both count and total. The pair 11 of 10 shows that a count
  // above its total is carried without complaint.
  const std::vector<ProgressMessage> cases = {
      ProgressMessage(),
      ProgressMessage(ProgressMessage::kLoadingProject, INT_MIN, INT_MAX),
      ProgressMessage(ProgressMessage::kImportingFeatures, INT_MAX, INT_MIN),
      ProgressMessage(ProgressMessage::kSavingProject, -1, -1),
      ProgressMessage(ProgressMessage::kImportingFeatures, 11, 10),
  };
  for (const ProgressMessage& sent : cases) ExpectArrivesUnchanged(sent);
}

TEST(ProgressMessageTest, CopiesAndMovesCarryAllFields) {
  ProgressMessage source(ProgressMessage::kSavingProject, -4, 9);
  ProgressMessage target;
  target = std::move(source);
  EXPECT_EQ(Render(target), "Progress[2](stage=2 count=-4 total=9)");
  // Reading the source after the move is deliberate: a progress message has no text to give up, so
  // stage, count and total must all remain.
  EXPECT_EQ(Render(source), "Progress[2](stage=2 count=-4 total=9)");
}

}  // namespace
}  // namespace Tervane
}  // namespace quarn
